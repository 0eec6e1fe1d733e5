/*
 * Queries the processor with the CPUID instruction and turns the registers into text: a brand
 * string and a hexadecimal identifier.
 */
#include "Share/CCPUID.h"

#include <cpuid.h>

#include <cstring>

#include "Share/CodePage.h"

uint32_t CpuidQueryEx(CpuidResult& r, uint32_t leaf, uint32_t subLeaf) {
    unsigned int a = 0, b = 0, c = 0, d = 0;
    __cpuid_count(leaf, subLeaf, a, b, c, d);
    r.eax = a;
    r.ebx = b;
    r.ecx = c;
    r.edx = d;
    return r.eax;
}

void CpuidQuery(CpuidResult& result, uint32_t leaf) {
    CpuidQueryEx(result, leaf, 0);
}

std::string BrandFromLeaves(const CpuidResult (&leaves)[3]) {
    // Three leaves of 16 bytes plus one zero, so the text ends even when all 48 bytes are used.
    char text[49] = {};
    for (int i = 0; i < 3; ++i) {
        const uint32_t regs[4] = {leaves[i].eax, leaves[i].ebx, leaves[i].ecx, leaves[i].edx};
        std::memcpy(text + 16 * i, regs, 16);
    }
    return text;
}

bool ReadProcessorBrand(std::string& brand) {
    CpuidResult r;
    CpuidQuery(r, 0x80000000u);
    // Leaf 0x80000000 answers the highest extended leaf in EAX; the brand needs all of 0x80000002
    // to 0x80000004. On failure brand is left unchanged.
    if (r.eax < 0x80000004u)
        return false;
    CpuidResult leaves[3];
    for (uint32_t i = 0; i < 3; ++i)
        CpuidQuery(leaves[i], 0x80000002u + i);
    brand = BrandFromLeaves(leaves);
    return true;
}

std::wstring CCPUID::GetProcessorId() {
    CpuidResult r;
    CpuidQuery(r, 1);
    // Zero padding keeps the result at 16 digits.
    return FormatString(L"%08X%08X", static_cast<unsigned int>(r.edx), static_cast<unsigned int>(r.eax));
}
