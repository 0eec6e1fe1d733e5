// Machine facts through the facts interface, partition sizes on image disks,
// the code tables, and the machine code made from the disk serial that the
// storage seam answers.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <thread>

#include "BLL/MachineFacts.h"
#include "Share/CCPUID.h"
#include "Utility/CHardDiskInfo.h"
#include "hwinfo/CHardwareInfoCollector.h"
#include "tests/BLL/FakeMachineFacts.h"
#include "tests/disk/DiskTestWorld.h"
#include "tests/hwinfo/WmiFake.h"

namespace {

using namespace BLLUtil;

// Each table compares the whole text without regard to case and answers 0 for anything it doesn't
// know. A space before or after is enough to miss: "WIN10" gives 2, but "win10 " gives 0.
TEST(CodeTables, WholeTextIgnoringCase) {
    struct Row {
        int (*table)(const std::string&);
        const char* text;
        int code;
    } rows[] = {
        {&GetArchCode, "amdx64", 2},   {&GetArchCode, "AMDX64", 2},   {&GetArchCode, "x86", 1},
        {&GetArchCode, "X86", 1},      {&GetArchCode, "x64", 0},      {&GetArchCode, " x86", 0},
        {&GetArchCode, "", 0},         {&GetOsCode, "win11", 3},      {&GetOsCode, "WIN10", 2},
        {&GetOsCode, "Win7", 1},       {&GetOsCode, "win8", 0},       {&GetOsCode, "win10 ", 0},
        {&GetImageTypeCode, "iso", 1}, {&GetImageTypeCode, "ESD", 2}, {&GetImageTypeCode, "wim", 0},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.table(r.text), r.code) << r.text;
}

// The functions under test take no facts argument; they read the values set on the fake, which
// therefore has to live through the whole test.
TEST(MachineFactsOfAPc, ProcessorMemoryArchitectureAndMaker) {
    bltest::FakeMachineFacts facts;
    struct Row {
        WORD architecture;
        uint32_t cores;
        DWORD mhz;
        uint64_t memory;
        bool known;
        // 3758096384 bytes are 3.5 * 2^30, so the size keeps its fraction. The last row has 16 GiB
        // set but marked as unknown, and the answer must then be 0.
        double gib;
    } rows[] = {{PROCESSOR_ARCHITECTURE_AMD64, 6, 3600, 8ull << 30, true, 8.0},
                {PROCESSOR_ARCHITECTURE_INTEL, 2, 0, 3758096384ull, true, 3.5},
                {PROCESSOR_ARCHITECTURE_ARM64, 8, 2400, 16ull << 30, false, 0.0}};
    for (const Row& r : rows) {
        facts.architecture = r.architecture;
        facts.coreEntries = r.cores;
        facts.mhz = r.mhz;
        facts.memoryBytes = r.memory;
        facts.memoryKnown = r.known;
        // Starts as the opposite of the expected value, so a function that left it untouched would
        // fail the check.
        bool amd64 = !(r.architecture == PROCESSOR_ARCHITECTURE_AMD64);
        uint32_t cores = 1;  // the counter is only added to
        // A value that no row uses, which shows that the speed is overwritten even when the answer
        // is 0.
        DWORD mhz = 12345;
        GetCpuCoresAndSpeed(amd64, cores, mhz);
        EXPECT_EQ(amd64, r.architecture == PROCESSOR_ARCHITECTURE_AMD64);
        EXPECT_EQ(cores, r.cores + 1);
        EXPECT_EQ(mhz, r.mhz);
        EXPECT_DOUBLE_EQ(GetTotalMemoryGiB(), r.gib);
    }
    facts.nativeMachine = IMAGE_FILE_MACHINE_ARM64;
    EXPECT_TRUE(IsArm64Machine());
    facts.nativeMachine = IMAGE_FILE_MACHINE_AMD64;
    EXPECT_FALSE(IsArm64Machine());
    facts.nativeMachine = IMAGE_FILE_MACHINE_ARM64;
    // The machine value still says ARM64 here, so the false answer comes from the missing call
    // alone.
    facts.hasNativeMachine = false;  // no IsWow64Process2
    EXPECT_FALSE(IsArm64Machine());
    facts.apple = true;
    EXPECT_TRUE(IsAppleHardware());
}

// Uses the real Win32 answers, so it needs a host that is not ARM64 and whose processor has
// SSE4.2. The brand may be unavailable, but if it is reported it must not be empty.
TEST(MachineFactsOfAPc, TheWin32AnswersOfThisMachine) {
    machine_facts::IMachineFacts& facts = machine_facts::Win32Facts();
    uint64_t memory = 0;
    EXPECT_TRUE(facts.TotalPhysicalMemory(memory));
    EXPECT_GT(memory, 0u);
    EXPECT_GT(facts.ProcessorCoreEntries(), 0u);
    EXPECT_FALSE(IsArm64Machine());
    std::string brand;
    if (facts.ProcessorBrand(brand)) {
        EXPECT_FALSE(brand.empty());
    }
    EXPECT_EQ(facts.InstructionSets().count(L"SSE4.2"), 1u);
}

// Takes the place of the pause between WMI retries, so queries that fail don't slow the test down.
void NoSleep(DWORD) {}

TEST(MachineFactsOfAPc, AppleFromWmiRows) {
    WmiRetrySleep previous = SetWmiRetrySleep(&NoSleep);
    wmifake::Connector fake;
    using wmifake::Text;
    struct Row {
        const wchar_t* maker;
        const wchar_t* model;
        bool apple;
    } rows[] = {{L"Apple Inc.", L"MacBookPro16,1", true},
                {L"Acme", L"iMac-like", true},  // "Mac" anywhere in the model
                {L"Apple Inc.", L"", true},
                {L"LENOVO", L"ThinkPad T14", false},
                {L"apple inc.", L"macbook", false}};
    // Either "Apple" in the maker or "Mac" in the model is enough, and case matters: the last row
    // has both words in lower case and is not recognised. The rows are stored under the exact
    // query text, so a change to the query has to be made here too.
    for (const Row& r : rows) {
        fake.machine.tables[L"SELECT Manufacturer, Model FROM Win32_ComputerSystem"] = {
            {{L"Manufacturer", Text(r.maker)}, {L"Model", Text(r.model)}}};
        EXPECT_EQ(machine_facts::QueryAppleComputerFromWmi(), r.apple) << r.maker << L" " << r.model;
    }
    // A thread in the single-threaded apartment gets no answer, even from an Apple.
    fake.machine.tables[L"SELECT Manufacturer, Model FROM Win32_ComputerSystem"] = {
        {{L"Manufacturer", Text(L"Apple Inc.")}, {L"Model", Text(L"Macmini9,1")}}};
    // Proves that these rows do give an Apple on this thread, so the false answer below can only
    // come from the apartment.
    ASSERT_TRUE(machine_facts::QueryAppleComputerFromWmi());
    bool fromApartment = true;
    // COM apartments belong to a thread, so the single-threaded case needs a thread of its own.
    // The flag starts as true, and the join makes its new value visible before it is read.
    std::thread apartment([&fromApartment] {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        fromApartment = machine_facts::QueryAppleComputerFromWmi();
        ::CoUninitialize();
    });
    apartment.join();
    EXPECT_FALSE(fromApartment);
    fake.machine.tables.clear();
    // With no rows at all the answer is no, not an error.
    EXPECT_FALSE(machine_facts::QueryAppleComputerFromWmi());
    SetWmiRetrySleep(previous);
}

class PartitionSizeTest : public disktest::DiskWorldTest {};

TEST_F(PartitionSizeTest, WholeGiBOfAFixedDrive) {
    using disktest::MiB;
    diskimage::DiskSpec fixed;
    fixed.removable = false;
    fixed.hotplug = false;
    // With 512-byte sectors the first partition starts at 1 MiB and has 2097151 sectors, one short
    // of 1 GiB. The second starts at 1025 MiB, has 2097152 sectors and ends at 2049 MiB, inside
    // the 2052 MiB disk.
    int d = AddDisk(2048 * MiB + 4 * MiB, fixed);
    // 1 GiB less one sector, then a second partition of a full GiB.
    WriteMbr(d, 0x42, {{0x07, 2048, 2097151}, {0x07, 2048 + 2097152, 2097152}});
    WriteBootSector(d, 1 * MiB, "NTFS");
    WriteBootSector(d, 1 * MiB + 1024 * MiB, "NTFS");
    ASSERT_TRUE(world.AssignLetter('P', d, 1 * MiB));
    ASSERT_TRUE(world.AssignLetter('Q', d, 1 * MiB + 1024 * MiB));
    // Sizes are cut to whole GiB, so a single missing sector turns 1 into 0. An unknown letter
    // also gives 0, so 0 alone doesn't tell the two cases apart.
    EXPECT_EQ(GetPartitionSizeGiB('P'), 0u);
    EXPECT_EQ(GetPartitionSizeGiB('Q'), 1u);
    EXPECT_EQ(GetPartitionSizeGiB('q'), 0u);  // the letter is compared exactly
    EXPECT_EQ(GetPartitionSizeGiB('Z'), 0u);
}

// A storage query that answers one descriptor per disk number.
std::vector<BYTE> Descriptor(const char* serial) {
    std::vector<BYTE> b(10000, 0);
    uint32_t offset = 0;
    if (serial) {
        offset = 64;
        std::memcpy(b.data() + offset, serial, std::strlen(serial) + 1);
    }
    std::memcpy(b.data() + 24, &offset, 4);
    return b;
}

// Disks are found by their full device path, and a path not in the map fails as if the device
// could not be opened. The system disk number is answered separately, so a test can make that
// lookup fail while the disks still respond.
struct FakeDisks : Utility::IStorageDevices {
    bool systemAnswers = true;
    DWORD systemDisk = 0;
    std::map<std::string, std::vector<BYTE>> disks;
    int asked = 0;
    Result DeviceNumber(const std::wstring&, DWORD& number, DWORD& error) override {
        if (!systemAnswers) {
            error = ERROR_FILE_NOT_FOUND;
            return Result::OpenFailed;
        }
        number = systemDisk;
        return Result::Ok;
    }
    Result DeviceProperty(const std::string& path, size_t, std::vector<BYTE>& answer, DWORD& error) override {
        // Counted before the lookup, so failed queries are included.
        ++asked;
        auto it = disks.find(path);
        if (it == disks.end()) {
            error = ERROR_FILE_NOT_FOUND;
            return Result::OpenFailed;
        }
        answer = it->second;
        return Result::Ok;
    }
};

TEST(MachineCode, FollowsTheSystemDiskSerial) {
    const std::wstring processor = CCPUID::GetProcessorId();
    ASSERT_EQ(processor.size(), 16u);
    // Shared with the code under test, so changes made to the disks between calls take effect in
    // the next call.
    auto disks = std::make_shared<FakeDisks>();
    disks->systemDisk = 1;
    disks->disks["\\\\.\\PhysicalDrive0"] = Descriptor("FIRST0001");
    disks->disks["\\\\.\\PhysicalDrive1"] = Descriptor("SYSTEM0042");
    const std::wstring code = MakeMachineCode(disks);
    ASSERT_EQ(code.size(), 35u);
    // 35 characters are four groups of 8 lower-case hex digits and three hyphens: 4 * 8 + 3, with
    // the hyphens at 8, 17 and 26.
    for (size_t i = 0; i < code.size(); ++i) {
        if (i == 8 || i == 17 || i == 26)
            EXPECT_EQ(code[i], L'-');
        else
            EXPECT_TRUE(iswxdigit(code[i]) && !iswupper(code[i])) << code;
    }
    // The code is made from the processor id followed directly by the serial. Drive 1 is used
    // although drive 0 also has a serial, because the system disk comes first.
    EXPECT_EQ(code, MachineCodeFromFacts(processor + L"SYSTEM0042"));

    // Another serial, another code.
    disks->disks["\\\\.\\PhysicalDrive1"] = Descriptor("SYSTEM0043");
    EXPECT_NE(MakeMachineCode(disks), code);

    // The system disk does not answer: the first disk that does.
    disks->systemAnswers = false;
    EXPECT_EQ(MakeMachineCode(disks), MachineCodeFromFacts(processor + L"FIRST0001"));

    // No disk gives a serial: the processor id alone still makes a code.
    disks->disks.clear();
    // Set back to zero because the calls above have raised it too.
    disks->asked = 0;
    const std::wstring bare = MakeMachineCode(disks);
    EXPECT_EQ(bare, MachineCodeFromFacts(processor));
    EXPECT_EQ(bare.size(), 35u);
    EXPECT_EQ(disks->asked, 1 + 255);  // the system disk, then PhysicalDrive0 to 254
    // The placeholder is used only when both parts are empty. If either is present, the text is
    // simply the two joined together.
    EXPECT_EQ(MachineCodeFactsText(L"", L""), L"machinecode_null");
    EXPECT_EQ(MachineCodeFactsText(L"AB", L""), L"AB");
}

// Runs on the real machine, where the code itself can't be known in advance, so only its length
// and its stability are checked.
TEST(MachineCode, SameTextOnEveryCall) {
    const std::wstring first = GetMachineCode();
    EXPECT_EQ(first.size(), 35u);
    EXPECT_EQ(GetMachineCode(), first);
}

}  // namespace
