/*
 * Gathers the figures of a SystemSnapshot from PDH counters, Win32 calls, the registry and two
 * graphics readers. Initialize opens one query each for processor, disk, network and graphics,
 * adds the counters and takes a first collection, which the rate counters need as a starting
 * point. After that, GetSnapshot runs the Update methods, which write into current_, and copies
 * the result out. Until Initialize has succeeded, GetSnapshot hands out current_ without
 * refreshing it.
 */
#include "hwinfo/CSystemMonitor.h"

#include <algorithm>

#include "Share/StringUtil.h"
#include "hwinfo/DeviceSource.h"

#include <setupapi.h>

#include <pdhmsg.h>

namespace {

// GetAdapterFriendlyNames and Initialize both pass names through here, so the two sides of the
// comparison have one spelling: "Adapter (2)" becomes "Adapter [2]".
std::wstring Bracketed(std::wstring name) {
    ReplaceAll(name, L"(", L"[");
    ReplaceAll(name, L")", L"]");
    return name;
}

}  // namespace

CSystemMonitor::~CSystemMonitor() {
    IPdhApi& pdh = PdhApi();
    // Closing a PDH query also frees the counters added to it, so the counter handles need no
    // release of their own. A null handle stands for a query that was not opened or that
    // Initialize has already closed.
    for (PDH_HQUERY query : {cpuQuery_, diskQuery_, netQuery_, gpuQuery_}) {
        if (query)
            pdh.CloseQuery(query);
    }
}

std::vector<std::wstring> CSystemMonitor::GetAdapterFriendlyNames() {
    std::vector<std::wstring> names;
    std::vector<HwDeviceRecord> devices;
    // When the list cannot be made the result is empty, and Initialize then selects no interfaces.
    if (HwDeviceSource().ListDevices(&kNetClassGuid, DIGCF_PRESENT, devices) != 0)
        return names;
    for (const HwDeviceRecord& device : devices) {
        if (device.hardwareIdState != HwDeviceRecord::MultiSz::Read || device.hardwareIds.empty())
            continue;
        const std::wstring& id = device.hardwareIds.front();
        // Only the first hardware id decides the bus. An id shorter than four characters compares
        // unequal instead of throwing, and adapters with another prefix are left out.
        if (id.compare(0, 4, L"PCI\\") != 0 && id.compare(0, 4, L"USB\\") != 0)
            continue;
        if (!device.friendlyName)
            continue;
        names.push_back(Bracketed(*device.friendlyName));
    }
    return names;
}

