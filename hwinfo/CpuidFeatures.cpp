/*
 * Reads the processor's CPUID leaves into vectors and picks out the vendor, the brand and the
 * register words that the feature table refers to. Both constructors end in Fill, so leaves read
 * from the processor and leaves passed in are treated alike. Has then answers a row of Tests()
 * from the stored words without running CPUID again. After construction nothing changes the
 * object.
 */
#include "hwinfo/CpuidFeatures.h"

#include <cstring>

namespace {
// These values must agree with the reg and vendor numbers in the Test rows, since Has compares
// against them.
constexpr int EBX = 1, ECX = 2, EDX = 3;
constexpr int ANY = 0, INTEL = 1, AMD = 2;
constexpr uint32_t EXT1 = 0x80000001;

// Built before main; the program reads it from any thread afterwards.
const CpuidFeatures g_features;
}  // namespace

// A new row may use ECX or EDX of leaf 1, EBX or ECX of leaf 7, and ECX or EDX of EXT1; those are
// the words Fill keeps. Bit 5 of ECX in EXT1 appears twice, as ABM for AMD and LZCNT for Intel,
// and the vendor column lets at most one of them hold.
const std::vector<CpuidFeatures::Test>& CpuidFeatures::Tests() {
    static const std::vector<Test> tests = {
        {L"3DNOW", EXT1, EDX, 31, AMD},    {L"3DNOWEXT", EXT1, EDX, 30, AMD},
        {L"ABM", EXT1, ECX, 5, AMD},       {L"ADX", 7, EBX, 19, ANY},
        {L"AES", 1, ECX, 25, ANY},         {L"AVX", 1, ECX, 28, ANY},
        {L"AVX2", 7, EBX, 5, ANY},         {L"AVX512CD", 7, EBX, 28, ANY},
        {L"AVX512ER", 7, EBX, 27, ANY},    {L"AVX512F", 7, EBX, 16, ANY},
        {L"AVX512PF", 7, EBX, 26, ANY},    {L"BMI1", 7, EBX, 3, ANY},
        {L"BMI2", 7, EBX, 8, ANY},         {L"CLFSH", 1, EDX, 19, ANY},
        {L"CMPXCHG16B", 1, ECX, 13, ANY},  {L"CX8", 1, EDX, 8, ANY},
        {L"ERMS", 7, EBX, 9, ANY},         {L"F16C", 1, ECX, 29, ANY},
        {L"FMA", 1, ECX, 12, ANY},         {L"FSGSBASE", 7, EBX, 0, ANY},
        {L"FXSR", 1, EDX, 24, ANY},        {L"HLE", 7, EBX, 4, INTEL},
        {L"INVPCID", 7, EBX, 10, ANY},     {L"LAHF", EXT1, ECX, 0, ANY},
        {L"LZCNT", EXT1, ECX, 5, INTEL},   {L"MMX", 1, EDX, 23, ANY},
        {L"MMXEXT", EXT1, EDX, 22, AMD},   {L"MONITOR", 1, ECX, 3, ANY},
        {L"MOVBE", 1, ECX, 22, ANY},       {L"MSR", 1, EDX, 5, ANY},
        {L"OSXSAVE", 1, ECX, 27, ANY},     {L"PCLMULQDQ", 1, ECX, 1, ANY},
        {L"POPCNT", 1, ECX, 23, ANY},      {L"PREFETCHWT1", 7, ECX, 0, ANY},
        {L"RDRAND", 1, ECX, 30, ANY},      {L"RDSEED", 7, EBX, 18, ANY},
        {L"RDTSCP", EXT1, EDX, 27, INTEL}, {L"RTM", 7, EBX, 11, INTEL},
        {L"SEP", 1, EDX, 11, ANY},         {L"SHA", 7, EBX, 29, ANY},
        {L"SSE", 1, EDX, 25, ANY},         {L"SSE2", 1, EDX, 26, ANY},
        {L"SSE3", 1, ECX, 0, ANY},         {L"SSE4.1", 1, ECX, 19, ANY},
        {L"SSE4.2", 1, ECX, 20, ANY},      {L"SSE4a", EXT1, ECX, 6, AMD},
        {L"SSSE3", 1, ECX, 9, ANY},        {L"SYSCALL", EXT1, EDX, 11, INTEL},
        {L"TBM", EXT1, ECX, 21, AMD},      {L"XOP", EXT1, ECX, 11, AMD},
        {L"XSAVE", 1, ECX, 26, ANY},
    };
    return tests;
}

