/*
 * Answers questions about a volume by walking from its path to the disk beneath it. The path is
 * cut to its device part and opened for shared reading, a query gives the partition or disk
 * number, and the physical drive then supplies the boot sector or the partition layout. The
 * inventory runs the other way, from drive number to layout to partition entries, and gathers
 * letter, file system, kind and BitLocker state on the way. Nothing is cached between calls, so
 * the answers show the disks as they are at that moment.
 */
#include "disk/VolumeChecks.h"

#include <cstring>
#include <string>
#include <vector>

#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "disk/SectorRead.h"
#include "disk/VolumeNames.h"
#include "log/QMLog.h"

namespace disk {
namespace {

const GUID kOemGptTypes[] = {
    {0xBFBFAFE7, 0xA34F, 0x448A, {0x9A, 0x5B, 0x62, 0x13, 0xEB, 0x73, 0x6C, 0x22}},
    {0xF4019732, 0x066E, 0x4E12, {0x82, 0x73, 0x34, 0x6C, 0x56, 0x41, 0x49, 0x4F}},
};
constexpr BYTE kOemMbrTypes[] = {0x12, 0x84, 0xDE, 0xFE, 0xA0};
constexpr size_t kStatusBlockSize = 120;
// 16,777,216 bytes (16 MiB). A partition of up to and including this size is reported as not
// encrypted without a status query.
constexpr int64_t kSmallPartition = 0x1000000;
// With a 48-byte header and 144-byte entries, 64 KiB holds 454 partitions; a usual GPT table of
// 128 entries takes 18,480 bytes.
constexpr DWORD kLayoutBufferSize = 64 * 1024;

// Keeps the device part of a path, so "\\?\C:\Windows" becomes "\\?\C:". A trailing backslash
// would name the root directory, while the partition queries need the volume itself. Null becomes
// an empty string, which names no device.
std::wstring FirstSix(const wchar_t* path) {
    std::wstring text = path != nullptr ? path : L"";
    if (text.size() > 6)
        text.resize(6);
    return text;
}

// Write sharing is needed because a mounted volume or system disk is already in use for writing,
// and the open would otherwise be refused.
HANDLE OpenReadShared(const std::wstring& path) {
    return Devices().CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 OPEN_EXISTING, 0);
}

bool IsContainerType(BYTE type) {
    return type == 0x05 || type == 0x0F || type == 0x85;
}

}  // namespace

// Takes the partition's start from the volume but reads the sector from the physical drive. The
// detour matters: reading through an unlocked BitLocker volume returns decrypted data, in which
// the signature does not show.
int IsBitLockerVolume(const wchar_t* volumePath) {
    IDeviceIo& io = Devices();
    DeviceHandle volume(OpenReadShared(FirstSix(volumePath)));
    if (!volume.valid())
        return kBitLockerUnknown;
    PARTITION_INFORMATION_EX partition{};
    DWORD returned = 0;
    if (!io.DeviceIoControl(volume.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition,
                            sizeof(partition), &returned))
        return kBitLockerUnknown;
    // 32 bytes hold the 8-byte header and exactly one 24-byte extent. A volume with more extents
    // does not fit, so the query fails and the state is unknown.
    alignas(8) BYTE extentsBuffer[32] = {};
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(extentsBuffer);
    if (!io.DeviceIoControl(volume.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extentsBuffer,
                            sizeof(extentsBuffer), &returned) ||
        extents->NumberOfDiskExtents == 0)
        return kBitLockerUnknown;
    volume.reset();

    std::wstring drivePath = L"\\\\.\\PhysicalDrive" + std::to_wstring(extents->Extents[0].DiskNumber);
    DeviceHandle drive(OpenReadShared(drivePath));
    if (!drive.valid())
        return kBitLockerUnknown;
    BYTE sector[512];
    // Read through whole sectors, so that 4096-byte-sector disks answer too.
    if (!ReadBytesAt(drive.get(), static_cast<uint64_t>(partition.StartingOffset.QuadPart), sector,
                     sizeof(sector)))
        return kBitLockerUnknown;
    // The signature fills bytes 3 to 10, just after the boot sector's jump instruction.
    return memcmp(sector + 3, "-FVE-FS-", 8) == 0 ? kBitLockerEncrypted : kBitLockerNotEncrypted;
}

