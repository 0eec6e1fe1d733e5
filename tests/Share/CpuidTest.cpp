#include <gtest/gtest.h>

#include <cwctype>

#include "Share/CCPUID.h"

namespace {

TEST(Cpuid, ProcessorIdIsSixteenHexDigitsOfLeafOne) {
    std::wstring id = CCPUID::GetProcessorId();
    ASSERT_EQ(id.size(), 16u);
    for (wchar_t c : id)
        EXPECT_TRUE((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'F')) << id;
    EXPECT_EQ(CCPUID::GetProcessorId(), id);
    CpuidResult r;
    CpuidQuery(r, 1);
    EXPECT_EQ(std::stoul(id.substr(0, 8), nullptr, 16), r.edx);
    EXPECT_EQ(std::stoul(id.substr(8), nullptr, 16), r.eax);
    EXPECT_NE(r.edx & (1u << 0), 0u);  // every x86-64 processor has an FPU
}

TEST(Cpuid, VendorLeafAnswersTheHighestLeaf) {
    CpuidResult r;
    EXPECT_GE(CpuidQueryEx(r, 0, 0), 1u);
    EXPECT_NE(r.ebx, 0u);  // the vendor text starts in EBX
}

}  // namespace
