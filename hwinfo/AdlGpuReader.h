#pragma once
// Graphics temperature and activity through AMD's ADL (atiadlxx.dll), loaded
// at run time when it is installed. The structures are those of AMD's
// published ADL SDK.
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace adl {

struct AdapterInfo {
    int iSize;
    int iAdapterIndex;
    char strUDID[256];
    int iBusNumber;
    int iDeviceNumber;
    int iFunctionNumber;
    int iVendorID;
    char strAdapterName[256];
    char strDisplayName[256];
    int iPresent;
    int iExist;
    char strDriverPath[256];
    char strDriverPathExt[256];
    char strPNPString[256];
    int iOSDisplayIndex;
};
static_assert(sizeof(AdapterInfo) == 1572);

struct PMActivity {
    int iSize;
    int iEngineClock;
    int iMemoryClock;
    int iVddc;
    int iActivityPercent;
    int iCurrentPerformanceLevel;
    int iCurrentBusSpeed;
    int iCurrentBusLanes;
    int iMaximumBusLanes;
    int iReserved;
};
static_assert(sizeof(PMActivity) == 40);

struct ODNPerformanceStatus {
    int iCoreClock;
    int iMemoryClock;
    int iDCEFClock;
    int iGFXClock;
    int iUVDClock;
    int iVCEClock;
    int iGPUActivityPercent;
    int iCurrentCorePerformanceLevel;
    int iCurrentMemoryPerformanceLevel;
    int iCurrentDCEFPerformanceLevel;
    int iCurrentGFXPerformanceLevel;
    int iUVDPerformanceLevel;
    int iVCEPerformanceLevel;
    int iCurrentBusSpeed;
    int iCurrentBusLanes;
    int iMaximumBusLanes;
    int iVDDC;
    int iVDDCI;
};
static_assert(sizeof(ODNPerformanceStatus) == 72);

struct Temperature {
    int iSize;
    int iTemperature;  // millidegrees Celsius
};

struct SingleSensorData {
    int supported;
    int value;
};
struct PMLogDataOutput {
    int size;
    SingleSensorData sensors[256];
};
static_assert(sizeof(PMLogDataOutput) == 2052);

constexpr int kSensorTemperatureEdge = 8;
constexpr int kSensorActivityGfx = 19;

using Context = void*;
using MallocCallback = void*(__stdcall*)(int);
using MainControlCreateFn = int(__stdcall*)(MallocCallback, int, Context*);
using MainControlDestroyFn = int(__stdcall*)(Context);
using NumberOfAdaptersGetFn = int(__stdcall*)(Context, int*);
using AdapterInfoGetFn = int(__stdcall*)(Context, AdapterInfo*, int);
using AdapterActiveGetFn = int(__stdcall*)(Context, int, int*);
using OverdriveNTemperatureGetFn = int(__stdcall*)(Context, int, int, int*);
using Overdrive5TemperatureGetFn = int(__stdcall*)(Context, int, int, Temperature*);
using Overdrive5CurrentActivityGetFn = int(__stdcall*)(Context, int, PMActivity*);
using OverdriveNPerformanceStatusGetFn = int(__stdcall*)(Context, int, ODNPerformanceStatus*);
using NewQueryPMLogDataGetFn = int(__stdcall*)(Context, int, PMLogDataOutput*);

}  // namespace adl

// The vendor number in an ADL UDID: the four characters after "PCI_VEN_" read
// in hexadecimal (AMD's 1002 reads as 4098), else the third of five leading
// colon-separated decimal numbers; 0 when neither is there.
int VendorIdFromUdid(const std::string& udid);

class AdlGpuReader {
public:
    AdlGpuReader() = default;
    AdlGpuReader(const AdlGpuReader&) = delete;
    AdlGpuReader& operator=(const AdlGpuReader&) = delete;
    ~AdlGpuReader();

    // Loads atiadlxx.dll by its full path from the system folder (never by
    // bare name) and makes the ADL context; returns ready.
    bool Load();
    // Reads activity and temperature of the first AMD adapter that gives them;
    // true only when both were found.
    bool Update();

    bool IsReady() const { return ready_; }
    double Temperature() const { return temperature_; }
    double Activity() const { return activity_; }

private:
    // What one update has found so far.
    struct Reading {
        bool haveTemperature = false, haveActivity = false;
        double temperature = 0, activity = 0;
    };

    void Unload();
    // The adapters' records; `scan` false when ADL could not fill them. False
    // when there is no adapter.
    bool ListAdapters(std::vector<adl::AdapterInfo>* adapters, bool* scan);
    // Each reads what is still missing, through the interfaces in turn.
    void ReadActivity(int index, Reading* r);
    void ReadTemperature(int index, Reading* r);
    void ReadPmLog(int index, Reading* r);

    HMODULE module_ = nullptr;
    bool ready_ = false;
    adl::Context context_ = nullptr;
    double temperature_ = 0;
    double activity_ = 0;
    adl::MainControlCreateFn create_ = nullptr;
    adl::MainControlDestroyFn destroy_ = nullptr;
    adl::NumberOfAdaptersGetFn numberOfAdapters_ = nullptr;
    adl::AdapterInfoGetFn adapterInfo_ = nullptr;
    adl::AdapterActiveGetFn adapterActive_ = nullptr;
    adl::OverdriveNTemperatureGetFn odnTemperature_ = nullptr;
    adl::Overdrive5TemperatureGetFn od5Temperature_ = nullptr;
    adl::Overdrive5CurrentActivityGetFn od5Activity_ = nullptr;
    adl::OverdriveNPerformanceStatusGetFn odnPerformance_ = nullptr;
    adl::NewQueryPMLogDataGetFn pmLog_ = nullptr;
};