int GetBitLockerStatus(const wchar_t* volumeGuidPath) {
    alignas(8) BYTE block[kStatusBlockSize] = {};
    const DWORD size = kStatusBlockSize;
    // Bytes 0 to 3 carry the block's own length, 120, into the call; the rest starts as zero.
    memcpy(block, &size, sizeof(size));
    bool available = false;
    HRESULT hr = Fve().GetStatus(volumeGuidPath, block, &available);
    // Only an hr of exactly 0 counts, so another success code such as S_FALSE also gives unknown.
    if (!available || hr != 0)
        return kBitLockerUnknown;
    uint16_t word = 0;
    // The 16-bit word at offset 8 decides: 0 is not encrypted, any other value is encrypted.
    memcpy(&word, block + 8, sizeof(word));
    return word != 0 ? kBitLockerEncrypted : kBitLockerNotEncrypted;
}

// Searches the layout of the whole disk, so a hit may be a different partition from the given
// volume. The flag is also 0 on the error paths and tells something only when the return value is
// 0.
DWORD HasOemRecoveryPartition(const wchar_t* volumePath, int* flag) {
    *flag = 0;
    DWORD diskNumber = 0;
    DWORD error = GetVolumeDiskNumber(volumePath, &diskNumber);
    if (error != 0)
        return error;
    DeviceHandle drive(OpenReadShared(L"\\\\.\\PhysicalDrive" + std::to_wstring(diskNumber)));
    if (!drive.valid())
        return ::GetLastError();
    std::vector<BYTE> buffer(kLayoutBufferSize, 0);
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(drive.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                                   kLayoutBufferSize, &returned))
        return ::GetLastError();
    const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
    for (DWORD i = 0; i < layout->PartitionCount && *flag == 0; ++i) {
        const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
        // The style must be tested first, because the Mbr and Gpt members of an entry share the
        // same bytes.
        if (layout->PartitionStyle == PARTITION_STYLE_GPT) {
            for (const GUID& oem : kOemGptTypes)
                if (GuidEquals(&entry.Gpt.PartitionType, &oem))
                    *flag = 1;
        } else if (layout->PartitionStyle == PARTITION_STYLE_MBR) {
            for (BYTE oem : kOemMbrTypes)
                if (entry.Mbr.PartitionType == oem)
                    *flag = 1;
        }
    }
    return 0;
}

int GetVolumePartitionStyle(const wchar_t* volumePath) {
    DeviceHandle volume(OpenReadShared(FirstSix(volumePath)));
    if (!volume.valid())
        return kStyleUnknown;
    PARTITION_INFORMATION_EX partition{};
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(volume.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partition,
                                   sizeof(partition), &returned))
        return kStyleUnknown;
    // The Windows values 0 (MBR), 1 (GPT) and 2 (raw) equal the kStyle constants, so a raw
    // partition reads the same as a failure.
    return static_cast<int>(partition.PartitionStyle);
}

bool IsPrimaryPartition(const PARTITION_INFORMATION_EX& entry, const PARTITION_INFORMATION_EX* container) {
    if (entry.PartitionStyle != PARTITION_STYLE_MBR)
        return true;
    // The container itself counts as primary, and so does an entry for which no container is
    // known.
    if (IsContainerType(entry.Mbr.PartitionType) || container == nullptr)
        return true;
    const int64_t start = entry.StartingOffset.QuadPart;
    const int64_t end = start + entry.PartitionLength.QuadPart;
    const int64_t containerStart = container->StartingOffset.QuadPart;
    const int64_t containerEnd = containerStart + container->PartitionLength.QuadPart;
    // Ends are exclusive. With a container from 100 to 200, an entry from 150 to 200 is logical,
    // while one from 200 to 300 is primary.
    return !(start >= containerStart && end <= containerEnd);
}

