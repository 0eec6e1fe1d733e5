// The performance sampler over fed counters, given adapters and the graphics stand-ins.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include "hwinfo/CSystemMonitor.h"
#include "hwinfo/DeviceSource.h"
#include "tests/hwinfo/GpuStandIns.h"

#include <pdhmsg.h>

namespace {

using namespace gpustandins;

// Counters by path; every collection of a query counts.
class FakePdh : public IPdhApi {
public:
    // Installs itself for its own lifetime and puts back whatever was set before. A monitor has to
    // be destroyed before this object, or its queries would be closed through another
    // implementation.
    FakePdh() { previous_ = SetPdhApi(this); }
    ~FakePdh() override { SetPdhApi(previous_); }

    // Handles are plain counts starting at 1, so they are never null and must never be
    // dereferenced.
    PDH_STATUS OpenQuery(PDH_HQUERY* query) override {
        *query = reinterpret_cast<PDH_HQUERY>(static_cast<intptr_t>(++queries_));
        open.insert(*query);
        return ERROR_SUCCESS;
    }
    PDH_STATUS Add(PDH_HQUERY query, const std::wstring& path, PDH_HCOUNTER* counter, bool english) {
        // A path unknown to both maps cannot be added, which is how a test plays a missing
        // counter. A path whose value is nullopt can be added but fails when read.
        if (!values.count(path) && !arrays.count(path))
            return PDH_CSTATUS_NO_OBJECT;
        added.push_back((english ? L"E " : L"L ") + path);
        *counter = reinterpret_cast<PDH_HCOUNTER>(static_cast<intptr_t>(counters_.size() + 1));
        // The handle is the position in this list plus one: the first counter gets handle 1 and
        // sits at index 0. Nothing may be removed from the list, or later handles would point at
        // the wrong path.
        counters_.push_back(path);
        queryOf_[path] = query;
        return ERROR_SUCCESS;
    }
    PDH_STATUS AddCounter(PDH_HQUERY query, const std::wstring& path, PDH_HCOUNTER* counter) override {
        return Add(query, path, counter, false);
    }
    PDH_STATUS AddEnglishCounter(PDH_HQUERY query, const std::wstring& path, PDH_HCOUNTER* counter) override {
        return Add(query, path, counter, true);
    }
    PDH_STATUS EnumObjectItems(const std::wstring& object, DWORD detail,
                               std::vector<std::wstring>& names) override {
        // An empty instance list fails the call and does not return an empty success, so clearing
        // the list plays a system without network interfaces.
        if (object != L"Network Interface" || detail != PERF_DETAIL_WIZARD || instances.empty())
            return PDH_CSTATUS_NO_INSTANCE;
        names = instances;
        return ERROR_SUCCESS;
    }
    PDH_STATUS CollectQueryData(PDH_HQUERY query) override {
        // Counted per query, so counters sharing one query report the same number.
        ++collects[query];
        return ERROR_SUCCESS;
    }
    PDH_STATUS GetDoubleValue(PDH_HCOUNTER counter, double& value) override {
        auto it = values.find(Path(counter));
        // Values are looked up at each read and not when the counter is added, so a test can
        // change or blank them between two snapshots.
        if (it == values.end() || !it->second)
            return PDH_INVALID_DATA;
        value = *it->second;
        return ERROR_SUCCESS;
    }
    PDH_STATUS GetLargeValue(PDH_HCOUNTER counter, LONGLONG& value) override {
        // Starts at 0 so that a failed read still hands back a defined value next to its error
        // status.
        double d = 0;
        PDH_STATUS status = GetDoubleValue(counter, d);
        value = static_cast<LONGLONG>(d);
        return status;
    }
    PDH_STATUS GetDoubleArray(PDH_HCOUNTER counter, std::vector<PdhArrayValue>& out) override {
        auto it = arrays.find(Path(counter));
        if (it == arrays.end())
            return PDH_INVALID_DATA;
        out = it->second;
        return ERROR_SUCCESS;
    }
    PDH_STATUS CloseQuery(PDH_HQUERY query) override {
        open.erase(query);
        return ERROR_SUCCESS;
    }

