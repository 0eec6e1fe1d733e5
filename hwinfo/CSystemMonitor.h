#pragma once
// The dashboard's live figures: processor load and speed, memory, disk and
// network rates, graphics load and temperature. Rate counters report the rate
// between two successive collections, so figures cover the caller's refresh
// period. One owner thread at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "hwinfo/AdlGpuReader.h"
#include "hwinfo/NvmlGpuReader.h"
#include "hwinfo/PdhApi.h"

struct SystemSnapshot {
    double cpuUsage = 0;
    double cpuGHz = 0;
    uint64_t memoryTotal = 0;
    uint64_t memoryUsed = 0;
    double memoryPercent = 0;
    double diskReadRate = 0;
    double diskWriteRate = 0;
    double netReceiveRate = 0;
    double netSendRate = 0;
    double gpuUsage = 0;
    double gpuTemperature = 0;
};

class CSystemMonitor {
public:
    CSystemMonitor() = default;
    CSystemMonitor(const CSystemMonitor&) = delete;
    CSystemMonitor& operator=(const CSystemMonitor&) = delete;
    ~CSystemMonitor();

    bool Initialize();
    void GetSnapshot(SystemSnapshot& snapshot);

    // Friendly names of the present PCI and USB network adapters, with
    // "(" and ")" written as "[" and "]" as counter instance names have them.
    static std::vector<std::wstring> GetAdapterFriendlyNames();
    // The counter instances chosen at initialisation (as listed).
    const std::vector<std::wstring>& NetworkInterfaces() const { return netInterfaces_; }

private:
    void UpdateCpu();
    void UpdateMemory();
    void UpdateDisk();
    void UpdateNetwork();
    void UpdateGpu();

    bool initialised_ = false;
    NvmlGpuReader nvml_;
    AdlGpuReader adl_;
    PDH_HQUERY cpuQuery_ = nullptr;
    PDH_HCOUNTER cpuCounter_ = nullptr;
    PDH_HQUERY diskQuery_ = nullptr;
    PDH_HCOUNTER diskReadCounter_ = nullptr;
    PDH_HCOUNTER diskWriteCounter_ = nullptr;
    PDH_HQUERY netQuery_ = nullptr;
    std::vector<PDH_HCOUNTER> netReceiveCounters_;
    std::vector<PDH_HCOUNTER> netSendCounters_;
    std::vector<std::wstring> netInterfaces_;
    PDH_HQUERY gpuQuery_ = nullptr;
    PDH_HCOUNTER gpuCounter_ = nullptr;
    bool gpuCounterWorks_ = false;
    SystemSnapshot current_;
};
