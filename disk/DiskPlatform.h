#pragma once
// The few ways the disk engine reaches the machine. Everything the engine
// asks of disks, volumes, the device tree, BitLocker and the Virtual Disk
// Service goes through these interfaces, so that the same routines run on a
// real PC (the Win32 implementations, installed by default) and on disk-image
// files standing in for removable and fixed disks (installed by test programs
// and the demo build). The engine itself never asks which one it talks to.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "diskbase/DiskIo.h"

#include <setupapi.h>

namespace disk {

// Device I/O and the clock of the retry loops live in the lowest disk
// library, where the boot-record library reaches them too.
using diskbase::Clock;
using diskbase::DeviceHandle;
using diskbase::Devices;
using diskbase::IDeviceIo;
using diskbase::IDiskClock;

// The volume namespace: volume names, DOS devices, drive letters, mount
// points, labels and free space.
class IVolumeNamespace {
public:
    virtual ~IVolumeNamespace() = default;
    virtual HANDLE FindFirstVolumeA(char* name, DWORD size) = 0;
    virtual BOOL FindNextVolumeA(HANDLE find, char* name, DWORD size) = 0;
    virtual BOOL FindVolumeClose(HANDLE find) = 0;
    virtual DWORD QueryDosDeviceA(const char* device, char* target, DWORD size) = 0;
    virtual BOOL DefineDosDeviceA(DWORD flags, const char* device, const char* target) = 0;
    virtual DWORD GetLogicalDrives() = 0;
    virtual DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) = 0;
    virtual UINT GetDriveTypeA(const char* root) = 0;
    virtual BOOL SetVolumeMountPointA(const char* root, const char* volume) = 0;
    virtual BOOL DeleteVolumeMountPointA(const char* root) = 0;
    virtual BOOL GetVolumeNameForVolumeMountPointA(const char* root, char* volume, DWORD size) = 0;
    virtual BOOL GetVolumeInformationW(const wchar_t* root, wchar_t* label, DWORD labelSize, DWORD* serial,
                                       DWORD* maxComponent, DWORD* flags, wchar_t* fsName, DWORD fsSize) = 0;
    virtual BOOL GetVolumeInformationByHandleW(HANDLE h, wchar_t* label, DWORD labelSize, DWORD* serial,
                                               DWORD* maxComponent, DWORD* flags, wchar_t* fsName,
                                               DWORD fsSize) = 0;
    virtual BOOL SetVolumeLabelW(const wchar_t* root, const wchar_t* label) = 0;
    virtual BOOL GetDiskFreeSpaceExA(const char* root, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                                     ULARGE_INTEGER* totalFree) = 0;
    // Upper-case drive letter of the Windows folder (the system-disk rule rests on it); 0 when unknown.
    virtual char WindowsDriveLetter() = 0;
};

// One device of the disk interface class as the SetupAPI walk reads it. A
// property that could not be read keeps its error code (0 when read).
struct DiskDeviceRecord {
    std::string enumerator;
    DWORD enumeratorError = 0;
    std::string hardwareId;  // the first id of the hardware-id list; empty when unreadable
    std::string instanceId;
    DWORD instanceIdError = 0;
    DWORD removalPolicy = 0;  // 0 when unreadable
    std::string friendlyName;
    DWORD friendlyNameError = 0;
    std::vector<std::string> interfacePaths;         // disk interfaces, in order
    DWORD interfaceEnumError = ERROR_NO_MORE_ITEMS;  // what ends the interface list
};

struct UsbHubRecord {
    std::string path;                   // device interface path of the hub
    std::vector<std::string> childIds;  // device ids of its first child and that child's siblings
};

// The SetupAPI and configuration-manager device walk.
class IDeviceList {
public:
    virtual ~IDeviceList() = default;
    // Present USB hubs with the devices attached to them.
    virtual bool ListUsbHubs(std::vector<UsbHubRecord>& hubs) = 0;
    // Device ids of the present devices of one service (enumerator); false when unlisted.
    virtual bool ListServiceDeviceIds(const char* service, std::vector<std::string>& ids) = 0;
    // Present devices of the disk interface class; false (error set) when they cannot be listed.
    virtual bool ListDiskDevices(std::vector<DiskDeviceRecord>& devices) = 0;
    // Instance ids of the first child of a device node and that child's siblings. A CONFIGRET.
    virtual DWORD LocateChildren(const std::string& deviceId, bool* nodeFound,
                                 std::vector<std::string>& children) = 0;
    // Instance id of the parent of a device node; a CONFIGRET.
    virtual DWORD GetParentId(const std::string& deviceId, std::string& parentId) = 0;
    // CM_DRP_ADDRESS of a device node (its port on the hub); a CONFIGRET. locateFailed tells which step
    // failed.
    virtual DWORD GetDeviceAddress(const std::string& deviceId, DWORD* address, bool* locateFailed) = 0;
};

