/* The instruction-set table computed on the Linux side from the same
   processor, one "NAME 0|1" line each, for cpuid_compare.sh. */
#include <cpuid.h>
#include <stdio.h>
#include <string.h>

/* One output line: the CPUID leaf, the register and the bit where the flag stands, and the vendor
   whose processors may report it. */
struct test {
    const char* name;
    unsigned leaf;
    int reg;
    int bit;
    int vendor;
};
/* These are labels for main's lookup, not register contents. EAX is absent because no row needs
   it. */
enum { EBX = 1, ECX, EDX };
enum { ANY, INTEL, AMD };
#define E1 0x80000001u
/* ABM and LZCNT read the same bit for different vendors, so at most one of them prints 1. Rows may
   use leaf 1 with ECX or EDX, leaf 7 with EBX or ECX, and E1 with ECX or EDX. Any other pair would
   silently read the wrong word in main. */
static const struct test tests[] = {
    {"3DNOW", E1, EDX, 31, AMD},     {"3DNOWEXT", E1, EDX, 30, AMD}, {"ABM", E1, ECX, 5, AMD},
    {"ADX", 7, EBX, 19, ANY},        {"AES", 1, ECX, 25, ANY},       {"AVX", 1, ECX, 28, ANY},
    {"AVX2", 7, EBX, 5, ANY},        {"AVX512CD", 7, EBX, 28, ANY},  {"AVX512ER", 7, EBX, 27, ANY},
    {"AVX512F", 7, EBX, 16, ANY},    {"AVX512PF", 7, EBX, 26, ANY},  {"BMI1", 7, EBX, 3, ANY},
    {"BMI2", 7, EBX, 8, ANY},        {"CLFSH", 1, EDX, 19, ANY},     {"CMPXCHG16B", 1, ECX, 13, ANY},
    {"CX8", 1, EDX, 8, ANY},         {"ERMS", 7, EBX, 9, ANY},       {"F16C", 1, ECX, 29, ANY},
    {"FMA", 1, ECX, 12, ANY},        {"FSGSBASE", 7, EBX, 0, ANY},   {"FXSR", 1, EDX, 24, ANY},
    {"HLE", 7, EBX, 4, INTEL},       {"INVPCID", 7, EBX, 10, ANY},   {"LAHF", E1, ECX, 0, ANY},
    {"LZCNT", E1, ECX, 5, INTEL},    {"MMX", 1, EDX, 23, ANY},       {"MMXEXT", E1, EDX, 22, AMD},
    {"MONITOR", 1, ECX, 3, ANY},     {"MOVBE", 1, ECX, 22, ANY},     {"MSR", 1, EDX, 5, ANY},
    {"OSXSAVE", 1, ECX, 27, ANY},    {"PCLMULQDQ", 1, ECX, 1, ANY},  {"POPCNT", 1, ECX, 23, ANY},
    {"PREFETCHWT1", 7, ECX, 0, ANY}, {"RDRAND", 1, ECX, 30, ANY},    {"RDSEED", 7, EBX, 18, ANY},
    {"RDTSCP", E1, EDX, 27, INTEL},  {"RTM", 7, EBX, 11, INTEL},     {"SEP", 1, EDX, 11, ANY},
    {"SHA", 7, EBX, 29, ANY},        {"SSE", 1, EDX, 25, ANY},       {"SSE2", 1, EDX, 26, ANY},
    {"SSE3", 1, ECX, 0, ANY},        {"SSE4.1", 1, ECX, 19, ANY},    {"SSE4.2", 1, ECX, 20, ANY},
    {"SSE4a", E1, ECX, 6, AMD},      {"SSSE3", 1, ECX, 9, ANY},      {"SYSCALL", E1, EDX, 11, INTEL},
    {"TBM", E1, ECX, 21, AMD},       {"XOP", E1, ECX, 11, AMD},      {"XSAVE", 1, ECX, 26, ANY},
};

int main(void) {
    unsigned a, b, c, d, highest, highestExt;
    char vendor[13] = {0};
    __cpuid_count(0, 0, a, b, c, d);
    highest = a;
    /* CPUID returns the vendor text in the order EBX, EDX, ECX. The thirteenth byte stays zero and
       ends the string. */
    memcpy(vendor, &b, 4);
    memcpy(vendor + 4, &d, 4);
    memcpy(vendor + 8, &c, 4);
    int intel = strcmp(vendor, "GenuineIntel") == 0, amd = !intel && strcmp(vendor, "AuthenticAMD") == 0;
    /* Words start at zero, so flags of a leaf that the processor lacks print as 0. */
    unsigned l1c = 0, l1d = 0, l7b = 0, l7c = 0, e1c = 0, e1d = 0;
    if (highest >= 1) {
        __cpuid_count(1, 0, a, b, c, d);
        l1c = c;
        l1d = d;
    }
    /* A leaf above the reported maximum can return unrelated data, so it is not asked for. */
    if (highest >= 7) {
        __cpuid_count(7, 0, a, b, c, d);
        l7b = b;
        l7c = c;
    }
    /* The extended leaves have a maximum of their own, separate from the one in leaf 0. */
    __cpuid_count(0x80000000u, 0, a, b, c, d);
    highestExt = a;
    if (highestExt >= E1) {
        __cpuid_count(E1, 0, a, b, c, d);
        e1c = c;
        e1d = d;
    }
    for (size_t i = 0; i < sizeof(tests) / sizeof(tests[0]); ++i) {
        const struct test* t = &tests[i];
        /* For example, AVX2 is leaf 7, EBX, bit 5, so it selects l7b and the next step tests l7b
           >> 5. */
        unsigned word = t->leaf == 1   ? (t->reg == ECX ? l1c : l1d)
                        : t->leaf == 7 ? (t->reg == EBX ? l7b : l7c)
                                       : (t->reg == ECX ? e1c : e1d);
        int ok = (word >> t->bit) & 1;
        /* A set bit counts only on the row's vendor. On a processor that is neither Intel nor AMD,
           both kinds of vendor row print 0. */
        if ((t->vendor == INTEL && !intel) || (t->vendor == AMD && !amd))
            ok = 0;
        printf("%s %d\n", t->name, ok);
    }
    return 0;
}
