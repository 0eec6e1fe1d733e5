// The Win32 implementations of the disk engine's machine interfaces: the
// calls go to Windows unchanged.
#include <cctype>
#include <cstring>
#include <new>
#include <vector>

#include "disk/DiskPlatform.h"
#include "Share/PathUtils.h"
#include "Share/ProcAddress.h"
#include "Share/SystemLibrary.h"
#include "disk/DriveAccess.h"
#include "disk/VdsWin32.h"

#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>
#include <winioctl.h>

namespace disk {
namespace {

// In each walk below the class is used twice: to gather the present devices that offer such an
// interface, then to list the interfaces of one device. Both steps must name the same class, or
// the second would look for interfaces the set was not gathered for.
const GUID kDiskInterfaceClass = {
    0x53F56307, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};
const GUID kUsbHubInterfaceClass = {
    0xF18A0E88, 0xC30C, 0x11D0, {0x88, 0x15, 0x00, 0xA0, 0xC9, 0x06, 0xBE, 0xD8}};

// Holds no state, so one object can serve the whole program. The leading :: in the bodies is
// needed: the members bear the Windows names, and without it a call would find the member itself
// and recurse. Nothing runs after the forwarded calls, so the last error Windows leaves is still
// there for the caller.
class Win32Volumes final : public IVolumeNamespace {
public:
    HANDLE FindFirstVolumeA(char* name, DWORD size) override { return ::FindFirstVolumeA(name, size); }
    BOOL FindNextVolumeA(HANDLE find, char* name, DWORD size) override {
        return ::FindNextVolumeA(find, name, size);
    }
    // Search handles from FindFirstVolumeA must end here; CloseHandle does not take them.
    BOOL FindVolumeClose(HANDLE find) override { return ::FindVolumeClose(find); }
    // The result is a length in characters, not a BOOL, and 0 means failure. The target buffer can
    // hold several strings one after another, the current mapping first.
    DWORD QueryDosDeviceA(const char* device, char* target, DWORD size) override {
        return ::QueryDosDeviceA(device, target, size);
    }
    BOOL DefineDosDeviceA(DWORD flags, const char* device, const char* target) override {
        return ::DefineDosDeviceA(flags, device, target);
    }
    // One bit for each letter, bit 0 being A: a result of 0x0C means that C and D exist.
    DWORD GetLogicalDrives() override { return ::GetLogicalDrives(); }
    DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) override {
        return ::GetLogicalDriveStringsA(size, buffer);
    }
    UINT GetDriveTypeA(const char* root) override { return ::GetDriveTypeA(root); }
    // Windows wants a trailing backslash on both texts, the mount point and the volume name; none
    // is added here.
    BOOL SetVolumeMountPointA(const char* root, const char* volume) override {
        return ::SetVolumeMountPointA(root, volume);
    }
    BOOL DeleteVolumeMountPointA(const char* root) override { return ::DeleteVolumeMountPointA(root); }
    BOOL GetVolumeNameForVolumeMountPointA(const char* root, char* volume, DWORD size) override {
        return ::GetVolumeNameForVolumeMountPointA(root, volume, size);
    }
    BOOL GetVolumeInformationW(const wchar_t* root, wchar_t* label, DWORD labelSize, DWORD* serial,
                               DWORD* maxComponent, DWORD* flags, wchar_t* fsName, DWORD fsSize) override {
        return ::GetVolumeInformationW(root, label, labelSize, serial, maxComponent, flags, fsName, fsSize);
    }
    BOOL GetVolumeInformationByHandleW(HANDLE h, wchar_t* label, DWORD labelSize, DWORD* serial,
                                       DWORD* maxComponent, DWORD* flags, wchar_t* fsName,
                                       DWORD fsSize) override {
        return ::GetVolumeInformationByHandleW(h, label, labelSize, serial, maxComponent, flags, fsName,
                                               fsSize);
    }
    BOOL SetVolumeLabelW(const wchar_t* root, const wchar_t* label) override {
        return ::SetVolumeLabelW(root, label);
    }
    BOOL GetDiskFreeSpaceExA(const char* root, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                             ULARGE_INTEGER* totalFree) override {
        return ::GetDiskFreeSpaceExA(root, available, total, totalFree);
    }
    // Returns the upper-case first character of the Windows folder, so "c:\Windows" gives 'C', and
    // 0 when the folder cannot be read. The cast to unsigned char is there because toupper is
    // undefined for negative values, which a plain char can hold.
    char WindowsDriveLetter() override {
        char folder[MAX_PATH] = {};
        if (::GetWindowsDirectoryA(folder, MAX_PATH) == 0)
            return 0;
        return static_cast<char>(toupper(static_cast<unsigned char>(folder[0])));
    }
};

// Gives an empty string on failure, so the lists built from it keep an entry for a device whose id
// could not be read. The buffer is one longer than the length passed on and starts zeroed, so the
// text is always terminated.
std::string DeviceIdOf(DEVINST node) {
    char id[MAX_DEVICE_ID_LEN + 1] = {};
    if (::CM_Get_Device_IDA(node, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS)
        return {};
    return id;
}

// Supplies the Windows call for ReadInterfaceDetailPath, which runs it twice: once for the size
// and once for the data. An empty string means the path could not be read.
std::string InterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data) {
    return ReadInterfaceDetailPath(
        [&](SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail, DWORD size, DWORD* required) {
            return ::SetupDiGetDeviceInterfaceDetailA(set, data, detail, size, required, nullptr);
        });
}

class Win32DeviceList final : public IDeviceList {
public:
    // Appends to hubs without clearing it. False means that the device set could not be opened;
    // true with nothing added means that no hub is present.
    bool ListUsbHubs(std::vector<UsbHubRecord>& hubs) override {
        HDEVINFO set = ::SetupDiGetClassDevsA(&kUsbHubInterfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVINFO_DATA device{};
        // SetupAPI checks cbSize to learn the structure's version and refuses the call when it is
        // not set. The same holds for the interface data below.
        device.cbSize = sizeof(device);
        for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            UsbHubRecord hub;
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof(data);
            // Only the first interface, index 0, is read. A hub without one is still recorded,
            // with its path left as it was, so that its children are not lost.
            if (::SetupDiEnumDeviceInterfaces(set, &device, &kUsbHubInterfaceClass, 0, &data))
                hub.path = InterfacePath(set, &data);
            DEVINST child = 0;
            // The device tree is walked as a linked list: the first child, then sibling after
            // sibling, until the call fails at the end of the chain. A hub with nothing attached
            // fails at CM_Get_Child and keeps an empty list.
            if (::CM_Get_Child(&child, device.DevInst, 0) == CR_SUCCESS) {
                do {
                    hub.childIds.push_back(DeviceIdOf(child));
                } while (::CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
            }
            hubs.push_back(std::move(hub));
        }
        ::SetupDiDestroyDeviceInfoList(set);
        return true;
    }

    // Returns false both when the query fails and when no present device uses the service, so
    // callers cannot tell the two apart.
    bool ListServiceDeviceIds(const char* service, std::vector<std::string>& ids) override {
        ULONG size = 0;
        const ULONG filter = CM_GETIDLIST_FILTER_SERVICE | CM_GETIDLIST_FILTER_PRESENT;
        // The size counts characters including the final terminator, so 1 is an empty list.
        if (::CM_Get_Device_ID_List_SizeA(&size, service, filter) != CR_SUCCESS || size <= 1)
            return false;
        // The extra zeroed character keeps the walk below inside the buffer even if the list fills
        // all of size.
        std::vector<char> list(size + 1, '\0');
        if (::CM_Get_Device_ID_ListA(service, list.data(), size, filter) != CR_SUCCESS)
            return false;
        // The ids stand one after another, each with its own terminator, and an empty one ends the
        // list: "A", "BC" and the end mark take 2 + 3 + 1 = 6 characters and give two ids.
        for (const char* id = list.data(); *id != '\0'; id += strlen(id) + 1)
            ids.emplace_back(id);
        return true;
    }

    // Collects what can be read of each present disk. A property that fails does not drop the
    // device: its field is left alone and, for most of them, the error code is stored beside it.
    // False means only that the device set could not be opened.
    bool ListDiskDevices(std::vector<DiskDeviceRecord>& devices) override {
        HDEVINFO set = ::SetupDiGetClassDevsA(&kDiskInterfaceClass, nullptr, nullptr,
                                              DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
        if (set == INVALID_HANDLE_VALUE)
            return false;
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof(device);
        for (DWORD i = 0; ::SetupDiEnumDeviceInfo(set, i, &device); ++i) {
            DiskDeviceRecord record;
            char text[MAX_PATH] = {};
            if (::SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_ENUMERATOR_NAME, nullptr,
                                                    reinterpret_cast<BYTE*>(text), sizeof(text), nullptr))
                record.enumerator = text;
            else
                record.enumeratorError = ::GetLastError();
            // This property is a list of strings, most specific first, and assigning it to a
            // string keeps just the first. Passing 1022 of the 1024 zeroed bytes leaves two zeroes
            // at the end, enough to terminate both the string and the list.
            char hardwareIds[1024] = {};
            if (::SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_HARDWAREID, nullptr,
                                                    reinterpret_cast<BYTE*>(hardwareIds),
                                                    sizeof(hardwareIds) - 2, nullptr))
                record.hardwareId = hardwareIds;
            char instance[MAX_PATH] = {};
            if (::SetupDiGetDeviceInstanceIdA(set, &device, instance, sizeof(instance), nullptr))
                record.instanceId = instance;
            else
                record.instanceIdError = ::GetLastError();
            // A number, not text: the four bytes are written straight into policy. On failure the
            // record keeps its initial value, and no error is stored.
            DWORD policy = 0;
            if (::SetupDiGetDeviceRegistryPropertyA(set, &device, SPDRP_REMOVAL_POLICY, nullptr,
                                                    reinterpret_cast<BYTE*>(&policy), sizeof(policy),
                                                    nullptr))
                record.removalPolicy = policy;
            char name[MAX_PATH] = {};
            // Read through the wide call and turned into UTF-8, because a friendly name can hold
            // characters the ANSI code page lacks. The other texts here come from the ANSI calls.
            if (SetupDiGetDeviceRegistryPropertyUtf8(set, &device, SPDRP_FRIENDLYNAME, nullptr,
                                                     reinterpret_cast<BYTE*>(name), sizeof(name), nullptr))
                record.friendlyName = name;
            else
                record.friendlyNameError = ::GetLastError();
            SP_DEVICE_INTERFACE_DATA data{};
            data.cbSize = sizeof(data);
            // Runs until the enumeration fails, so interfaceEnumError is always set:
            // ERROR_NO_MORE_ITEMS is the normal end, and another value means that the list was cut
            // short.
            for (DWORD j = 0;; ++j) {
                if (!::SetupDiEnumDeviceInterfaces(set, &device, &kDiskInterfaceClass, j, &data)) {
                    record.interfaceEnumError = ::GetLastError();
                    break;
                }
                // An interface whose path cannot be read keeps its place as an empty path.
                record.interfacePaths.push_back(InterfacePath(set, &data));
            }
            devices.push_back(std::move(record));
        }
        ::SetupDiDestroyDeviceInfoList(set);
        return true;
    }

