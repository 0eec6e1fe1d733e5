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

class CCPUID {
public:
    // EDX then EAX of leaf 1 as "%08X%08X": feature flags and processor signature.
    static std::wstring GetProcessorId();
};
