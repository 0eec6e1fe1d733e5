#pragma once
// The processor's CPUID leaves, read once for the whole process, and the
// instruction-set tests answered from them.
#include <cstdint>
#include <string>
#include <vector>

#include "Share/CCPUID.h"

class CpuidFeatures {
public:
    // Reads the processor.
    CpuidFeatures();
    // Answers from given leaves (standard leaves from 0, extended leaves from
    // 0x80000000); leaf 0 and 0x80000000 give the highest leaves as CPUID would.
    CpuidFeatures(const std::vector<CpuidResult>& standard, const std::vector<CpuidResult>& extended);

    // The process-wide object, filled before main runs.
    static const CpuidFeatures& Instance();

    const std::string& Vendor() const { return vendor_; }
    const std::string& Brand() const { return brand_; }
    bool IsIntel() const { return isIntel_; }
    bool IsAMD() const { return isAMD_; }

    // One test per instruction-set name, in the order of the names.
    struct Test {
        const wchar_t* name;
        uint32_t leaf;
        int reg;  // 1 EBX, 2 ECX, 3 EDX
        int bit;
        int vendor;  // 0 any, 1 Intel, 2 AMD
    };
    static const std::vector<Test>& Tests();
    bool Has(const Test& test) const;

private:
    void Fill(const std::vector<CpuidResult>& standard, const std::vector<CpuidResult>& extended);

    int32_t highestLeaf_ = 0;
    uint32_t highestExtendedLeaf_ = 0;
    std::string vendor_;
    std::string brand_;
    bool isIntel_ = false;
    bool isAMD_ = false;
    uint32_t leaf1Ecx_ = 0, leaf1Edx_ = 0;
    uint32_t leaf7Ebx_ = 0, leaf7Ecx_ = 0;
    uint32_t ext1Ecx_ = 0, ext1Edx_ = 0;
    std::vector<CpuidResult> standardLeaves_;
    std::vector<CpuidResult> extendedLeaves_;
};
