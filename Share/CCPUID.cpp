#include "Share/CCPUID.h"

#include <cpuid.h>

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

std::wstring CCPUID::GetProcessorId() {
    CpuidResult r;
    CpuidQuery(r, 1);
    return FormatString(L"%08X%08X", static_cast<unsigned int>(r.edx), static_cast<unsigned int>(r.eax));
}