namespace {

// 0 when the drive gives no device descriptor, 2 for removable media or a
// hot-pluggable drive, 3 for a fixed drive.
int DriveKindOf(HANDLE drive) {
    IDeviceIo& io = Devices();
    DWORD returned = 0;
    STORAGE_PROPERTY_QUERY query{};
    query.PropertyId = StorageDeviceProperty;
    query.QueryType = PropertyStandardQuery;
    alignas(8) BYTE descriptorBuffer[512] = {};
    const bool haveDescriptor =
        io.DeviceIoControl(drive, IOCTL_STORAGE_QUERY_PROPERTY, &query, sizeof(query), descriptorBuffer,
                           sizeof(descriptorBuffer), &returned) != FALSE;
    const auto* descriptor = reinterpret_cast<const STORAGE_DEVICE_DESCRIPTOR*>(descriptorBuffer);
    STORAGE_HOTPLUG_INFO hotplug{};
    bool hotPluggable = false;
    if (io.DeviceIoControl(drive, IOCTL_STORAGE_GET_HOTPLUG_INFO, nullptr, 0, &hotplug, sizeof(hotplug),
                           &returned))
        hotPluggable = hotplug.MediaRemovable || hotplug.DeviceHotplug;
    // Without a descriptor the buffer is all zeros, and the drive would pass for a fixed one
    // below.
    if (!haveDescriptor)
        return 0;
    return (descriptor->RemovableMedia || hotPluggable) ? 2 : 3;
}

// Reads info.size and info.fileSystem, so both must be filled before the call. The status query
// comes last, for entries that the cheaper tests leave open.
int BitLockerStateOf(const PARTITION_INFORMATION_EX& entry, const CPartitionInfo& info) {
    if (info.size <= kSmallPartition)
        return kBitLockerNotEncrypted;
    if (_stricmp(info.fileSystem.c_str(), "BitLocker") == 0)
        return kBitLockerEncrypted;
    // Other styles have no partition GUID to build a volume path from, so the record keeps its
    // earlier value, unknown.
    if (entry.PartitionStyle != PARTITION_STYLE_MBR && entry.PartitionStyle != PARTITION_STYLE_GPT)
        return info.bitLocker;
    // Each style keeps the entry's partition GUID in its own member of the
    // layout union; the other member holds other bytes.
    const GUID& id =
        entry.PartitionStyle == PARTITION_STYLE_MBR ? entry.Mbr.PartitionId : entry.Gpt.PartitionId;
    std::string guid = std::string("\\\\?\\Volume") + GuidToText(&id, true);
    std::wstring wide(guid.begin(), guid.end());
    return GetBitLockerStatus(wide.c_str());
}

CPartitionInfo DescribePartition(HANDLE drive, uint32_t disk, int driveKind,
                                 const PARTITION_INFORMATION_EX& entry,
                                 const PARTITION_INFORMATION_EX* container) {
    CPartitionInfo info;
    info.diskNumber = disk;
    info.partitionNumber = entry.PartitionNumber;
    const char* fs = DetectFileSystem(drive, static_cast<uint64_t>(entry.StartingOffset.QuadPart));
    info.fileSystem = strcmp(fs, "(Unrecognized)") == 0 ? "" : fs;
    info.size = entry.PartitionLength.QuadPart;
    info.partitionStyle = static_cast<int>(entry.PartitionStyle);
    info.driveKind = driveKind;
    std::string letter;
    // A hit gives text such as "C:", from which the letter 'C' and the root "C:\" are made;
    // otherwise both keep their defaults.
    if (FindLetterOfPartition(disk, entry.PartitionNumber, &letter)) {
        info.letter = letter[0];
        info.root = letter + "\\";
    }
    if (entry.PartitionStyle == PARTITION_STYLE_RAW)
        info.primary = 0;
    else if (entry.PartitionStyle == PARTITION_STYLE_MBR && container != nullptr)
        info.primary = IsPrimaryPartition(entry, container) ? 1 : 0;
    else
        info.primary = 1;
    info.bitLocker = BitLockerStateOf(entry, info);
    return info;
}

}  // namespace

