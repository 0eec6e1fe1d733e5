#pragma once
// Firmware type and the BCD store of the EFI system partition the PC booted
// from. The firmware and the volumes are reached through IFirmwarePlatform
// (Win32 by default; tests install their own). Every failure ends in the
// neutral answer: false, no entry, a shorter list or an empty path.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Share/WinApi.h"

struct UefiBootEntry {
    uint16_t number = 0;
    std::array<uint8_t, 16> partitionGuid{};
    bool hasPartition = false;
};

struct EspVolumeInfo {
    std::wstring volumePath;  // "\\?\Volume{...}\"
    std::array<uint8_t, 16> partitionGuid{};
    // The GPT partition type is that of an EFI system partition.
    bool systemPartition = false;
    std::wstring bcdPath;  // volumePath + "EFI\Microsoft\Boot\BCD", or empty
    bool hasBcd = false;
};

// What FirmwareUtil needs of the machine.
class IFirmwarePlatform {
public:
    virtual ~IFirmwarePlatform() = default;
    // GetFirmwareType of kernel32 when it exists and succeeds.
    virtual std::optional<DWORD> GetFirmwareType() = 0;
    // Enables SeSystemEnvironmentPrivilege; true when it is held afterwards.
    virtual bool EnableSystemEnvironmentPrivilege() = 0;
    // GetFirmwareEnvironmentVariableW: bytes read, 0 with the last error set.
    virtual DWORD GetFirmwareVariable(const wchar_t* name, const wchar_t* guid, void* buffer, DWORD size) = 0;
    // Volume GUID paths with their trailing backslash, in system order.
    virtual std::vector<std::wstring> EnumVolumes() = 0;
    // The GPT partition of the volume: its unique id and its type; nothing
    // when the volume cannot be opened or queried or is not GPT.
    struct GptPartition {
        std::array<uint8_t, 16> id{};
        std::array<uint8_t, 16> type{};
    };
    virtual std::optional<GptPartition> GetGptPartition(const std::wstring& volumePath) = 0;
    // The path exists and is a file, not a folder.
    virtual bool IsFile(const std::wstring& path) = 0;
    // The number of the disk that holds the volume (every extent of it);
    // nothing when it cannot be read or the volume spans disks.
    virtual std::optional<DWORD> DiskOfVolume(const std::wstring& volumePath) = 0;
    // The volume GUID path (with its trailing backslash) of the volume that
    // holds the Windows folder; empty when it cannot be read.
    virtual std::wstring WindowsVolume() = 0;
};

IFirmwarePlatform& Win32FirmwarePlatform();

namespace FirmwareUtil {

// Installs the platform (not owned); nullptr restores the Win32 one.
void SetPlatform(IFirmwarePlatform* platform);

bool IsUefiBoot();
bool EnableSystemEnvironmentPrivilege();
std::optional<uint16_t> GetBootCurrent();
std::optional<UefiBootEntry> GetCurrentBootEntry();
std::vector<EspVolumeInfo> EnumEspVolumes();
// The store of the partition the current boot entry names; without one, the
// store of the first EFI system partition (by its GPT type) that holds one on
// the disk Windows runs from. A data volume with the same files is never
// taken (anyone may make one), nor the system partition of another disk (a
// USB disk, another Windows): empty when the Windows disk cannot be told.
std::wstring FindBcdStorePath();

// The GPT partition type of an EFI system partition
// ({C12A7328-F81F-11D2-BA4B-00A0C93EC93B}) in its on-disk byte order.
extern const std::array<uint8_t, 16> kEspPartitionType;

// The partition GUID of an EFI load option's hard-drive node, if any.
std::optional<std::array<uint8_t, 16>> PartitionGuidOfLoadOption(const uint8_t* data, size_t size);

}  // namespace FirmwareUtil