// False means that a processor, disk or network step failed. Queries opened up to then stay in
// their members for the destructor to close, and initialised_ stays false.
bool CSystemMonitor::Initialize() {
    IPdhApi& pdh = PdhApi();
    if (pdh.OpenQuery(&cpuQuery_) != ERROR_SUCCESS) {
        cpuQuery_ = nullptr;
        return false;
    }
    if (pdh.AddEnglishCounter(cpuQuery_, L"\\Processor(_Total)\\% Processor Time", &cpuCounter_) !=
        ERROR_SUCCESS)
        return false;
    // A load percentage is worked out between two samples. This is the first one; UpdateCpu takes
    // the next.
    pdh.CollectQueryData(cpuQuery_);

    if (pdh.OpenQuery(&diskQuery_) != ERROR_SUCCESS) {
        diskQuery_ = nullptr;
        return false;
    }
    if (pdh.AddEnglishCounter(diskQuery_, L"\\PhysicalDisk(_Total)\\Disk Read Bytes/sec",
                              &diskReadCounter_) != ERROR_SUCCESS ||
        pdh.AddEnglishCounter(diskQuery_, L"\\PhysicalDisk(_Total)\\Disk Write Bytes/sec",
                              &diskWriteCounter_) != ERROR_SUCCESS)
        return false;
    pdh.CollectQueryData(diskQuery_);

    if (pdh.OpenQuery(&netQuery_) != ERROR_SUCCESS) {
        netQuery_ = nullptr;
        return false;
    }
    std::vector<std::wstring> instances;
    PDH_STATUS status = pdh.EnumObjectItems(L"Network Interface", PERF_DETAIL_WIZARD, instances);
    // A failed enumeration that still returned names does not end initialisation. It skips the
    // block below, the counter lists stay empty and both network rates come out as 0.
    if (status != ERROR_SUCCESS && instances.empty())
        return false;
    if (status == ERROR_SUCCESS) {
        std::vector<std::wstring> friendly = GetAdapterFriendlyNames();
        for (const std::wstring& instance : instances) {
            if (std::find(friendly.begin(), friendly.end(), Bracketed(instance)) == friendly.end())
                continue;
            // The instance is recorded before its counters are added, so NetworkInterfaces() lists
            // it even if one of them is refused. The counter path needs the instance name as PDH
            // listed it, not the bracketed form.
            netInterfaces_.push_back(instance);
            PDH_HCOUNTER counter = nullptr;
            if (pdh.AddCounter(netQuery_, L"\\Network Interface(" + instance + L")\\Bytes Received/sec",
                               &counter) == ERROR_SUCCESS)
                netReceiveCounters_.push_back(counter);
            if (pdh.AddCounter(netQuery_, L"\\Network Interface(" + instance + L")\\Bytes Sent/sec",
                               &counter) == ERROR_SUCCESS)
                netSendCounters_.push_back(counter);
        }
        pdh.CollectQueryData(netQuery_);
    }

    // The graphics counter is optional: its failure does not fail Initialize. gpuCounterWorks_
    // then tells UpdateGpu to look elsewhere for the load.
    if (pdh.OpenQuery(&gpuQuery_) == ERROR_SUCCESS) {
        gpuCounterWorks_ = pdh.AddEnglishCounter(gpuQuery_, L"\\GPU Engine(*)\\Utilization Percentage",
                                                 &gpuCounter_) == ERROR_SUCCESS &&
                           pdh.CollectQueryData(gpuQuery_) == ERROR_SUCCESS;
        if (!gpuCounterWorks_) {
            // The handle is cleared after closing so that the destructor does not close it a
            // second time.
            pdh.CloseQuery(gpuQuery_);
            gpuQuery_ = nullptr;
            gpuCounter_ = nullptr;
        }
    } else {
        gpuQuery_ = nullptr;
    }

    UpdateMemory();
    nvml_.Update();
    adl_.Update();
    initialised_ = true;
    return true;
}

// A source that fails during a refresh sets its own figures to 0, except that cpuGHz keeps the
// last value read.
void CSystemMonitor::GetSnapshot(SystemSnapshot& snapshot) {
    if (initialised_) {
        UpdateCpu();
        UpdateMemory();
        UpdateDisk();
        UpdateNetwork();
        UpdateGpu();
    }
    snapshot = current_;
}

void CSystemMonitor::UpdateCpu() {
    IPdhApi& pdh = PdhApi();
    double value = 0;
    if (pdh.CollectQueryData(cpuQuery_) != ERROR_SUCCESS ||
        pdh.GetDoubleValue(cpuCounter_, value) != ERROR_SUCCESS) {
        current_.cpuUsage = 0;
        return;
    }
    current_.cpuUsage = value;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", 0, KEY_READ,
                      &key) != ERROR_SUCCESS)
        return;
    // The size and type checks let only a REG_DWORD through. A value of 3600 is stored as 3.6.
    DWORD mhz = 0, size = sizeof(mhz), type = 0;
    if (RegQueryValueExW(key, L"~MHz", nullptr, &type, reinterpret_cast<BYTE*>(&mhz), &size) ==
            ERROR_SUCCESS &&
        type == REG_DWORD)
        current_.cpuGHz = mhz / 1000.0;
    RegCloseKey(key);
}

