/*
 * Tells whether the PC booted through UEFI and finds the BCD store it booted with. BootCurrent
 * gives the number of a Boot#### variable, the load option in it gives a partition GUID, and
 * FindBcdStorePath looks for that GUID among the volumes of EnumEspVolumes; if this leads nowhere,
 * the disk Windows runs from decides. Firmware and volumes are reached through Platform(), whose
 * pointer is shared and has no lock, so a platform must be installed before other threads call in
 * and must outlive its use.
 */
#include "BLL/FirmwareUtil.h"

#include <cstring>
#include <cwchar>

#include "diskbase/LittleEndian.h"
#include "log/QMLog.h"

namespace FirmwareUtil {

const std::array<uint8_t, 16> kEspPartitionType{0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                                0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

namespace {

const wchar_t kEfiGlobalGuid[] = L"{8BE4DF61-93CA-11D2-AA0D-00E098032B8C}";

IFirmwarePlatform* g_platform = nullptr;

IFirmwarePlatform& Platform() {
    return g_platform ? *g_platform : Win32FirmwarePlatform();
}

}  // namespace

void SetPlatform(IFirmwarePlatform* platform) {
    g_platform = platform;
}

bool EnableSystemEnvironmentPrivilege() {
    return Platform().EnableSystemEnvironmentPrivilege();
}

bool IsUefiBoot() {
    IFirmwarePlatform& platform = Platform();
    // When the firmware type can be read, it is final: any other value answers false without a
    // look at the variables.
    if (std::optional<DWORD> type = platform.GetFirmwareType())
        return *type == 2;  // FirmwareTypeUefi
    // Firmware variables cannot be read without this privilege, and the error would then say
    // nothing about the firmware.
    if (!platform.EnableSystemEnvironmentPrivilege())
        return false;
    uint8_t buffer[16] = {};
    // On 0 the last error is read next, so a platform of one's own has to set it too.
    if (platform.GetFirmwareVariable(L"BootCurrent", kEfiGlobalGuid, buffer, sizeof(buffer)) > 0)
        return true;
    // A BIOS PC answers every firmware variable with ERROR_INVALID_FUNCTION;
    // any other failure still means the variables exist.
    return ::GetLastError() != ERROR_INVALID_FUNCTION;
}

std::optional<uint16_t> GetBootCurrent() {
    IFirmwarePlatform& platform = Platform();
    if (!platform.EnableSystemEnvironmentPrivilege())
        return std::nullopt;
    uint8_t buffer[2] = {};
    if (platform.GetFirmwareVariable(L"BootCurrent", kEfiGlobalGuid, buffer, sizeof(buffer)) != 2)
        return std::nullopt;
    return diskbase::Le16(buffer);
}

// Walks an EFI load option: 4 bytes of attributes, 2 bytes with the length of the device path
// list, the description, then the path nodes. Every offset is checked against `size`, as the data
// comes straight from the firmware.
std::optional<std::array<uint8_t, 16>> PartitionGuidOfLoadOption(const uint8_t* data, size_t size) {
    if (size < 6)
        return std::nullopt;
    const size_t listLength = diskbase::Le16(data + 4);
    // The description: UTF-16 up to its terminator, looking at no more than
    // (size / 2 - 3) characters.
    size_t offset = 6;
    // The characters that fit behind the 6 fixed bytes: 100 bytes leave room for 47.
    const size_t maxChars = size / 2 >= 3 ? size / 2 - 3 : 0;
    size_t chars = 0;
    while (chars < maxChars && offset + 1 < size && diskbase::Le16(data + offset) != 0) {
        offset += 2;
        ++chars;
    }
    offset += 2;  // the terminator
    // A description without terminator ends here: at 100 bytes the offset would be 6 + 94 + 2 =
    // 102.
    if (offset > size)
        return std::nullopt;
    // Optional data may follow the node list, so the walk stops at the list's own end, or at the
    // end of the data if that comes first.
    const size_t end = std::min(size, offset + listLength);
    while (offset + 4 <= end) {
        const uint8_t type = data[offset];
        const uint8_t subtype = data[offset + 1];
        const size_t length = diskbase::Le16(data + offset + 2);
        // 0x7F is the end node. A length below 4 is less than the node's own header, and 0 would
        // keep the loop on the same node for good.
        if (type == 0x7F || length < 4 || offset + length > end)
            return std::nullopt;
        // Type 4, subtype 1 is the hard-drive node. Its signature lies at 24 (header 4, partition
        // number 4, start 8, size 8) and the signature type at 41, where 2 means a GUID; length >
        // 41 keeps both reads inside the node.
        if (type == 4 && subtype == 1 && length > 41 && data[offset + 41] == 2) {
            std::array<uint8_t, 16> guid{};
            std::memcpy(guid.data(), data + offset + 24, 16);
            return guid;
        }
        offset += length;
    }
    return std::nullopt;
}

std::optional<UefiBootEntry> GetCurrentBootEntry() {
    if (!IsUefiBoot())
        return std::nullopt;
    const std::optional<uint16_t> current = GetBootCurrent();
    if (!current)
        return std::nullopt;
    wchar_t name[16];
    // The variable's name has four uppercase hex digits: 26 gives "Boot001A".
    std::swprintf(name, 16, L"Boot%04X", static_cast<unsigned>(*current));
    std::vector<uint8_t> buffer(4096);
    const DWORD got = Platform().GetFirmwareVariable(name, kEfiGlobalGuid, buffer.data(),
                                                     static_cast<DWORD>(buffer.size()));
    // Covers a failed read (0) and data too short for the fixed 6 bytes.
    if (got <= 5)
        return std::nullopt;
    UefiBootEntry entry;
    entry.number = *current;
    // An entry without a GPT hard-drive node is still returned, with hasPartition false.
    if (auto guid = PartitionGuidOfLoadOption(buffer.data(), got)) {
        entry.partitionGuid = *guid;
        entry.hasPartition = true;
    }
    return entry;
}

std::vector<EspVolumeInfo> EnumEspVolumes() {
    IFirmwarePlatform& platform = Platform();
    std::vector<EspVolumeInfo> esps;
    for (const std::wstring& volume : platform.EnumVolumes()) {
        const std::optional<IFirmwarePlatform::GptPartition> partition = platform.GetGptPartition(volume);
        if (!partition)
            continue;
        // The boot manager file decides what is listed, not the partition type, so a data volume
        // can be in the list; systemPartition tells them apart.
        if (!platform.IsFile(volume + L"EFI\\Microsoft\\Boot\\bootmgfw.efi"))
            continue;
        EspVolumeInfo info;
        info.volumePath = volume;
        info.partitionGuid = partition->id;
        info.systemPartition = partition->type == kEspPartitionType;
        const std::wstring bcd = volume + L"EFI\\Microsoft\\Boot\\BCD";
        if (platform.IsFile(bcd)) {
            info.bcdPath = bcd;
            info.hasBcd = true;
        }
        esps.push_back(std::move(info));
    }
    return esps;
}

std::wstring FindBcdStorePath() {
    if (IsUefiBoot()) {
        const std::optional<UefiBootEntry> entry = GetCurrentBootEntry();
        if (entry && entry->hasPartition) {
            for (const EspVolumeInfo& esp : EnumEspVolumes()) {
                // The type is not asked here, because the firmware itself names this partition.
                if (esp.partitionGuid == entry->partitionGuid && esp.hasBcd)
                    return esp.bcdPath;
            }
        }
    }
    // Without the firmware's word, only an EFI system partition of the disk
    // Windows runs from: a data volume with a boot manager and a store of its
    // own, or the system partition of a USB disk or another disk, is not
    // where this Windows boots.
    IFirmwarePlatform& platform = Platform();
    const std::wstring windows = platform.WindowsVolume();
    const std::optional<DWORD> windowsDisk = windows.empty() ? std::nullopt : platform.DiskOfVolume(windows);
    if (!windowsDisk) {
        QMLOG_WARN(L"the disk Windows runs from is not known: no EFI system partition is taken");
        return std::wstring();
    }
    for (const EspVolumeInfo& esp : EnumEspVolumes()) {
        // windowsDisk has a value here, so a volume whose disk cannot be read never equals it.
        // Without the early return above, two unknown disks would count as the same.
        if (esp.hasBcd && esp.systemPartition && platform.DiskOfVolume(esp.volumePath) == windowsDisk)
            return esp.bcdPath;
    }
    return std::wstring();
}

}  // namespace FirmwareUtil