    // The result is a CONFIGRET, not a Win32 error. A device without children also returns a
    // failure code, so nodeFound is what tells "no such device" from "found, but no child to
    // list".
    DWORD LocateChildren(const std::string& deviceId, bool* nodeFound,
                         std::vector<std::string>& children) override {
        DEVINST node = 0;
        // The const_cast only satisfies the parameter type; the id is input. Flags of 0 find a
        // device only while it is present in the device tree.
        CONFIGRET cr = ::CM_Locate_DevNodeA(&node, const_cast<char*>(deviceId.c_str()), 0);
        *nodeFound = cr == CR_SUCCESS;
        if (cr != CR_SUCCESS)
            return cr;
        DEVINST child = 0;
        cr = ::CM_Get_Child(&child, node, 0);
        if (cr != CR_SUCCESS)
            return cr;
        do {
            children.push_back(DeviceIdOf(child));
        } while (::CM_Get_Sibling(&child, child, 0) == CR_SUCCESS);
        return CR_SUCCESS;
    }

    // parentId is written only on success. It can then still be empty, when the parent was found
    // but DeviceIdOf could not read its id.
    DWORD GetParentId(const std::string& deviceId, std::string& parentId) override {
        DEVINST node = 0, parent = 0;
        CONFIGRET cr = ::CM_Locate_DevNodeA(&node, const_cast<char*>(deviceId.c_str()), 0);
        if (cr == CR_SUCCESS)
            cr = ::CM_Get_Parent(&parent, node, 0);
        if (cr == CR_SUCCESS)
            parentId = DeviceIdOf(parent);
        return cr;
    }

