// The firmware and volume access of FirmwareUtil on Windows itself.
#include <cstring>

#include "BLL/FirmwareUtil.h"
#include "Share/ProcAddress.h"
#include "Share/Handles.h"

#include <winioctl.h>

namespace {

// Holds no state: each method opens what it needs and closes it before it returns, so one instance
// can serve all callers.
class Win32Platform final : public IFirmwarePlatform {
public:
    std::optional<DWORD> GetFirmwareType() override {
        using Fn = BOOL(WINAPI*)(PFIRMWARE_TYPE);
        // Looked up at run time because Windows 7 has no GetFirmwareType; a direct import would
        // keep the program from starting there. The empty answer sends IsUefiBoot to its test by
        // firmware variable.
        HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
        auto fn = kernel ? GetProcAs<Fn>(kernel, "GetFirmwareType") : nullptr;
        FIRMWARE_TYPE type = FirmwareTypeUnknown;
        if (!fn || !fn(&type))
            return std::nullopt;
        return static_cast<DWORD>(type);
    }

    bool EnableSystemEnvironmentPrivilege() override {
        handles::UniqueHandle token;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put()))
            return false;
        TOKEN_PRIVILEGES privileges{};
        privileges.PrivilegeCount = 1;
        privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
        if (!::LookupPrivilegeValueW(nullptr, L"SeSystemEnvironmentPrivilege",
                                     &privileges.Privileges[0].Luid))
            return false;
        if (!::AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr))
            return false;
        // AdjustTokenPrivileges succeeds even when the token does not hold the privilege; only the
        // last error tells, so no other call may come between.
        return ::GetLastError() != ERROR_NOT_ALL_ASSIGNED;
    }

    DWORD GetFirmwareVariable(const wchar_t* name, const wchar_t* guid, void* buffer, DWORD size) override {
        return ::GetFirmwareEnvironmentVariableW(name, guid, buffer, size);
    }

    std::vector<std::wstring> EnumVolumes() override {
        std::vector<std::wstring> volumes;
        // Ample room: a volume GUID path with its trailing backslash has 49 characters.
        wchar_t name[260];
        HANDLE find = ::FindFirstVolumeW(name, 260);
        if (find == INVALID_HANDLE_VALUE)
            return volumes;
        // The first name is already there, so the test comes last. Any failure of FindNextVolumeW
        // ends the loop, and the names gathered so far are returned.
        do {
            volumes.emplace_back(name);
        } while (::FindNextVolumeW(find, name, 260));
        ::FindVolumeClose(find);
        return volumes;
    }

    std::optional<GptPartition> GetGptPartition(const std::wstring& volumePath) override {
        std::wstring device = volumePath;
        // With the trailing backslash CreateFileW would open the volume's root folder; without it,
        // it opens the volume itself, which the query needs.
        if (!device.empty() && device.back() == L'\\')
            device.pop_back();
        // The partition query demands read access to the volume, unlike the extents query in
        // DiskOfVolume.
        handles::UniqueHandle volume(::CreateFileW(device.c_str(), GENERIC_READ,
                                                   FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                                   0, nullptr));
        if (!volume)
            return std::nullopt;
        PARTITION_INFORMATION_EX info{};
        DWORD bytes = 0;
        if (!::DeviceIoControl(volume.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info,
                               sizeof(info), &bytes, nullptr))
            return std::nullopt;
        // The GPT and MBR details share a union, so the Gpt members mean something only for this
        // style.
        if (info.PartitionStyle != PARTITION_STYLE_GPT)
            return std::nullopt;
        GptPartition partition;
        // Windows keeps a GUID in memory in the same byte order as the disk does, so the raw bytes
        // can be compared with kEspPartitionType and with the GUID of a load option.
        std::memcpy(partition.id.data(), &info.Gpt.PartitionId, 16);
        std::memcpy(partition.type.data(), &info.Gpt.PartitionType, 16);
        return partition;
    }

    bool IsFile(const std::wstring& path) override {
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }

    std::optional<DWORD> DiskOfVolume(const std::wstring& volumePath) override {
        std::wstring device = volumePath;
        if (!device.empty() && device.back() == L'\\')
            device.pop_back();
        // Access 0 is enough: the extents query needs neither read nor write access.
        handles::UniqueHandle volume(::CreateFileW(device.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, 0, nullptr));
        if (!volume)
            return std::nullopt;
        // Room for a volume of a few extents; one that spans disks has no one disk.
        alignas(VOLUME_DISK_EXTENTS) BYTE buffer[sizeof(VOLUME_DISK_EXTENTS) + 7 * sizeof(DISK_EXTENT)] = {};
        DWORD bytes = 0;
        // VOLUME_DISK_EXTENTS already contains one extent, so the buffer holds eight. A volume
        // with more makes the call fail and has no answer here.
        if (!::DeviceIoControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, buffer,
                               sizeof buffer, &bytes, nullptr))
            return std::nullopt;
        const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(buffer);
        if (extents->NumberOfDiskExtents == 0 || extents->NumberOfDiskExtents > 8)
            return std::nullopt;
        // Two extents on disk 0 give 0; one on disk 0 and one on disk 1 give nothing.
        const DWORD disk = extents->Extents[0].DiskNumber;
        for (DWORD i = 1; i < extents->NumberOfDiskExtents; ++i)
            if (extents->Extents[i].DiskNumber != disk)
                return std::nullopt;
        return disk;
    }

    std::wstring WindowsVolume() override {
        wchar_t windows[MAX_PATH] = {};
        const UINT length = ::GetSystemWindowsDirectoryW(windows, MAX_PATH);
        // A result of MAX_PATH or more is the size that would have been needed, and the buffer
        // then holds no path.
        if (length == 0 || length >= MAX_PATH)
            return {};
        wchar_t mountPoint[MAX_PATH] = {};
        wchar_t volume[MAX_PATH] = {};
        // Two steps: "C:\Windows" gives its mount point "C:\", and that gives the volume GUID
        // path. The result has the same form as the names from EnumVolumes.
        if (!::GetVolumePathNameW(windows, mountPoint, MAX_PATH) ||
            !::GetVolumeNameForVolumeMountPointW(mountPoint, volume, MAX_PATH))
            return {};
        return volume;
    }
};

}  // namespace

IFirmwarePlatform& Win32FirmwarePlatform() {
    // Created on the first call, so it can be used at any point of the program's start.
    static Win32Platform platform;
    return platform;
}
