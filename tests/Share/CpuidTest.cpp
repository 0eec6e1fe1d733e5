/*
 * Checks the CPUID helpers against the real processor and the brand text decoder against made-up
 * register values. The processor id is compared with a direct query of leaf 1.
 */
#include <gtest/gtest.h>

#include <cstring>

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
    // The first eight digits are EDX and the last eight are EAX.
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

TEST(CpuidBrand, BrandTextComesFromTheThreeLeavesInRegisterOrder) {
    const std::string full = "Velmora(R) Test CPU @ 3.20GHz, forty-eight chars";
    ASSERT_EQ(full.size(), 48u);
    // The full text fills all 48 bytes and leaves no terminating zero, so decoding must stop at
    // the end of the leaves. The short one is padded with zeros, which must not end up in the
    // result.
    for (const std::string& text : {full, std::string("Short brand")}) {
        char bytes[48] = {};
        std::memcpy(bytes, text.data(), text.size());
        CpuidResult leaves[3];
        for (int i = 0; i < 3; ++i) {
            std::memcpy(&leaves[i].eax, bytes + 16 * i, 4);
            std::memcpy(&leaves[i].ebx, bytes + 16 * i + 4, 4);
            std::memcpy(&leaves[i].ecx, bytes + 16 * i + 8, 4);
            std::memcpy(&leaves[i].edx, bytes + 16 * i + 12, 4);
        }
        EXPECT_EQ(BrandFromLeaves(leaves), text);
    }
}