    // Two steps can fail and both report through the same result, so locateFailed says which one
    // did: true for finding the device, false for reading its address.
    DWORD GetDeviceAddress(const std::string& deviceId, DWORD* address, bool* locateFailed) override {
        DEVINST node = 0;
        CONFIGRET cr = ::CM_Locate_DevNodeA(&node, const_cast<char*>(deviceId.c_str()), 0);
        *locateFailed = cr != CR_SUCCESS;
        if (cr != CR_SUCCESS)
            return cr;
        // In: the room at address; out: the bytes stored. It must be set before the call, or
        // Windows would judge the buffer by a random size.
        ULONG size = sizeof(*address);
        return ::CM_Get_DevNode_Registry_PropertyA(node, CM_DRP_ADDRESS, nullptr, address, &size, 0);
    }
};

// Loads the library for one call and lets it go again, so no function pointer outlives GetStatus.
class Win32Fve final : public IFveApi {
public:
    // available tells whether the function was there to be called, whatever it then returned.
    // E_FAIL with available false means that nothing was asked and statusBlock is untouched; with
    // available true the result is the function's own.
    HRESULT GetStatus(const wchar_t* volumePath, void* statusBlock, bool* available) override {
        *available = false;
        // By its full path in the system folder: the program runs elevated,
        // and a bare name would also find a library planted beside it or in
        // the current folder. Its own imports come from that folder too.
        const std::wstring path = SystemFilePath(L"fveapi.dll");
        if (path.empty())
            return E_FAIL;
        HMODULE fve = system_library::LoadByFullPath(path);
        if (fve == nullptr)
            return E_FAIL;
        using GetStatusFn = HRESULT(WINAPI*)(const wchar_t*, void*);
        auto fn = GetProcAs<GetStatusFn>(fve, "FveGetStatusW");
        HRESULT hr = E_FAIL;
        if (fn != nullptr) {
            *available = true;
            // Must come before FreeLibrary, since the code behind fn may be unmapped by it.
            hr = fn(volumePath, statusBlock);
        }
        ::FreeLibrary(fve);
        return hr;
    }
};

}  // namespace