// fveapi.dll's FveGetStatusW; available is false when the library or the export is missing.
class IFveApi {
public:
    virtual ~IFveApi() = default;
    virtual HRESULT GetStatus(const wchar_t* volumePath, void* statusBlock, bool* available) = 0;
};

// The Virtual Disk Service, reduced to the calls the partition deletion makes.
struct VdsPartitionProp {
    ULONG number = 0;
    ULONGLONG offset = 0;
    ULONGLONG size = 0;
};
class IVdsDiskObject {
public:
    virtual ~IVdsDiskObject() = default;
    // Properties of the disk (its name); VDS_S_PROPERTIES_INCOMPLETE counts as success.
    virtual HRESULT GetName(std::wstring& name) = 0;
    // Queries IVdsAdvancedDisk; the object then answers the two calls below.
    virtual HRESULT QueryAdvancedDisk() = 0;
    virtual HRESULT QueryPartitions(std::vector<VdsPartitionProp>& partitions) = 0;
    virtual HRESULT DeletePartition(ULONGLONG offset, bool force, bool forceProtected) = 0;
};
class IVdsPackObject {
public:
    virtual ~IVdsPackObject() = default;
    // Every disk of the pack; a failing disk interface query ends the list with its HRESULT.
    virtual HRESULT QueryDisks(std::vector<std::shared_ptr<IVdsDiskObject>>& disks) = 0;
};
class IVdsProviderObject {
public:
    virtual ~IVdsProviderObject() = default;
    // failedStep names the call that failed (for the log).
    virtual HRESULT QueryPacks(std::vector<std::shared_ptr<IVdsPackObject>>& packs,
                               const char** failedStep) = 0;
};
class IVdsServiceObject {
public:
    virtual ~IVdsServiceObject() = default;
    virtual HRESULT Refresh() = 0;
    virtual HRESULT Reenumerate() = 0;
    virtual HRESULT QuerySoftwareProviders(std::vector<std::shared_ptr<IVdsProviderObject>>& providers) = 0;
};
class IVdsApi {
public:
    virtual ~IVdsApi() = default;
    // Creates the loader, loads the service and waits until it is ready. On
    // failure failedStep is 1 (loader), 2 (load) or 3 (not ready).
    virtual HRESULT Connect(std::shared_ptr<IVdsServiceObject>& service, int* failedStep) = 0;
};

struct DiskPlatform {
    IDeviceIo* devices = nullptr;
    IVolumeNamespace* volumes = nullptr;
    IDeviceList* deviceList = nullptr;
    IFveApi* fve = nullptr;
    IVdsApi* vds = nullptr;
    IDiskClock* clock = nullptr;
};

// The Win32 implementations.
DiskPlatform Win32DiskPlatform();

// The device path of a device interface, read by the two calls of
// SetupDiGetDeviceInterfaceDetail (size first, then the data) that query
// makes; "" after logging the step that failed.
using InterfaceDetailQuery =
    std::function<BOOL(SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size, DWORD* required)>;
std::string ReadInterfaceDetailPath(const InterfaceDetailQuery& query);
// Replaces the parts given (non-null) for the whole process; returns the
// previous set. The device I/O and the clock are installed in diskbase.
DiskPlatform InstallDiskPlatform(const DiskPlatform& platform);
const DiskPlatform& CurrentDiskPlatform();

inline IVolumeNamespace& Volumes() {
    return *CurrentDiskPlatform().volumes;
}
inline IDeviceList& DeviceList() {
    return *CurrentDiskPlatform().deviceList;
}
inline IFveApi& Fve() {
    return *CurrentDiskPlatform().fve;
}
inline IVdsApi& Vds() {
    return *CurrentDiskPlatform().vds;
}

}  // namespace disk