// Drives that cannot be opened or give no layout add nothing, and the return value is still 0.
int EnumDiskPartitions(std::vector<CPartitionInfo>* partitions, std::map<uint32_t, int64_t>* unallocated) {
    partitions->clear();
    unallocated->clear();
    IDeviceIo& io = Devices();
    for (uint32_t disk = 0; disk < 128; ++disk) {
        std::string path = "\\\\.\\PhysicalDrive" + std::to_string(disk);
        DeviceHandle drive(
            io.CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
        if (!drive.valid()) {
            // A number without a device ends the scan, while another error, such as access denied,
            // skips just this drive.
            if (::GetLastError() == ERROR_FILE_NOT_FOUND)
                break;
            continue;
        }
        const int driveKind = DriveKindOf(drive.get());
        DWORD returned = 0;
        std::vector<BYTE> buffer(kLayoutBufferSize, 0);
        if (!io.DeviceIoControl(drive.get(), IOCTL_DISK_GET_DRIVE_LAYOUT_EX, nullptr, 0, buffer.data(),
                                kLayoutBufferSize, &returned))
            continue;
        const auto* layout = reinterpret_cast<const DRIVE_LAYOUT_INFORMATION_EX*>(buffer.data());
        bool allFixed = true;
        int64_t sum = 0;
        // Points into buffer, so it is valid only during this disk's pass.
        const PARTITION_INFORMATION_EX* container = nullptr;
        for (DWORD i = 0; i < layout->PartitionCount; ++i) {
            const PARTITION_INFORMATION_EX& entry = layout->PartitionEntry[i];
            // Must come before the number test: a container with partition number 0 would
            // otherwise be skipped unremembered, and its logical drives would count as primary.
            if (entry.PartitionStyle == PARTITION_STYLE_MBR && IsContainerType(entry.Mbr.PartitionType))
                container = &entry;
            if (entry.PartitionNumber == 0)
                continue;
            CPartitionInfo info = DescribePartition(drive.get(), disk, driveKind, entry, container);
            sum += info.size;
            if (info.driveKind != 3)
                allFixed = false;
            partitions->push_back(std::move(info));
        }
        if (allFixed) {
            DISK_GEOMETRY_EX geometry{};
            // Covers all space outside the numbered partitions: a 500 GB disk with partitions of
            // 100 and 350 GB gives 50 GB. If the query fails, the disk gets no map entry.
            if (io.DeviceIoControl(drive.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, &geometry,
                                   sizeof(geometry), &returned))
                (*unallocated)[disk] = geometry.DiskSize.QuadPart - sum;
        }
    }
    return 0;
}

}  // namespace disk

namespace BLLUtil {

// Goes from letter to volume handle to disk number to drive information, whose style describes the
// whole disk.
int GetPartitionFromDiskLetter(wchar_t letter) {
    using namespace disk;
    uint64_t offset = 0;
    if (!GetPartitionStartOffset(static_cast<char>(letter), &offset)) {
        QMLOG_ERROR(L"获取分区起始偏移量失败");
        return kStyleUnknown;
    }
    char path[] = "\\\\.\\#:";
    path[4] = static_cast<char>(letter);
    HANDLE h = CreateFileUtf8(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        QMLOG_ERROR(L"打开系统目录失败, err: {}", ::GetLastError());
        return kStyleUnknown;
    }
    char root[] = "x:\\";
    root[0] = static_cast<char>(letter);
    int number = GetDiskNumberOfHandle(h, root);
    // No owner object holds this handle, so it is closed before the number is checked, which
    // covers the failure path too.
    Devices().CloseHandle(h);
    if (number < 0) {
        QMLOG_ERROR(L"无法获取设备号");
        return kStyleUnknown;
    }
    DriveInfo info{};
    // GetDriveInfo takes a drive index, so disk 1 is asked for as kFirstDriveIndex + 1.
    if (!GetDriveInfo(static_cast<DWORD>(number) + kFirstDriveIndex, &info)) {
        QMLOG_ERROR(L"无法获取设备的分区信息");
        return kStyleUnknown;
    }
    return static_cast<int>(info.PartitionStyle);
}

int GetPartitionFromDiskLetter(const DiskLetterRecord& record) {
    return GetPartitionFromDiskLetter(record.letter);
}

}  // namespace BLLUtil