// Asks twice, as the path's length is not known beforehand: the first call has no buffer and
// yields the size, the second fills a buffer of that size. Failures are logged and give an empty
// string.
std::string ReadInterfaceDetailPath(const InterfaceDetailQuery& query) {
    DWORD size = 0;
    // With no buffer the call is expected to fail with ERROR_INSUFFICIENT_BUFFER, having set size;
    // only another error counts as a failure.
    if (!query(nullptr, 0, &size) && ::GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
        DiskLog("SetupDiGetDeviceInterfaceDetail (dummy) failed: %s", GetLastErrorText());
        return {};
    }
    if (size == 0) {
        DiskLog("SetupDiGetDeviceInterfaceDetail (dummy) - no data was allocated");
        return {};
    }
    std::vector<BYTE> buffer;
    try {
        // Room beyond the reported size, all zeroed, so the path is followed by a terminator. A
        // failed allocation is caught here and becomes an empty result.
        buffer.assign(size + sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A), 0);
    } catch (const std::bad_alloc&) {
        DiskLog("Unable to allocate data for SP_DEVICE_INTERFACE_DETAIL_DATA");
        return {};
    }
    auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(buffer.data());
    // The size of the fixed structure, not of the buffer; Windows rejects the call when the whole
    // allocation is given here.
    detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_A);
    if (!query(detail, size, &size)) {
        DiskLog("SetupDiGetDeviceInterfaceDetail (actual) failed: %s", GetLastErrorText());
        return {};
    }
    return detail->DevicePath;
}

// The objects are static because the returned structure holds plain pointers to them: they stay
// valid until the program ends, and repeated calls hand out the same ones.
DiskPlatform Win32DiskPlatform() {
    static Win32Volumes volumes;
    static Win32DeviceList deviceList;
    static Win32Fve fve;
    return DiskPlatform{&diskbase::Win32DeviceIo(), &volumes, &deviceList, &fve, &Win32VdsApi(),
                        &diskbase::Win32DiskClock()};
}

}  // namespace disk
