#pragma once
// The processor's identification through the CPUID instruction.
#include <cstdint>
#include <string>

struct CpuidResult {
    uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// CPUID with the leaf and sub-leaf 0.
void CpuidQuery(CpuidResult& result, uint32_t leaf);
// CPUID with the leaf and a sub-leaf; answers EAX.
uint32_t CpuidQueryEx(CpuidResult& result, uint32_t leaf, uint32_t subLeaf);

// The processor's brand text held by the three leaves 0x80000002 to
// 0x80000004 (EAX, EBX, ECX, EDX of each, up to the first zero byte).
std::string BrandFromLeaves(const CpuidResult (&leaves)[3]);
// The brand text of this processor; false when it has no leaf 0x80000004.
bool ReadProcessorBrand(std::string& brand);

class CCPUID {
public:
    // EDX then EAX of leaf 1 as "%08X%08X": feature flags and processor signature.
    static std::wstring GetProcessorId();
};
