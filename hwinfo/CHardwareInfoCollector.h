#pragma once
// The machine facts the hardware dialog shows, each read by one fixed WQL
// query on ROOT\CIMV2. A collector connects once (with retries in Init) and
// then fills the caller's records; every collector returns false, touching
// nothing, until Init has succeeded.
#include <cstdint>
#include <string>
#include <vector>

#include "hwinfo/CWmiQuery.h"

struct BaseBoardInfo {
    std::wstring Manufacturer;
    std::wstring Product;
};

struct ComputerSystemInfo {
    std::wstring Manufacturer;
    std::wstring Model;
    std::wstring Chassis;  // "笔记本", "台式电脑" or empty
};

struct BiosInfo {
    std::wstring Version;
    std::wstring ReleaseDate;  // "yyyy-mm-dd HH:MM:SS"
};

struct ProcessorInfo {
    std::wstring Name;
    uint32_t MaxClockSpeed = 0;  // MHz
    uint32_t NumberOfCores = 0;
};

struct OperatingSystemInfo {
    std::wstring Caption;
    std::wstring BuildNumber;
    std::wstring OSArchitecture;
};

struct VideoControllerInfo {
    std::wstring Name;
    uint64_t AdapterRAM = 0;  // bytes
};

struct NetworkAdapterInfo {
    std::wstring NetConnectionID;
    std::wstring MACAddress;
    uint64_t Speed = 0;  // bits per second
};

struct LogicalDiskInfo {
    std::wstring Name;
    std::wstring VolumeName;
    uint64_t Size = 0;
    std::wstring FileSystem;
};

// A CIM date (yyyymmddHHMMSS.ffffff+zzz) as "yyyy-mm-dd HH:MM:SS"; empty when
// the text has 13 characters or fewer or its fields hold no digits.
std::wstring FormatWmiDateTime(const std::wstring& cimDate);

// Pauses between connection attempts; tests replace it (null restores Sleep).
using WmiRetrySleep = void (*)(DWORD milliseconds);
WmiRetrySleep SetWmiRetrySleep(WmiRetrySleep sleep);
// Connects the query, making up to 11 attempts with pauses of 100, 200, ...
// 1000 ms through the installed sleep; whether it is connected.
bool ConnectWmiWithRetries(CWmiQuery& query);

class CHardwareInfoCollector : public CWmiQuery {
public:
    // Connects, making up to 11 attempts with pauses of 100, 200, ... 1000 ms.
    bool Init();

    bool GetBaseBoard(BaseBoardInfo& info);
    bool GetComputerSystem(ComputerSystemInfo& info);
    bool GetBios(BiosInfo& info);
    bool GetProcessor(ProcessorInfo& info);
    bool GetPhysicalMemory(std::vector<uint64_t>& capacities);
    bool GetOperatingSystem(OperatingSystemInfo& info);
    bool GetVideoControllers(std::vector<VideoControllerInfo>& controllers);
    bool GetWmiNetworkAdapters(std::vector<NetworkAdapterInfo>& adapters);
    bool GetLogicalDisks(std::vector<LogicalDiskInfo>& disks);

private:
    bool ready_ = false;
};
