// Instruction sets from CPUID: vendor rules over given leaves, and the real
// processor's answers written out for the host-side comparison.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hwinfo/CpuidFeatures.h"
#include "hwinfo/HardwareHelper.h"

namespace {

struct Profile {
    const char* vendor;
    uint32_t highest = 7;
    uint32_t leaf1Ecx = 0, leaf1Edx = 0, leaf7Ebx = 0, leaf7Ecx = 0;
    uint32_t highestExtended = 0x80000004;
    uint32_t ext1Ecx = 0, ext1Edx = 0;
};

CpuidFeatures Build(const Profile& p) {
    std::vector<CpuidResult> standard(p.highest + 1);
    standard[0].eax = p.highest;
    std::memcpy(&standard[0].ebx, p.vendor, 4);
    std::memcpy(&standard[0].edx, p.vendor + 4, 4);
    std::memcpy(&standard[0].ecx, p.vendor + 8, 4);
    if (p.highest >= 1) {
        standard[1].ecx = p.leaf1Ecx;
        standard[1].edx = p.leaf1Edx;
    }
    if (p.highest >= 7) {
        standard[7].ebx = p.leaf7Ebx;
        standard[7].ecx = p.leaf7Ecx;
    }
    std::vector<CpuidResult> extended(p.highestExtended - 0x80000000 + 1);
    extended[0].eax = p.highestExtended;
    if (extended.size() > 1) {
        extended[1].ecx = p.ext1Ecx;
        extended[1].edx = p.ext1Edx;
    }
    if (extended.size() > 4) {
        char brand[48] = "Test Processor @ 3.00GHz";
        for (int leaf = 0; leaf < 3; ++leaf) {
            uint32_t words[4];
            std::memcpy(words, brand + leaf * 16, 16);
            extended[2 + leaf] = {words[0], words[1], words[2], words[3]};
        }
    }
    return CpuidFeatures(standard, extended);
}

bool Has(const CpuidFeatures& f, const wchar_t* name) {
    for (const auto& test : CpuidFeatures::Tests()) {
        if (std::wcscmp(test.name, name) == 0)
            return f.Has(test);
    }
    ADD_FAILURE() << "no test named " << std::string(name, name + wcslen(name));
    return false;
}

constexpr uint32_t bit(int n) {
    return 1u << n;
}

TEST(CpuidFeatures, FiftyOneNamesInTheTableOrder) {
    const auto& tests = CpuidFeatures::Tests();
    ASSERT_EQ(tests.size(), 51u);
    std::map<std::wstring, bool> sets;
    sets[L"stale"] = true;
    HardwareHelper helper;
    EXPECT_EQ(helper.GetCpuInstructionSets(sets), 0);
    EXPECT_EQ(helper.GetCpuInstructionSets(sets), 0);
    ASSERT_EQ(sets.size(), 51u);
    size_t i = 0;
    for (const auto& [name, value] : sets)
        EXPECT_EQ(name, tests[i++].name);
    EXPECT_EQ(sets.count(L"SSE4a"), 1u);
    EXPECT_EQ(sets.count(L"SSE4.2"), 1u);
}

TEST(CpuidFeatures, VendorRules) {
    // Every bit set in every word: only the vendor decides.
    Profile all{"GenuineIntel", 7, ~0u, ~0u, ~0u, ~0u, 0x80000004, ~0u, ~0u};
    CpuidFeatures intel = Build(all);
    all.vendor = "AuthenticAMD";
    CpuidFeatures amd = Build(all);
    all.vendor = "HygonGenuine";
    CpuidFeatures other = Build(all);
    EXPECT_TRUE(intel.IsIntel());
    EXPECT_TRUE(amd.IsAMD());
    EXPECT_FALSE(other.IsIntel() || other.IsAMD());
    EXPECT_EQ(intel.Brand(), "Test Processor @ 3.00GHz");

    for (const auto& test : CpuidFeatures::Tests()) {
        std::string name(test.name, test.name + wcslen(test.name));
        EXPECT_EQ(intel.Has(test), test.vendor != 2) << name;
        EXPECT_EQ(amd.Has(test), test.vendor != 1) << name;
        EXPECT_EQ(other.Has(test), test.vendor == 0) << name;
    }
}

TEST(CpuidFeatures, IntelWithSse42AndTheSharedAbmBit) {
    CpuidFeatures intel = Build({"GenuineIntel", 7, bit(20), 0, 0, 0, 0x80000008, bit(5), bit(31)});
    EXPECT_TRUE(Has(intel, L"SSE4.2"));
    EXPECT_FALSE(Has(intel, L"SSE4a"));
    EXPECT_FALSE(Has(intel, L"3DNOW"));
    EXPECT_TRUE(Has(intel, L"LZCNT"));
    EXPECT_FALSE(Has(intel, L"ABM"));

    CpuidFeatures amd = Build({"AuthenticAMD", 7, 0, 0, 0, 0, 0x80000008, bit(5) | bit(6), bit(31)});
    EXPECT_TRUE(Has(amd, L"ABM"));
    EXPECT_FALSE(Has(amd, L"LZCNT"));
    EXPECT_TRUE(Has(amd, L"SSE4a"));
    EXPECT_TRUE(Has(amd, L"3DNOW"));
}

// One instruction set as the processor manuals place it, written here apart
// from the program's own table: the leaf, the register ('b', 'c' or 'd'),
// the bit and the vendor it needs (null: any).
struct DocumentedRow {
    const wchar_t* name;
    uint32_t leaf;
    char reg;
    int bit;
    const char* vendor;
};

// A processor of the vendor whose words hold `others` everywhere except the
// row's word, which holds `own`.
CpuidFeatures WithWord(const DocumentedRow& row, uint32_t own, uint32_t others) {
    Profile p{row.vendor ? row.vendor : "GenuineIntel",
              7,
              others,
              others,
              others,
              others,
              0x80000004,
              others,
              others};
    uint32_t* word = nullptr;
    if (row.leaf == 1)
        word = row.reg == 'c' ? &p.leaf1Ecx : &p.leaf1Edx;
    else if (row.leaf == 7)
        word = row.reg == 'b' ? &p.leaf7Ebx : &p.leaf7Ecx;
    else
        word = row.reg == 'c' ? &p.ext1Ecx : &p.ext1Edx;
    *word = own;
    return Build(p);
}

// The set is reported with only its bit set, and not with every bit but its own.
::testing::AssertionResult DecodesAs(const DocumentedRow& row) {
    const std::string name(row.name, row.name + wcslen(row.name));
    if (!Has(WithWord(row, bit(row.bit), 0), row.name))
        return ::testing::AssertionFailure() << name << " is not reported with its bit alone";
    if (Has(WithWord(row, ~bit(row.bit), ~0u), row.name))
        return ::testing::AssertionFailure() << name << " is reported without its bit";
    return ::testing::AssertionSuccess();
}

TEST(CpuidFeatures, DecodingMatchesTheDocumentedBits) {
    const DocumentedRow rows[] = {
        {L"SSE4.2", 1, 'c', 20, nullptr},
        {L"SSE2", 1, 'd', 26, nullptr},
        {L"AVX2", 7, 'b', 5, nullptr},
        {L"PREFETCHWT1", 7, 'c', 0, nullptr},
        {L"LAHF", 0x80000001, 'c', 0, nullptr},
        {L"3DNOW", 0x80000001, 'd', 31, "AuthenticAMD"},
        {L"RDTSCP", 0x80000001, 'd', 27, "GenuineIntel"},
    };
    for (const DocumentedRow& row : rows)
        EXPECT_TRUE(DecodesAs(row));
    // The check itself tells a wrong bit: SSE4.2 is not bit 19 (that is SSE4.1).
    EXPECT_FALSE(DecodesAs({L"SSE4.2", 1, 'c', 19, nullptr}));
}

TEST(CpuidFeatures, MissingLeavesReadAsZero) {
    // Highest standard leaf 5: leaf-7 names are false even with bits in the (absent) leaf.
    CpuidFeatures old = Build({"GenuineIntel", 5, ~0u, ~0u, 0, 0, 0x80000000, 0, 0});
    EXPECT_TRUE(Has(old, L"SSE2"));
    for (const auto& test : CpuidFeatures::Tests()) {
        if (test.leaf == 7 || test.leaf == 0x80000001) {
            EXPECT_FALSE(old.Has(test));
        }
    }
    EXPECT_EQ(old.Brand(), "");
}

// Writes the real processor's answers for cpuid_compare.sh when it asks.
TEST(CpuidFeatures, DumpForHostComparison) {
    const char* out = std::getenv("VELMORA_CPUFLAGS_OUT");
    if (!out)
        GTEST_SKIP() << "run by cpuid_compare.sh";
    FILE* f = std::fopen(out, "w");
    ASSERT_NE(f, nullptr);
    std::map<std::wstring, bool> sets;
    HardwareHelper().GetCpuInstructionSets(sets);
    for (const auto& [name, value] : sets)
        std::fprintf(f, "%ls %d\n", name.c_str(), value ? 1 : 0);
    std::fclose(f);
}

}  // namespace