void CSystemMonitor::UpdateMemory() {
    MEMORYSTATUSEX status{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
    status.dwLength = sizeof(status);
    if (!GlobalMemoryStatusEx(&status)) {
        current_.memoryTotal = 0;
        current_.memoryUsed = 0;
        current_.memoryPercent = 0;
        return;
    }
    current_.memoryTotal = status.ullTotalPhys;
    current_.memoryUsed = status.ullTotalPhys - status.ullAvailPhys;
    // With 16 GB in total and 4 GB available, 12 GB are used, which gives 75. The test for zero
    // avoids a division by zero.
    current_.memoryPercent =
        status.ullTotalPhys ? static_cast<double>(current_.memoryUsed) / status.ullTotalPhys * 100.0 : 0;
}

void CSystemMonitor::UpdateDisk() {
    IPdhApi& pdh = PdhApi();
    // The collection's own result is not looked at; the two reads below decide. If either fails,
    // both rates become 0, so a snapshot does not mix one fresh rate with a stale one.
    pdh.CollectQueryData(diskQuery_);
    LONGLONG read = 0, write = 0;
    if (pdh.GetLargeValue(diskReadCounter_, read) != ERROR_SUCCESS ||
        pdh.GetLargeValue(diskWriteCounter_, write) != ERROR_SUCCESS) {
        current_.diskReadRate = 0;
        current_.diskWriteRate = 0;
        return;
    }
    current_.diskReadRate = static_cast<double>(read);
    current_.diskWriteRate = static_cast<double>(write);
}

void CSystemMonitor::UpdateNetwork() {
    IPdhApi& pdh = PdhApi();
    pdh.CollectQueryData(netQuery_);
    LONGLONG received = 0, sent = 0;
    // The rates are sums over the chosen adapters: 300 and 500 bytes per second give 800. A
    // counter that cannot be read adds nothing and does not spoil the others.
    for (PDH_HCOUNTER counter : netReceiveCounters_) {
        LONGLONG value = 0;
        if (pdh.GetLargeValue(counter, value) == ERROR_SUCCESS)
            received += value;
    }
    for (PDH_HCOUNTER counter : netSendCounters_) {
        LONGLONG value = 0;
        if (pdh.GetLargeValue(counter, value) == ERROR_SUCCESS)
            sent += value;
    }
    current_.netReceiveRate = static_cast<double>(received);
    current_.netSendRate = static_cast<double>(sent);
}

// The load comes from PDH when its counter works, otherwise from adl_. The temperature comes from
// the readers, and adl_ runs second, so its reading replaces that of nvml_ when both succeed.
void CSystemMonitor::UpdateGpu() {
    IPdhApi& pdh = PdhApi();
    if (gpuCounterWorks_) {
        std::vector<PdhArrayValue> values;
        if (pdh.CollectQueryData(gpuQuery_) == ERROR_SUCCESS &&
            pdh.GetDoubleArray(gpuCounter_, values) == ERROR_SUCCESS) {
            double sum = 0;
            for (const PdhArrayValue& v : values) {
                // The wildcard counter gives one value per engine instance, each with its own
                // status, so entries without valid data are passed over singly.
                if (v.status == PDH_CSTATUS_VALID_DATA)
                    sum += v.value;
            }
            // Engines work side by side and their sum can pass 100: 70 and 45 make 115, which is
            // reported as 100.
            current_.gpuUsage = std::clamp(sum, 0.0, 100.0);
        } else {
            current_.gpuUsage = 0;
        }
    }
    bool nvmlGaveTemperature = false;
    if (nvml_.IsReady()) {
        if (nvml_.Update()) {
            current_.gpuTemperature = nvml_.Temperature();
            nvmlGaveTemperature = true;
        } else {
            current_.gpuTemperature = 0;
        }
    }
    if (adl_.IsReady()) {
        if (adl_.Update()) {
            current_.gpuTemperature = adl_.Temperature();
            if (!gpuCounterWorks_)
                current_.gpuUsage = adl_.Activity();
        } else {
            // A failed adl_ update must not wipe out the temperature nvml_ has just delivered in
            // this same pass.
            if (!nvmlGaveTemperature)
                current_.gpuTemperature = 0;
            if (!gpuCounterWorks_)
                current_.gpuUsage = 0;
        }
    }
    if (!gpuCounterWorks_ && !nvml_.IsReady() && !adl_.IsReady()) {
        current_.gpuUsage = 0;
        current_.gpuTemperature = 0;
    }
}
