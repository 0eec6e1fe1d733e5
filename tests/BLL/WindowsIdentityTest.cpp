// Windows and processor identification: the processor name and its Windows 7
// verdict, the build number rules, the WMI texts with their process-wide
// keeping, and the system disk's style and BitLocker state on image disks.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "BLL/WindowsIdentity.h"
#include "hwinfo/CHardwareInfoCollector.h"
#include "tests/BLL/FakeMachineFacts.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/hwinfo/WmiFake.h"

namespace {

using namespace BLLUtil;

// Each row takes a raw brand string through two steps: cleaning drops marks such as (R) and (TM),
// the clock speed and extra blanks, then the verdict is reached from the cleaned name alone. The
// paired rows mark the borders of the rule: i7-6700K passes and i7-8700 does not, G4400 passes and
// G4560 does not, E5-2680 v4 passes and E3-1230 v6 does not.
TEST(ProcessorName, BrandStringsAndTheirWindows7Verdicts) {
    struct Row {
        const char* brand;
        const char* name;
        bool win7;
    } rows[] = {
        {"Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz", "Intel Core i7-8700", false},
        {"Intel(R) Core(TM) i7-6700K CPU @ 4.00GHz", "Intel Core i7-6700K", true},
        {"Intel(R) Core(TM) i5-10400 CPU @ 2.90GHz", "Intel Core i5-10400", false},  // 10400 / 1000 = 10
        {"Intel(R) Core(TM) i3-530 CPU @ 2.93GHz", "Intel Core i3-530", true},
        {"Intel(R) Core(TM) i7 CPU 920 @ 2.67GHz", "Intel Core i7 920", true},
        {"Intel(R) Celeron(R) CPU J1900 @ 1.99GHz", "Intel Celeron J1900", true},  // the "N" of "INTEL"
        {"Intel(R) Celeron(R) J4125 CPU @ 2.00GHz", "Intel Celeron J4125", false},
        {"Intel(R) Pentium(R) Silver J5005 CPU @ 1.50GHz", "Intel Pentium Silver J5005", false},
        {"Intel(R) Pentium(R) CPU G4560 @ 3.50GHz", "Intel Pentium G4560", false},
        {"Intel(R) Pentium(R) CPU G4620 @ 3.70GHz", "Intel Pentium G4620", false},
        {"Intel(R) Pentium(R) CPU G4400 @ 3.30GHz", "Intel Pentium G4400", true},
        {"Intel(R) Pentium(R) Gold G5400 CPU @ 3.70GHz", "Intel Pentium Gold G5400", false},
        {"Intel(R) Xeon(R) CPU E3-1230 v6 @ 3.50GHz", "Intel Xeon E3-1230 v6", false},
        {"Intel(R) Xeon(R) CPU E5-2680 v4 @ 2.40GHz", "Intel Xeon E5-2680 v4", true},
        {"AMD Ryzen 5 3600 6-Core Processor", "AMD Ryzen 5 3600", false},
        {"AMD Ryzen 7 1700 Eight-Core Processor", "AMD Ryzen 7 1700", false},
        {"AMD Ryzen 9 5950X 16-Core Processor", "AMD Ryzen 9 5950X", false},
        {"AMD Ryzen 1 1200", "AMD Ryzen 1 1200", true},
        {"AMD FX(tm)-8350 Eight-Core Processor", "AMD FX-8350", true},
        {"AMD A10-7850K Radeon R7, 12 Compute Cores 4C+8G", "AMD A10-7850K Radeon R7, 12 Compute Cores 4C+8G",
         true},
        {"AMD Athlon(tm) II X4 640 Processor", "AMD Athlon II X4 640 Processor", true},
        {"AMD EPYC 7763 64-Core Processor", "AMD EPYC 7763", false},
        {"  VIA Nano   L2200  ", "VIA Nano L2200", true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(CleanProcessorBrand(r.brand), r.name) << r.brand;
        // The verdict is given the expected name, not the cleaner's output, so a row that cleans
        // wrongly does not also upset its verdict.
        EXPECT_EQ(IsProcessorWin7Capable(r.name), r.win7) << r.name;
    }
}

TEST(ProcessorName, ThroughTheFactsAndTheEdgesOfTheRule) {
    bltest::FakeMachineFacts facts;
    facts.brand = "Intel(R) Core(TM) i7-8700 CPU @ 3.20GHz";
    EXPECT_EQ(GetProcessorDisplayName(), "Intel Core i7-8700");
    // The brand text set above stays in place; the flag alone makes the name "Unknown". It also
    // shows that the name is asked for anew on each call and not kept.
    facts.hasBrand = false;
    EXPECT_EQ(GetProcessorDisplayName(), "Unknown");
    EXPECT_TRUE(IsProcessorWin7Capable("Unknown"));
    EXPECT_TRUE(IsProcessorWin7Capable(""));
    EXPECT_TRUE(IsProcessorWin7Capable("Intel Core i5-25"));  // fewer than three digits
    EXPECT_TRUE(IsProcessorWin7Capable("Intel Core i5-"));
    EXPECT_TRUE(IsProcessorWin7Capable("Intel Pentium Gx"));
    // A Ryzen name without a model number is refused, whereas the Intel names above with too few
    // digits pass.
    EXPECT_FALSE(IsProcessorWin7Capable("AMD Ryzen"));
    EXPECT_FALSE(IsProcessorWin7Capable("AMD Sempron"));
    // Eleven digits are more than a 32-bit integer holds (at most 2147483647), and the
    // conversion's exception reaches the caller instead of becoming a verdict.
    EXPECT_THROW(IsProcessorWin7Capable("Intel Core i9-99999999999"), std::out_of_range);
}

// The search resumes behind the text just inserted, so "a" to "aa" ends after three replacements
// instead of finding its own output for ever. For the same reason three blanks become two: the
// first pair shrinks to one, and the single blank left over is no pair. An empty search text
// changes nothing. Matches ignore word borders: taking "6-Core" out of "16-Core" leaves a stray
// "1".
TEST(ProcessorName, ReplaceAllGoesOnAfterTheInsertedText) {
    struct Row {
        const char* text;
        const char* from;
        const char* to;
        const char* out;
    } rows[] = {{"aaa", "a", "aa", "aaaaaa"},   {"a  b   c", "  ", " ", "a b  c"}, {"abc", "", "x", "abc"},
                {"16-Core", "6-Core", "", "1"}, {"xyz", "q", "", "xyz"},           {"", "a", "b", ""}};
    for (const Row& r : rows) {
        std::string text = r.text;
        ReplaceAll(text, r.from, r.to);
        EXPECT_EQ(text, r.out) << r.text;
    }
}

// CurrentBuild wins over CurrentBuildNumber, and BuildLabEx serves when neither is there, cut at
// its first dot: "7601.24545.amd64fre" gives 7601. Leading digits are enough, and text without
// digits, a number too large or a failed read gives 0 instead of an exception.
TEST(BuildNumber, RegistryValueRules) {
    struct Row {
        std::map<std::wstring, std::wstring> values;
        bool failRead;
        int64_t build;
    } rows[] = {
        {{{L"CurrentBuild", L"19045"}, {L"CurrentBuildNumber", L"1"}}, false, 19045},
        {{{L"CurrentBuildNumber", L"22631"}}, false, 22631},
        {{{L"BuildLabEx", L"7601.24545.amd64fre"}}, false, 7601},
        {{{L"BuildLabEx", L"7601"}}, false, 0},  // no "." gives nothing
        {{{L"CurrentBuild", L"19045abc"}}, false, 19045},
        {{{L"CurrentBuild", L"abc"}}, false, 0},
        {{{L"CurrentBuild", L"99999999999999999999999"}}, false, 0},
        {{}, false, 0},
        {{{L"CurrentBuild", L"19045"}}, true, 0},
    };
    for (const Row& r : rows) {
        auto read = [&r](const std::wstring& name) -> std::wstring {
            // Thrown before the lookup, so the last row gives 0 although it holds a good
            // CurrentBuild.
            if (r.failRead)
                throw std::runtime_error("Err:5");
            auto it = r.values.find(name);
            // A value that is missing reads as an empty text, which is how the rule knows to try
            // the next name.
            return it == r.values.end() ? std::wstring() : it->second;
        };
        EXPECT_EQ(BuildNumberFromValues(read), r.build);
    }
    // The running Windows has one, and it is kept.
    EXPECT_GT(GetCurrentBuildNumber(), 0);
    EXPECT_EQ(GetCurrentBuildNumber(), GetCurrentBuildNumber());
}

// Takes the place of the wait between WMI retries, so that a test with failing connects does not
// spend real time.
void NoSleep(DWORD) {}

// The texts are kept for the whole process, so they are forgotten both before and after each test:
// before, so that an earlier answer cannot hide the fake's, and after, so that the fake's answers
// do not reach later tests.
class WmiTextsTest : public ::testing::Test {
protected:
    WmiTextsTest() {
        // The setter hands back the function it replaces, which the destructor puts in again.
        previous_ = SetWmiRetrySleep(&NoSleep);
        ForgetKeptWindowsFacts();
    }
    ~WmiTextsTest() override {
        SetWmiRetrySleep(previous_);
        ForgetKeptWindowsFacts();
    }
    // The rows are chosen so that order matters: two captions, of which the last counts, and a
    // null architecture ahead of the one that is text.
    void Fill() {
        using wmifake::Text;
        fake.machine.tables[L"SELECT Caption FROM Win32_OperatingSystem"] = {
            {{L"Caption", Text(L"Microsoft Windows 7 旗舰版")}},
            {{L"Caption", Text(L"Microsoft Windows 10 专业版")}}};
        fake.machine.tables[L"SELECT OSArchitecture FROM Win32_OperatingSystem"] = {
            {{L"OSArchitecture", wmifake::Null()}}, {{L"OSArchitecture", Text(L"64 位")}}};
        fake.machine.tables[L"SELECT Manufacturer FROM Win32_BaseBoard"] = {
            {{L"Manufacturer", Text(L"LENOVO")}}};
    }
    wmifake::Connector fake;
    WmiRetrySleep previous_ = nullptr;
};

TEST_F(WmiTextsTest, CaptionArchitectureAndBoardAreKeptOnceRead) {
    Fill();
    EXPECT_EQ(GetOsCaption(), L" Windows 10 专业版");  // the last caption; its space stays
    EXPECT_EQ(GetOsArchitecture(), L"64 位");          // the first row that reads as text
    EXPECT_EQ(GetBaseBoardManufacturer(), L"LENOVO");
    // With the tables gone a new query would find no rows, so the same answers below can only be
    // the kept ones.
    fake.machine.tables.clear();
    EXPECT_EQ(GetOsCaption(), L" Windows 10 专业版");
    EXPECT_EQ(GetOsArchitecture(), L"64 位");
    EXPECT_EQ(GetBaseBoardManufacturer(), L"LENOVO");
    // The version in the middle comes from the running Windows, so it is asked for here rather
    // than written out. The caption's leading space carries over into the description.
    EXPECT_EQ(GetOsDescription(), L" Windows 10 专业版 " + GetDisplayVersion() + L" 64 位");
}

// The empty text of a failed read must not count as an answer, or one early failure would blank
// the caption for the rest of the process.
TEST_F(WmiTextsTest, AFailedReadIsNotKept) {
    fake.machine.failConnects = 11;
    EXPECT_EQ(GetOsCaption(), L"");
    Fill();
    EXPECT_EQ(GetOsCaption(), L" Windows 10 专业版");
}

TEST_F(WmiTextsTest, TheFirstCallersShareOneRead) {
    Fill();
    // Sized before the threads start: each writes only its own element, so the vector needs no
    // lock and never moves its storage.
    std::vector<std::wstring> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = GetOsCaption(); });
    // All threads are joined before the results are read, as nothing else orders their writes
    // before the checks.
    for (auto& t : threads)
        t.join();
    for (const auto& s : seen)
        EXPECT_EQ(s, L" Windows 10 专业版");
}

