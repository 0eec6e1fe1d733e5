#pragma once
// Stateless helpers over SetupAPI, the configuration manager, disk I/O
// controls and CPUID: physical network adapters, problem devices, the system
// disk's partition style and the processor's instruction sets. Callers make
// one on the stack.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Share/WinApi.h"

#include <setupapi.h>

struct DeviceInfo {
    int32_t kind = 0;  // 18 network adapter, 34 unknown device
    std::wstring className;
    std::wstring classGuid;  // upper case
    std::wstring instanceId;
    std::vector<std::wstring> hardwareIds;
    std::wstring friendlyName;
    std::wstring description;
    uint32_t status = 0;
    uint32_t problem = 0;
};

struct DeviceProblemInfo {
    std::vector<std::wstring> hardwareIds;
    std::vector<std::wstring> compatibleIds;
    uint32_t status = 0;
    uint32_t problem = 0;
};

class HardwareHelper {
public:
    HardwareHelper() = default;
    ~HardwareHelper() = default;

    // Each returns a Windows error code, 0 for success.
    DWORD GetNetworkAdapters(std::vector<DeviceInfo>& adapters);
    // The next two have no caller in the program: kept as a named interface.
    DWORD GetProblemDevices(std::vector<DeviceProblemInfo>& devices);
    DWORD GetUnknownDevices(std::vector<DeviceInfo>& devices);
    DWORD GetVolumeDiskInfo(const std::wstring& volume, std::wstring& physicalDrive, DWORD& partitionNumber);
    DWORD GetDiskPartitionStyle(const std::wstring& physicalDrive, DWORD& style);
    // No caller in the program: kept as a named interface.
    DWORD GetSystemDiskPartitionStyle(DWORD& style);
    // The 51 instruction-set names with the processor's answers; returns 0.
    int GetCpuInstructionSets(std::map<std::wstring, bool>& sets);

    static std::vector<std::wstring> GetDeviceMultiSzProperty(HDEVINFO list, SP_DEVINFO_DATA* device,
                                                              DWORD property);
    static std::vector<std::wstring> ParseMultiSz(const wchar_t* buffer, size_t sizeInBytes);
    // No caller in the program: kept as a named interface.
    static std::wstring GetDeviceIdFromInstanceId(const std::wstring& instanceId);
    static std::wstring ExpandEnvironment(const std::wstring& text);
};
