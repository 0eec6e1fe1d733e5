// The collectors' rules over recorded WMI rows.
#include <gtest/gtest.h>

#include <thread>

#include "hwinfo/CHardwareInfoCollector.h"
#include "tests/hwinfo/WmiFake.h"

namespace {

using namespace wmifake;

// These query texts are the keys of the fake machine's tables, so they have to match what the
// collector sends, down to the mixed case of select. Whoever changes a query in the collector must
// change it here and in the dialog's test as well.
const wchar_t kBoard[] = L"select Manufacturer, Product from Win32_BaseBoard";
const wchar_t kSystem[] = L"select Manufacturer, Model from Win32_ComputerSystem";
const wchar_t kEnclosure[] = L"select ChassisTypes FROM Win32_SystemEnclosure";
const wchar_t kBios[] = L"SELECT SMBIOSBIOSVersion, ReleaseDate FROM Win32_BIOS";
const wchar_t kProcessor[] = L"SELECT Name, MaxClockSpeed, NumberOfCores FROM Win32_Processor";
const wchar_t kMemory[] = L"SELECT Capacity FROM Win32_PhysicalMemory";
const wchar_t kOs[] = L"SELECT Caption, BuildNumber, OSArchitecture FROM Win32_OperatingSystem";
// Four backslashes in the source are two in the query, and WQL reads those two as one. The pattern
// therefore matches device ids that begin with PCI and a single backslash, which keeps software
// adapters out.
const wchar_t kVideo[] =
    L"SELECT Name, AdapterRAM FROM Win32_VideoController where PNPDeviceID like 'PCI\\\\%'";
const wchar_t kNet[] =
    L"SELECT NetConnectionID, MACAddress, Speed FROM Win32_NetworkAdapter where PNPDeviceID like 'PCI\\\\%'";
const wchar_t kDisks[] =
    L"SELECT Name, VolumeName, Size, FileSystem FROM Win32_LogicalDisk WHERE DriveType = 3";

// Takes the place of the pause between connection attempts, so that tests with many failed
// attempts do not wait.
void NoSleep(DWORD) {}

class CollectorTest : public ::testing::Test {
protected:
    // The destructor restores the hook found here, which also covers a test that installs another
    // one in its body and leaves it there.
    CollectorTest() { previousSleep_ = SetWmiRetrySleep(&NoSleep); }
    ~CollectorTest() override { SetWmiRetrySleep(previousSleep_); }
    // Runs the body with a connected collector on a worker thread.
    void Collect(const std::function<void(CHardwareInfoCollector&)>& body) {
        // Joining before the return keeps the captured references valid and lets a test change the
        // fake's tables between two calls without a lock.
        std::thread([&] {
            CHardwareInfoCollector collector;
            // A fatal assertion in a lambda leaves only that lambda: the body is skipped and the
            // test fails, but the code after Collect still runs.
            ASSERT_TRUE(collector.Init());
            body(collector);
        }).join();
    }
    Connector fake;
    WmiRetrySleep previousSleep_ = nullptr;
};

TEST(FormatWmiDateTime, CimDates) {
    // Only the first 14 digits are used. The fraction and the offset from UTC are dropped without
    // converting the time, so the next value keeps 23:59:58 despite its -480 minutes.
    EXPECT_EQ(FormatWmiDateTime(L"20190514000000.000000+000"), L"2019-05-14 00:00:00");
    EXPECT_EQ(FormatWmiDateTime(L"20231231235958.123456-480"), L"2023-12-31 23:59:58");
    // One digit is missing from the seconds, and a partial date gives an empty text rather than a
    // shortened one.
    EXPECT_EQ(FormatWmiDateTime(L"2019051400000"), L"");  // 13 characters
    EXPECT_EQ(FormatWmiDateTime(L""), L"");
    EXPECT_EQ(FormatWmiDateTime(L"********000000.000000+000"), L"");  // the wildcard form
}

// Later types override earlier ones: for {3, 14} the 3 first means a desktop, then the 14 turns it
// into a notebook, while {10, 3} ends as a desktop. Types 1 and 2 match neither kind and leave the
// text empty.
TEST_F(CollectorTest, ChassisKindFromTheLastMatchingType) {
    struct Case {
        std::vector<int32_t> types;
        const wchar_t* chassis;
    } cases[] = {
        {{10}, L"笔记本"},    {{3}, L"台式电脑"}, {{10, 3}, L"台式电脑"},
        {{3, 14}, L"笔记本"}, {{1}, L""},         {{2}, L""},
    };
    for (const Case& c : cases) {
        // Both tables are replaced in each round, before the worker starts. Only the types differ,
        // so a wrong chassis can come only from them.
        fake.machine.tables[kSystem] = {{{L"Manufacturer", Text(L"Lenovo")}, {L"Model", Text(L"T14")}}};
        fake.machine.tables[kEnclosure] = {{{L"ChassisTypes", IntArray(c.types)}}};
        Collect([&](CHardwareInfoCollector& collector) {
            ComputerSystemInfo info;
            EXPECT_TRUE(collector.GetComputerSystem(info));
            EXPECT_EQ(info.Manufacturer, L"Lenovo");
            EXPECT_EQ(info.Model, L"T14");
            EXPECT_EQ(info.Chassis, c.chassis) << c.types.size();
        });
    }
    // A missing enclosure leaves the chassis empty and the result true.
    fake.machine.tables.erase(kEnclosure);
    // The system row of the last round is still in place, so this shows that the enclosure query
    // alone cannot make the call fail.
    Collect([&](CHardwareInfoCollector& collector) {
        ComputerSystemInfo info;
        EXPECT_TRUE(collector.GetComputerSystem(info));
        EXPECT_EQ(info.Chassis, L"");
    });
}

TEST_F(CollectorTest, SingleRowFacts) {
    fake.machine.tables[kBoard] = {{{L"Manufacturer", Text(L"ASUSTeK")}, {L"Product", Null()}}};
    fake.machine.tables[kBios] = {
        {{L"SMBIOSBIOSVersion", Text(L"1.2.3")}, {L"ReleaseDate", Text(L"20190514000000.000000+000")}}};
    fake.machine.tables[kProcessor] = {
        {{L"Name", Text(L"Intel(R) Core(TM) i5")}, {L"MaxClockSpeed", I4(3400)}, {L"NumberOfCores", I4(4)}}};
    fake.machine.tables[kOs] = {{{L"Caption", Text(L"Microsoft Windows 10 Pro")},
                                 {L"BuildNumber", Text(L"19045")},
                                 {L"OSArchitecture", Text(L"64-bit")}}};
    Collect([&](CHardwareInfoCollector& collector) {
        BaseBoardInfo board;
        // Filled beforehand to show that a null property does not clear its field. A caller that
        // reuses a record may therefore keep old values in it.
        board.Product = L"kept";
        EXPECT_TRUE(collector.GetBaseBoard(board));
        EXPECT_EQ(board.Manufacturer, L"ASUSTeK");
        EXPECT_EQ(board.Product, L"kept");  // a null property leaves the field
        BiosInfo bios;
        EXPECT_TRUE(collector.GetBios(bios));
        EXPECT_EQ(bios.Version, L"1.2.3");
        EXPECT_EQ(bios.ReleaseDate, L"2019-05-14 00:00:00");
        ProcessorInfo cpu;
        EXPECT_TRUE(collector.GetProcessor(cpu));
        EXPECT_EQ(cpu.Name, L"Intel(R) Core(TM) i5");
        EXPECT_EQ(cpu.MaxClockSpeed, 3400u);
        EXPECT_EQ(cpu.NumberOfCores, 4u);
        OperatingSystemInfo os;
        EXPECT_TRUE(collector.GetOperatingSystem(os));
        EXPECT_EQ(os.BuildNumber, L"19045");
    });
    // No row: false and the record untouched.
    fake.machine.tables[kBoard] = {};
    Collect([&](CHardwareInfoCollector& collector) {
        BaseBoardInfo board;
        board.Manufacturer = L"kept";
        // False means that no row came, whereas a row with a null property, as above, still gives
        // true.
        EXPECT_FALSE(collector.GetBaseBoard(board));
        EXPECT_EQ(board.Manufacturer, L"kept");
    });
}

TEST_F(CollectorTest, ListCollectorsApplyTheirRowRules) {
    // Capacity is accepted as decimal text, the form in which WMI hands out 64-bit integers, and
    // as a number. Equal values are separate modules and both stay: two of 8589934592 bytes are
    // two modules of 8 GiB.
    fake.machine.tables[kMemory] = {
        {{L"Capacity", Text(L"8589934592")}},
        {{L"Capacity", Text(L"8589934592")}},
        {{L"Capacity", Text(L"unknown")}},  // left out
        {{L"Capacity", Null()}},            // left out
        {{L"Capacity", UI8(1024)}},
    };
    // WMI passes an unsigned 32-bit value in a signed variant, so 2147483648 arrives as
    // -2147483648. It has to go through uint32_t before it is widened; direct widening would give
    // 18446744071562067968. A null size counts as 0 and keeps the row, but a missing name drops
    // it.
    fake.machine.tables[kVideo] = {
        {{L"Name", Text(L"Radeon")}, {L"AdapterRAM", I4(static_cast<int32_t>(2147483648u))}},
        {{L"Name", Text(L"Basic")}, {L"AdapterRAM", Null()}},
        {{L"AdapterRAM", I4(1)}},  // no name: not listed
    };
    // The row whose address and speed are both null is left out. An empty speed text is something
    // else: that row stays, with speed 0.
    fake.machine.tables[kNet] = {
        {{L"NetConnectionID", Text(L"以太网")},
         {L"MACAddress", Text(L"00:11:22:33:44:55")},
         {L"Speed", Text(L"1000000000")}},
        {{L"NetConnectionID", Text(L"Disabled")}, {L"MACAddress", Null()}, {L"Speed", Null()}},
        {{L"NetConnectionID", Text(L"Slow")}, {L"MACAddress", Text(L"AA")}, {L"Speed", Text(L"")}},
    };
    // An empty volume name is a valid value and C: stays, while the null name drops D: although
    // its other fields are readable. The size of E: exceeds the largest uint64_t,
    // 18446744073709551615; it becomes 0 and the row is kept.
    fake.machine.tables[kDisks] = {
        {{L"Name", Text(L"C:")},
         {L"VolumeName", Text(L"")},
         {L"Size", Text(L"500107862016")},
         {L"FileSystem", Text(L"NTFS")}},
        {{L"Name", Text(L"D:")},
         {L"VolumeName", Null()},
         {L"Size", Text(L"1")},
         {L"FileSystem", Text(L"NTFS")}},
        {{L"Name", Text(L"E:")},
         {L"VolumeName", Text(L"Data")},
         {L"Size", Text(L"99999999999999999999999")},
         {L"FileSystem", Text(L"exFAT")}},
    };
    Collect([&](CHardwareInfoCollector& collector) {
        std::vector<uint64_t> memory;
        EXPECT_TRUE(collector.GetPhysicalMemory(memory));
        EXPECT_EQ(memory, (std::vector<uint64_t>{8589934592ull, 8589934592ull, 1024}));

        std::vector<VideoControllerInfo> gpus;
        EXPECT_TRUE(collector.GetVideoControllers(gpus));
        ASSERT_EQ(gpus.size(), 2u);
        EXPECT_EQ(gpus[0].AdapterRAM, 2147483648ull);
        EXPECT_EQ(gpus[1].Name, L"Basic");
        EXPECT_EQ(gpus[1].AdapterRAM, 0u);

        std::vector<NetworkAdapterInfo> adapters;
        EXPECT_TRUE(collector.GetWmiNetworkAdapters(adapters));
        ASSERT_EQ(adapters.size(), 2u);
        EXPECT_EQ(adapters[0].NetConnectionID, L"以太网");
        EXPECT_EQ(adapters[0].Speed, 1000000000ull);
        EXPECT_EQ(adapters[1].NetConnectionID, L"Slow");
        EXPECT_EQ(adapters[1].Speed, 0u);

        std::vector<LogicalDiskInfo> disks;
        EXPECT_TRUE(collector.GetLogicalDisks(disks));
        ASSERT_EQ(disks.size(), 2u);
        EXPECT_EQ(disks[0].Name, L"C:");
        EXPECT_EQ(disks[0].VolumeName, L"");
        EXPECT_EQ(disks[0].Size, 500107862016ull);
        EXPECT_EQ(disks[1].Name, L"E:");
        EXPECT_EQ(disks[1].Size, 0u);  // out of range
    });
    // Lists with nothing to append give false.
    fake.machine.tables[kMemory] = {{{L"Capacity", Null()}}};
    fake.machine.tables[kVideo] = {};
    Collect([&](CHardwareInfoCollector& collector) {
        std::vector<uint64_t> memory;
        EXPECT_FALSE(collector.GetPhysicalMemory(memory));
        std::vector<VideoControllerInfo> gpus;
        EXPECT_FALSE(collector.GetVideoControllers(gpus));
        EXPECT_TRUE(memory.empty());
    });
}

TEST_F(CollectorTest, ElevenFailedConnectsLeaveEveryCollectorFalse) {
    // More failures than Init makes attempts, so no attempt can succeed.
    fake.machine.failConnects = 100;
    fake.machine.tables[kBoard] = {{{L"Manufacturer", Text(L"x")}}};
    // Collect cannot be used here because it asserts that Init succeeds.
    std::thread([&] {
        CHardwareInfoCollector collector;
        EXPECT_FALSE(collector.Init());
        EXPECT_FALSE(collector.IsConnected());
        BaseBoardInfo board;
        ComputerSystemInfo computer;
        BiosInfo bios;
        ProcessorInfo cpu;
        std::vector<uint64_t> memory;
        OperatingSystemInfo os;
        std::vector<VideoControllerInfo> gpus;
        std::vector<NetworkAdapterInfo> adapters;
        std::vector<LogicalDiskInfo> disks;
        // Calling the getters after a failed Init is allowed: each returns false and leaves its
        // argument as it was.
        EXPECT_FALSE(collector.GetBaseBoard(board));
        EXPECT_FALSE(collector.GetComputerSystem(computer));
        EXPECT_FALSE(collector.GetBios(bios));
        EXPECT_FALSE(collector.GetProcessor(cpu));
        EXPECT_FALSE(collector.GetPhysicalMemory(memory));
        EXPECT_FALSE(collector.GetOperatingSystem(os));
        EXPECT_FALSE(collector.GetVideoControllers(gpus));
        EXPECT_FALSE(collector.GetWmiNetworkAdapters(adapters));
        EXPECT_FALSE(collector.GetLogicalDisks(disks));
        EXPECT_TRUE(board.Manufacturer.empty());
    }).join();
    // Counted after the nine getters have run, so all eleven attempts belong to Init and no getter
    // tries to connect again. The empty query list shows that none of them sent anything either.
    EXPECT_EQ(fake.machine.connectAttempts.load(), 11);
    EXPECT_TRUE(fake.machine.queries.empty());
}

// RecordSleep is a plain function without an object to write to, so the pauses go into this
// global. It outlives a test, and whoever uses it must clear it first.
std::vector<DWORD> g_sleeps;
void RecordSleep(DWORD ms) {
    g_sleeps.push_back(ms);
}

TEST_F(CollectorTest, RetriesWithGrowingPausesUntilConnected) {
    SetWmiRetrySleep(&RecordSleep);
    g_sleeps.clear();
    fake.machine.failConnects = 3;
    std::thread([&] {
        CHardwareInfoCollector collector;
        EXPECT_TRUE(collector.Init());
        // A second Init on a connected collector succeeds without connecting again; otherwise the
        // count below would be 5.
        EXPECT_TRUE(collector.Init());
    }).join();
    EXPECT_EQ(fake.machine.connectAttempts.load(), 4);
    // The pause grows by 100 ms with each failure: three failures give 100, 200 and 300, and the
    // fourth attempt succeeds without a pause after it.
    EXPECT_EQ(g_sleeps, (std::vector<DWORD>{100, 200, 300}));
}

}  // namespace