class SystemDiskTest : public disktest::DiskWorldTest {
protected:
    // Makes a fixed disk, neither removable nor hotplug, and returns the number by which the tests
    // write to it and give it a letter.
    int Internal(uint64_t size) {
        diskimage::DiskSpec spec;
        spec.removable = false;
        spec.hotplug = false;
        return AddDisk(size, spec);
    }
};

TEST_F(SystemDiskTest, StyleAndBitLockerOfTheWindowsDrive) {
    using disktest::MiB;
    int gpt = Internal(64 * MiB);
    WriteGpt(gpt, {{disktest::kBasic, 1 * MiB, 32 * MiB, L"Windows"}});
    WriteBootSector(gpt, 1 * MiB, "NTFS");
    int mbr = Internal(64 * MiB);
    // Sector 2048 of 512 bytes is 1 MiB, the offset at which the boot sector is written and the
    // letter assigned; the three have to agree.
    WriteMbr(mbr, 0x1234, {{0x07, 2048, 2048 * 20}});
    // The partition type stays 0x07, so the boot sector's signature is what tells this volume from
    // a plain NTFS one.
    WriteBootSector(mbr, 1 * MiB, "BitLocker");

    ASSERT_TRUE(world.AssignLetter('C', gpt, 1 * MiB));
    EXPECT_EQ(GetSystemDiskStyleText(), L"GPT");
    EXPECT_TRUE(IsSystemDiskGpt());
    EXPECT_FALSE(IsSystemDriveBitLocker());

    // C: moves to the other disk with nothing forgotten in between, so style and BitLocker state
    // must be read afresh on each call, unlike the WMI texts.
    ASSERT_TRUE(world.AssignLetter('C', mbr, 1 * MiB));
    EXPECT_EQ(GetSystemDiskStyleText(), L"MBR");
    EXPECT_FALSE(IsSystemDiskGpt());
    EXPECT_TRUE(IsSystemDriveBitLocker());
}

// No disk is added and C: is not assigned, so each question has to fall back to its default,
// without an exception.
TEST_F(SystemDiskTest, AnUnreadableSystemDiskIsRaw) {
    EXPECT_EQ(GetSystemDiskStyleText(), L"RAW");
    EXPECT_FALSE(IsSystemDiskGpt());
    EXPECT_FALSE(IsSystemDriveBitLocker());
}

}  // namespace