    // A path that was never added maps to a null handle, whose count is 0.
    int CollectsOf(const std::wstring& path) { return collects[queryOf_[path]]; }

    std::map<std::wstring, std::optional<double>> values;
    std::map<std::wstring, std::vector<PdhArrayValue>> arrays;
    std::vector<std::wstring> instances;
    std::vector<std::wstring> added;
    std::set<PDH_HQUERY> open;
    std::map<PDH_HQUERY, int> collects;

private:
    // The inverse of the handle made in Add. A handle that was not given out makes at() throw.
    std::wstring Path(PDH_HCOUNTER counter) { return counters_.at(reinterpret_cast<intptr_t>(counter) - 1); }
    IPdhApi* previous_ = nullptr;
    int queries_ = 0;
    std::vector<std::wstring> counters_;
    std::map<std::wstring, PDH_HQUERY> queryOf_;
};

class FakeNetDevices : public IHwDeviceSource {
public:
    FakeNetDevices() { previous_ = SetHwDeviceSource(this); }
    ~FakeNetDevices() override { SetHwDeviceSource(previous_); }
    // The class and flags are ignored, so every request gets the whole list.
    DWORD ListDevices(const GUID*, DWORD, std::vector<HwDeviceRecord>& devices) override {
        devices = list;
        return 0;
    }
    void Add(const std::wstring& hardwareId, const std::wstring& friendly) {
        HwDeviceRecord d;
        // Marks the hardware ids as read successfully, to go with the single id stored below.
        d.hardwareIdState = HwDeviceRecord::MultiSz::Read;
        d.hardwareIds = {hardwareId};
        d.friendlyName = friendly;
        list.push_back(d);
    }
    std::vector<HwDeviceRecord> list;

private:
    IHwDeviceSource* previous_ = nullptr;
};

const std::wstring kCpu = L"\\Processor(_Total)\\% Processor Time";
const std::wstring kRead = L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec";
const std::wstring kWrite = L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec";
const std::wstring kGpu = L"\\GPU Engine(*)\\Utilization Percentage";

std::wstring Received(const std::wstring& name) {
    return L"\\Network Interface(" + name + L")\\Bytes Received/sec";
}
std::wstring Sent(const std::wstring& name) {
    return L"\\Network Interface(" + name + L")\\Bytes Sent/sec";
}

// The fakes are members and the monitors are locals of the test bodies, so the fakes are in place
// before a monitor exists and remain until after it is gone.
class SystemMonitorTest : public ::testing::Test {
protected:
    SystemMonitorTest() {
        pdh.values[kCpu] = 12.5;
        pdh.values[kRead] = 4096;
        pdh.values[kWrite] = 8192;
        // The performance counters list names with square brackets where the device's friendly
        // name has parentheses. The Intel adapter is only found if the monitor allows for that
        // difference.
        pdh.instances = {L"Intel[R] Ethernet Connection I219-V", L"Hyper-V Virtual Ethernet Adapter",
                         L"Realtek USB GbE Family Controller"};
        for (const auto& name : pdh.instances) {
            // Each interface receives 1000, so the two kept adapters add up to 2000. Letting the
            // virtual one through would show as 3000.
            pdh.values[Received(name)] = 1000;
            pdh.values[Sent(name)] = 10;
        }
        pdh.values[Sent(L"Realtek USB GbE Family Controller")] =
            std::nullopt;  // an unreadable counter adds 0
        devices.Add(L"PCI\\VEN_8086&DEV_15B8", L"Intel(R) Ethernet Connection I219-V");
        // The only adapter whose id starts with ROOT and not with a bus such as PCI or USB. The
        // monitor is expected to leave it out.
        devices.Add(L"ROOT\\VMS_MP", L"Hyper-V Virtual Ethernet Adapter");
        devices.Add(L"USB\\VID_0BDA&PID_8153", L"Realtek USB GbE Family Controller");
        pdh.arrays[kGpu] = {{L"a", PDH_CSTATUS_VALID_DATA, 80},
                            {L"b", PDH_CSTATUS_VALID_DATA, 50},
                            {L"c", PDH_CSTATUS_INVALID_DATA, 30}};
    }
    FakePdh pdh;
    FakeNetDevices devices;
};

TEST_F(SystemMonitorTest, SnapshotOverFedCounters) {
    {
        // The inner scope ends the monitor's life before the check that no query is still open.
        CSystemMonitor monitor;
        SystemSnapshot before;
        monitor.GetSnapshot(before);
        EXPECT_EQ(before.cpuUsage, 0);
        EXPECT_EQ(before.memoryTotal, 0u);  // nothing until initialised

        ASSERT_TRUE(monitor.Initialize());
        EXPECT_EQ(monitor.NetworkInterfaces(),
                  (std::vector<std::wstring>{L"Intel[R] Ethernet Connection I219-V",
                                             L"Realtek USB GbE Family Controller"}));
        // Initialize collected every query once: the first snapshot's rates run from there.
        EXPECT_EQ(pdh.CollectsOf(kCpu), 1);
        EXPECT_EQ(pdh.CollectsOf(kRead), 1);
        EXPECT_EQ(pdh.CollectsOf(Received(L"Intel[R] Ethernet Connection I219-V")), 1);
        EXPECT_EQ(pdh.CollectsOf(kGpu), 1);
        // Network counters go in by their listed names, the rest in English.
        EXPECT_NE(std::find(pdh.added.begin(), pdh.added.end(),
                            L"L " + Received(L"Intel[R] Ethernet Connection I219-V")),
                  pdh.added.end());
        EXPECT_NE(std::find(pdh.added.begin(), pdh.added.end(), L"E " + kCpu), pdh.added.end());

        SystemSnapshot s;
        monitor.GetSnapshot(s);
        EXPECT_EQ(pdh.CollectsOf(kCpu), 2);
        EXPECT_EQ(s.cpuUsage, 12.5);
        EXPECT_EQ(s.diskReadRate, 4096);
        EXPECT_EQ(s.diskWriteRate, 8192);
        EXPECT_EQ(s.netReceiveRate, 2000);  // the Intel and the USB adapter, not the virtual one
        EXPECT_EQ(s.netSendRate, 10);
        EXPECT_EQ(s.gpuUsage, 100);      // 130 clamped
        EXPECT_EQ(s.gpuTemperature, 0);  // no vendor library
        EXPECT_GT(s.memoryTotal, 0u);
        EXPECT_LE(s.memoryUsed, s.memoryTotal);
        EXPECT_NEAR(s.memoryPercent, 100.0 * s.memoryUsed / s.memoryTotal, 1e-9);

        // Failed reads zero their figures; the speed keeps its last value.
        double ghz = s.cpuGHz;
        pdh.values[kCpu] = std::nullopt;
        pdh.values[kWrite] = std::nullopt;
        // The counter has already been added, so this makes its read fail rather than its setup.
        // With no vendor library to fall back on, the usage becomes 0.
        pdh.arrays.erase(kGpu);
        monitor.GetSnapshot(s);
        EXPECT_EQ(s.cpuUsage, 0);
        EXPECT_EQ(s.cpuGHz, ghz);
        // The read counter still holds 4096 here. Both disk rates fall to 0 together when either
        // of the two cannot be read.
        EXPECT_EQ(s.diskReadRate, 0);
        EXPECT_EQ(s.diskWriteRate, 0);
        EXPECT_EQ(s.gpuUsage, 0);
    }
    EXPECT_TRUE(pdh.open.empty());  // every query closed
}

TEST_F(SystemMonitorTest, NoNetworkInterfaceObjectFailsInitialize) {
    pdh.instances.clear();
    {
        CSystemMonitor monitor;
        EXPECT_FALSE(monitor.Initialize());
        SystemSnapshot s;
        monitor.GetSnapshot(s);
        // A snapshot after a failed Initialize is still allowed and leaves the figures at zero.
        EXPECT_EQ(s.cpuUsage, 0);
        EXPECT_EQ(s.memoryTotal, 0u);
    }
    // Queries opened before the failure must be closed as well.
    EXPECT_TRUE(pdh.open.empty());
}

TEST_F(SystemMonitorTest, NoDiskCounterFailsInitialize) {
    // The path is erased and not set to nullopt, because only an unknown path makes the adding
    // itself fail.
    pdh.values.erase(kRead);
    CSystemMonitor monitor;
    EXPECT_FALSE(monitor.Initialize());
}

class SystemMonitorGpuTest : public SystemMonitorTest {
protected:
    // NVIDIA's folder under the program folder the system names.
    const std::filesystem::path nvsmi = KnownFolder(FOLDERID_ProgramFiles) / L"NVIDIA Corporation\\NVSMI";
    ScopedEnv nvmlTemperature{L"VELMORA_NVML_TEMPERATURE", L"55"};
    ScopedEnv adlAdapters{L"VELMORA_ADL_ADAPTERS", L"1002,x,1,71000,-,33,-,-,-"};
};

TEST_F(SystemMonitorGpuTest, AdlTemperatureOverNvml) {
    // Declared before the monitor, so the placed libraries are destroyed after it.
    Placed nvml(Built(L"nvml-full", L"nvml.dll"), nvsmi / L"nvml.dll");
    Placed adl(Built(L"adl-full", L"atiadlxx.dll"), SystemFolder() / L"atiadlxx.dll");
    CSystemMonitor monitor;
    ASSERT_TRUE(monitor.Initialize());
    SystemSnapshot s;
    monitor.GetSnapshot(s);
    // 71000 in the adapter variable comes out as 71.0 degrees. NVML would have given 55, so the
    // figure shows which library won.
    EXPECT_EQ(s.gpuTemperature, 71.0);
    EXPECT_EQ(s.gpuUsage, 100);  // the counter works, so ADL's activity is not used
}

TEST_F(SystemMonitorGpuTest, AdlActivityWithoutTheGraphicsCounter) {
    // With no array entry the graphics counter cannot even be added. Initialize must still
    // succeed, unlike with a missing disk counter, and the usage then comes from ADL's 33.
    pdh.arrays.clear();
    Placed adl(Built(L"adl-full", L"atiadlxx.dll"), SystemFolder() / L"atiadlxx.dll");
    CSystemMonitor monitor;
    ASSERT_TRUE(monitor.Initialize());
    SystemSnapshot s;
    monitor.GetSnapshot(s);
    EXPECT_EQ(s.gpuTemperature, 71.0);
    EXPECT_EQ(s.gpuUsage, 33);
}

TEST_F(SystemMonitorGpuTest, NvmlAloneGivesTheTemperature) {
    Placed nvml(Built(L"nvml-full", L"nvml.dll"), nvsmi / L"nvml.dll");
    CSystemMonitor monitor;
    ASSERT_TRUE(monitor.Initialize());
    SystemSnapshot s;
    monitor.GetSnapshot(s);
    EXPECT_EQ(s.gpuTemperature, 55.0);
    // Changed while the monitor is running, so the same monitor gives 55 first and then 0. The
    // last good temperature is not kept, unlike the processor speed.
    SetEnvironmentVariableW(L"VELMORA_NVML_TEMPERATURE", L"-1");  // the next reading fails
    monitor.GetSnapshot(s);
    EXPECT_EQ(s.gpuTemperature, 0);
}

}  // namespace