CpuidFeatures::CpuidFeatures() {
    CpuidResult r;
    CpuidQueryEx(r, 0, 0);
    std::vector<CpuidResult> standard;
    int32_t highest = static_cast<int32_t>(r.eax);
    // Leaves are stored without gaps, so the index equals the leaf number, which Fill relies on.
    // Subleaf 0 is passed explicitly because leaf 7 depends on it.
    for (int32_t i = 0; i <= highest; ++i) {
        CpuidQueryEx(r, static_cast<uint32_t>(i), 0);
        standard.push_back(r);
    }
    CpuidQueryEx(r, 0x80000000, 0);
    std::vector<CpuidResult> extended;
    uint32_t highestExtended = r.eax;
    // A highest leaf of 0x80000008 gives nine entries. If the processor reports a value below
    // 0x80000000, the loop does not run and the extended list stays empty. The break at the last
    // 32-bit value comes before the increment could wrap to 0.
    for (uint32_t leaf = 0x80000000; leaf <= highestExtended && leaf >= 0x80000000; ++leaf) {
        CpuidQueryEx(r, leaf, 0);
        extended.push_back(r);
        if (leaf == 0xFFFFFFFF)
            break;
    }
    Fill(standard, extended);
}

CpuidFeatures::CpuidFeatures(const std::vector<CpuidResult>& standard,
                             const std::vector<CpuidResult>& extended) {
    Fill(standard, extended);
}

const CpuidFeatures& CpuidFeatures::Instance() {
    return g_features;
}

// Each block checks both the reported highest leaf and the vector's size, because given leaves may
// be fewer than leaf 0 announces. Words of absent leaves stay 0, so their features read as
// missing.
void CpuidFeatures::Fill(const std::vector<CpuidResult>& standard, const std::vector<CpuidResult>& extended) {
    standardLeaves_ = standard;
    extendedLeaves_ = extended;
    highestLeaf_ = standard.empty() ? 0 : static_cast<int32_t>(standard[0].eax);
    highestExtendedLeaf_ = extended.empty() ? 0 : extended[0].eax;
    if (!standard.empty()) {
        char text[13] = {};
        // The vendor text lies in EBX, EDX, ECX, in that order: "Genu", "ineI", "ntel". Copying in
        // register order would scramble it.
        std::memcpy(text, &standard[0].ebx, 4);
        std::memcpy(text + 4, &standard[0].edx, 4);
        std::memcpy(text + 8, &standard[0].ecx, 4);
        vendor_.assign(text, 12);
    }
    isIntel_ = vendor_ == "GenuineIntel";
    isAMD_ = !isIntel_ && vendor_ == "AuthenticAMD";
    if (highestLeaf_ >= 1 && standard.size() > 1) {
        leaf1Ecx_ = standard[1].ecx;
        leaf1Edx_ = standard[1].edx;
    }
    if (highestLeaf_ >= 7 && standard.size() > 7) {
        leaf7Ebx_ = standard[7].ebx;
        leaf7Ecx_ = standard[7].ecx;
    }
    if (highestExtendedLeaf_ >= 0x80000001 && extended.size() > 1) {
        ext1Ecx_ = extended[1].ecx;
        ext1Edx_ = extended[1].edx;
    }
    if (highestExtendedLeaf_ >= 0x80000004 && extended.size() > 4) {
        // The brand text is spread over leaves 0x80000002 to 0x80000004, 16 bytes in each, so it
        // is built only when the last of them is present.
        const CpuidResult leaves[3] = {extended[2], extended[3], extended[4]};
        brand_ = BrandFromLeaves(leaves);
    }
}

// The vendor is checked first, as the same bit can carry another name elsewhere. For AVX2 the word
// is EBX of leaf 7: with 0x20 stored, shifting by 5 leaves 1 and the answer is true.
bool CpuidFeatures::Has(const Test& test) const {
    if (test.vendor == INTEL && !isIntel_)
        return false;
    if (test.vendor == AMD && !isAMD_)
        return false;
    uint32_t word = 0;
    if (test.leaf == 1)
        word = test.reg == ECX ? leaf1Ecx_ : leaf1Edx_;
    else if (test.leaf == 7)
        word = test.reg == EBX ? leaf7Ebx_ : leaf7Ecx_;
    else
        word = test.reg == ECX ? ext1Ecx_ : ext1Edx_;
    return (word >> test.bit) & 1u;
}
