/*
 * Translates between the names of a volume (GUID path, device path, drive letter) and the physical
 * disk and partition beneath it. GetLogicalName and FindDriveLetters enumerate candidates, open
 * each suitable one, ask the device for its disk number and keep those on the wanted drive; the
 * label and file system lookups build on them. Two numberings meet here: Windows disk numbers
 * start at 0, and a drive index is the disk number plus kFirstDriveIndex. Failures come back as an
 * empty string, false, -1 or a Windows error code, depending on the function.
 */
#include "disk/VolumeNames.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "Share/CodePage.h"
#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"

#include <winioctl.h>

namespace disk {
namespace {

constexpr int kMaxVolumesPerDrive = 16;
// Limits the wait for each volume open, so that one drive that does not answer does not hold up a
// whole enumeration.
constexpr DWORD kVolumeOpenTimeoutMs = 3000;
constexpr int kMaxDiskNumber = 64;
constexpr DWORD kDriveStringsSize = 105;  // 26 roots of 4 bytes and the final NUL
// 14 characters without the NUL, a length that GetPartitionDevicePath relies on.
constexpr char kGlobalRoot[] = "\\\\?\\GLOBALROOT";
constexpr LONG kStatusSuccess = 0;
constexpr DWORD kFileFloppyDiskette = 0x00000004;

bool StartsWithNoCase(const char* text, const char* prefix) {
    return _strnicmp(text, prefix, strlen(prefix)) == 0;
}

// The one disk extent of a removable or fixed GUID volume (its name loses
// its trailing backslash); false, logged, for other drives, CD and floppy
// devices, volumes that cannot be opened and volumes on several extents.
bool SingleExtentOf(char (&volume)[MAX_PATH], DISK_EXTENT* extent) {
    IVolumeNamespace& ns = Volumes();
    // Asked while the name still ends in a backslash, which GetDriveTypeA needs; the calls after
    // it need the backslash gone.
    UINT type = ns.GetDriveTypeA(volume);
    if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
        return false;
    size_t len = strlen(volume);
    if (len > 0 && volume[len - 1] == '\\')
        volume[len - 1] = '\0';

    char devicePath[MAX_PATH] = {};
    // QueryDosDeviceA wants the bare "Volume{...}" name, so the 4 characters of "\\?\" are
    // skipped. len is the length before the backslash was cut, and testing it keeps volume + 4
    // inside the string.
    if (len < 4 || ns.QueryDosDeviceA(volume + 4, devicePath, sizeof(devicePath)) == 0) {
        DiskLog("Failed to get device path for GUID volume '%s': %s", volume, GetLastErrorText());
        return false;
    }
    if (StartsWithNoCase(devicePath, "\\Device\\CdRom") || StartsWithNoCase(devicePath, "\\Device\\Floppy")) {
        DiskLog("Skipping GUID volume for '%s'", devicePath);
        return false;
    }
    // Without the trailing backslash the name opens the volume device; with it, it would mean the
    // root directory.
    DeviceHandle h(OpenFileWithTimeout(volume, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr, kVolumeOpenTimeoutMs));
    if (!h.valid()) {
        DiskLog("Could not open GUID volume '%s': %s", volume, GetLastErrorText());
        return false;
    }
    // Room for the 8-byte header and eight 24-byte extents. With more extents the query fails,
    // which rejects the volume just as the count test below does.
    alignas(8) BYTE extentsBuffer[200] = {};
    DWORD returned = 0;
    BOOL ok = Devices().DeviceIoControl(h.get(), IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0,
                                        extentsBuffer, sizeof(extentsBuffer), &returned);
    // Saved here because closing the handle may change the last error, and put back before the log
    // text is made.
    DWORD error = ::GetLastError();
    h.reset();
    if (!ok || returned == 0) {
        ::SetLastError(error);
        DiskLog("Could not get Disk Extents: %s", ok ? "(empty data)" : GetLastErrorText());
        return false;
    }
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(extentsBuffer);
    if (extents->NumberOfDiskExtents == 0) {
        DiskLog("Ignoring volume '%s' because it has no extents...", volume);
        return false;
    }
    if (extents->NumberOfDiskExtents > 1) {
        DiskLog("Ignoring volume '%s' because it has more than one extent (RAID?)...", volume);
        return false;
    }
    *extent = extents->Extents[0];
    return true;
}

}  // namespace

// Collects the drive's volumes, then chooses by offset: 0 takes the first one in enumeration
// order, which need not be the first on the disk, and another value must equal a volume's start
// exactly. An invalid index, a drive without usable volumes and a drive with too many volumes all
// give an empty string.
std::string GetLogicalName(DWORD driveIndex, uint64_t offset, bool keepTrailingBackslash) {
    if (!IsValidDriveIndex(driveIndex))
        return {};
    IVolumeNamespace& ns = Volumes();

    struct Found {
        std::string name;
        int64_t start;
    };
    std::vector<Found> found;
    char volume[MAX_PATH] = {};
    HANDLE search = ns.FindFirstVolumeA(volume, sizeof(volume));
    if (search == INVALID_HANDLE_VALUE) {
        DiskLog("Could not access first GUID volume: %s", GetLastErrorText());
        return {};
    }
    bool overflow = false;
    // The first name is already there, so more starts as true, and the step fetches the next one
    // even after a continue. SingleExtentOf shortens the name in place, which is fine because the
    // next call writes it anew.
    for (bool more = true; more; more = ns.FindNextVolumeA(search, volume, sizeof(volume))) {
        DISK_EXTENT extent{};
        if (!SingleExtentOf(volume, &extent))
            continue;
        if (extent.DiskNumber + kFirstDriveIndex != driveIndex)
            continue;
        // The 17th matching volume abandons the whole lookup, even when the wanted offset has
        // already been collected.
        if (static_cast<int>(found.size()) >= kMaxVolumesPerDrive) {
            DiskLog("Error: Trying to process a disk with more than %d partitions!", kMaxVolumesPerDrive);
            overflow = true;
            break;
        }
        std::string name = volume;
        if (keepTrailingBackslash)
            name += '\\';
        if (found.empty())
            DiskLog("Windows volumes from this device:");
        DiskLog("\u25CF %s @%lld", name.c_str(), static_cast<long long>(extent.StartingOffset.QuadPart));
        found.push_back({name, extent.StartingOffset.QuadPart});
    }
    // Read at once, while it still belongs to the FindNextVolumeA that ended the loop. After the
    // overflow break it stems from some other call, which is why overflow is tested too.
    DWORD endError = ::GetLastError();
    if (!overflow && endError != ERROR_NO_MORE_FILES) {
        DiskLog("Could not access next GUID volume: %s", GetLastErrorText());
    }
    ns.FindVolumeClose(search);

    if (overflow || found.empty())
        return {};
    if (offset == 0)
        return found.front().name;
    for (const Found& f : found)
        if (static_cast<uint64_t>(f.start) == offset)
            return f.name;
    // The drive has volumes but none starts at this offset, so the path is built from the
    // partition number instead.
    return GetPartitionDevicePath(driveIndex, offset, keepTrailingBackslash);
}

// Offset 0 means the first partition and needs no drive record. Any other offset needs a record of
// this very drive with a slot that starts exactly there.
std::string GetPartitionDevicePath(DWORD driveIndex, uint64_t offset, bool keepTrailingBackslash) {
    DriveInfo info{};
    GetDriveInfo(driveIndex, &info);
    bool matches = info.DriveIndex == driveIndex;
    if (!IsValidDriveIndex(driveIndex))
        return {};

    int slot = 0;
    if (offset != 0) {
        if (!matches) {
            DiskLog("Error: Searching for a partition on a non matching disk");
            return {};
        }
        slot = -1;
        for (int i = 0; i < kDriveInfoSlots; ++i) {
            if (info.Partition[i].Offset == offset) {
                slot = i;
                break;
            }
        }
        if (slot < 0) {
            DiskLog("Error: Could not find a partition at offset %lld on this disk",
                    static_cast<long long>(offset));
            return {};
        }
    }
    char device[64];
    // Windows counts partitions from 1 and the slots count from 0, so slot 2 on disk 1 becomes
    // "Harddisk1Partition3".
    snprintf(device, sizeof(device), "Harddisk%luPartition%lu",
             static_cast<unsigned long>(driveIndex - kFirstDriveIndex), static_cast<unsigned long>(slot + 1));
    // Holds the 14-character prefix, a reply of up to 246 and two spare zeros. The prefix is
    // copied without its NUL, so the reply joins it directly, as in
    // "\\?\GLOBALROOT\Device\HarddiskVolume3".
    char path[14 + 246 + 2] = {};
    memcpy(path, kGlobalRoot, 14);
    DWORD n = Volumes().QueryDosDeviceA(device, path + 14, 246);
    // A total under 20 characters means a reply of fewer than 6, which is treated as no name at
    // all.
    if (n == 0 || strlen(path) < 20) {
        DiskLog("Could not find a DOS volume name for '%s': %s", device, GetLastErrorText());
        return {};
    }
    std::string result = path;
    if (keepTrailingBackslash)
        result += '\\';
    return result;
}

// Returns a disk number, or -1 for a failure, a volume on several extents or a number that is too
// high. The handle stays open and belongs to the caller; path appears only in the log.
int GetDiskNumberOfHandle(HANDLE h, const char* path) {
    IDeviceIo& io = Devices();
    alignas(8) BYTE extentsBuffer[200] = {};
    DWORD returned = 0;
    int number = -1;
    const auto* extents = reinterpret_cast<const VOLUME_DISK_EXTENTS*>(extentsBuffer);
    if (io.DeviceIoControl(h, IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS, nullptr, 0, extentsBuffer,
                           sizeof(extentsBuffer), &returned) &&
        returned > 0 && extents->NumberOfDiskExtents >= 1) {
        if (extents->NumberOfDiskExtents > 1) {
            DiskLog("Ignoring drive '%s' as it spans multiple disks (RAID?)", path);
            return -1;
        }
        number = static_cast<int>(extents->Extents[0].DiskNumber);
    } else {
        // A device that reports no volume extents may still know its device number, so that is
        // asked next.
        STORAGE_DEVICE_NUMBER deviceNumber{};
        returned = 0;
        BOOL ok = io.DeviceIoControl(h, IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &deviceNumber,
                                     sizeof(deviceNumber), &returned);
        if (!ok || returned == 0) {
            DiskLog("Could not get device number for device %s %s", path,
                    ok ? "(empty data)" : GetLastErrorText());
            return -1;
        }
        number = static_cast<int>(deviceNumber.DeviceNumber);
    }
    // Disk 63 is still accepted, 64 is refused.
    if (number >= kMaxDiskNumber) {
        DiskLog("Device Number for device %s is too big (%d) - ignoring device", path, number);
        DiskLog(
            "NOTE: This may be due to an excess of Virtual Drives, such as hidden ones created by the XBox "
            "PC app");
        return -1;
    }
    return number;
}

// Writes the matching letters in upper case, in list order and closed by a NUL, so the buffer
// needs 27 characters for the full 26 letters. Either output may be null. A drive without letters
// is not a failure in itself: letters is then empty.
bool FindDriveLetters(DWORD driveIndex, char* letters, UINT* driveType) {
    // The Win32 device layer looks NtQueryVolumeInformationFile up in Ntdll
    // once per process; the image layer answers the same query itself.
    if (letters != nullptr)
        letters[0] = '\0';
    if (driveType != nullptr)
        *driveType = DRIVE_UNKNOWN;
    if (!IsValidDriveIndex(driveIndex))
        return false;

    IVolumeNamespace& ns = Volumes();
    IDeviceIo& io = Devices();
    char strings[kDriveStringsSize] = {};
    DWORD size = ns.GetLogicalDriveStringsA(sizeof(strings), strings);
    if (size == 0) {
        DiskLog("GetLogicalDriveStrings failed: %s", GetLastErrorText());
        return false;
    }
    // When the buffer is too small the call returns the size it needs, not 0, so this case needs
    // its own test.
    if (size > sizeof(strings)) {
        DiskLog("GetLogicalDriveStrings: Buffer too small (required %lu vs. %zu)",
                static_cast<unsigned long>(size), sizeof(strings));
        return false;
    }
    int count = 0;
    // The list is a run of NUL-terminated roots closed by an empty one: "C:\", "D:\", "". Each
    // step moves 4 bytes.
    for (const char* root = strings; *root != '\0'; root += strlen(root) + 1) {
        if (!isalpha(static_cast<unsigned char>(root[0])))
            continue;
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
        UINT type = ns.GetDriveTypeA(root);
        if (type != DRIVE_REMOVABLE && type != DRIVE_FIXED)
            continue;
        char device[8];
        snprintf(device, sizeof(device), "\\\\.\\%c:", letter);
        DeviceHandle h(OpenFileWithTimeout(device, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr,
                                           kVolumeOpenTimeoutMs));
        if (!h.valid()) {
            // Only a time-out is worth a log line; a letter that fails to open for another reason
            // is passed over quietly.
            if (::GetLastError() == WAIT_TIMEOUT)
                DiskLog("Warning: Time-out while trying to query drive %c", letter);
            continue;
        }
        DWORD deviceType = 0, characteristics = 0;
        // A floppy drive can also report itself as removable, so the device characteristics settle
        // it. If this query fails, the letter stays in the running.
        if (io.QueryFsDeviceInformation(h.get(), &deviceType, &characteristics) == kStatusSuccess &&
            (characteristics & kFileFloppyDiskette) != 0)
            continue;
        int number = GetDiskNumberOfHandle(h.get(), device);
        h.reset();
        // The test for -1 has to precede the cast, which would turn it into a large unsigned
        // number. With several letters, driveType ends up as the type of the last one.
        if (number >= 0 && static_cast<DWORD>(number) + kFirstDriveIndex == driveIndex && count < 26) {
            if (letters != nullptr)
                letters[count] = letter;
            ++count;
            if (driveType != nullptr)
                *driveType = type;
        }
    }
    bool result = true;
    // Without a letter there is no root whose type could be asked, so the media type of the
    // physical drive decides. A failed query makes the result false, while a medium that is
    // neither fixed nor removable leaves DRIVE_UNKNOWN and the result true.
    if (count == 0 && driveType != nullptr) {
        DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, false));
        alignas(8) BYTE geometry[256] = {};
        DWORD returned = 0;
        result = h.valid() && io.DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0,
                                                 geometry, sizeof(geometry), &returned);
        if (result && returned > 0) {
            MEDIA_TYPE media = reinterpret_cast<DISK_GEOMETRY_EX*>(geometry)->Geometry.MediaType;
            if (media == FixedMedia)
                *driveType = DRIVE_FIXED;
            else if (media == RemovableMedia)
                *driveType = DRIVE_REMOVABLE;
        }
    }
    if (letters != nullptr)
        letters[count] = '\0';
    return result;
}

// The label points to static or per-thread storage: the caller must not free it, and a later call
// on the same thread may overwrite it. True means that the letter search worked, not that a label
// was found; without one the text is "NO_LABEL".
bool GetDiskLabel(DWORD driveIndex, char* letters, const char** label) {
    // Per thread, so that two scans on two workers do not share one label.
    static thread_local char labelBuffer[261];
    static const char kNoLabel[] = "NO_LABEL";
    *label = kNoLabel;
    if (!FindDriveLetters(driveIndex, letters, nullptr))
        return false;

    labelBuffer[0] = '\0';
    // Only the first letter is asked. The function returns from this branch, so an unlabelled
    // volume is not tried again by handle.
    if (letters != nullptr && letters[0] != '\0') {
        char root[] = "#:\\";
        root[0] = letters[0];
        if (GetVolumeInformationUtf8(root, labelBuffer, sizeof(labelBuffer), nullptr, nullptr, nullptr,
                                     nullptr, 0) &&
            labelBuffer[0] != '\0')
            *label = labelBuffer;
        return true;
    }
    // With no root path to use, the label has to be read through a volume handle. A failure from
    // here on still returns true, with "NO_LABEL".
    DeviceHandle h(GetLogicalHandle(driveIndex, 0, false, false, false));
    if (!h.valid())
        return true;
    wchar_t wideLabel[64] = {};
    wchar_t fsName[64] = {};
    if (Volumes().GetVolumeInformationByHandleW(h.get(), wideLabel, 64, nullptr, nullptr, nullptr, fsName,
                                                64)) {
        const std::string utf8 = WideToUtf8(wideLabel);
        // The size must be strictly below the buffer's 261 bytes, because the copy includes the
        // NUL.
        if (!utf8.empty() && utf8.size() < sizeof(labelBuffer)) {
            memcpy(labelBuffer, utf8.c_str(), utf8.size() + 1);
            *label = labelBuffer;
        }
    }
    return true;
}

// On failure the caller's offset is left untouched, so it may be read only after true.
bool GetPartitionStartOffset(char letter, uint64_t* offset) {
    char path[] = "\\\\.\\#:";
    path[4] = letter;
    DeviceHandle owned(CreateFileUtf8(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
    if (!owned.valid()) {
        DiskLog("Could not open image '%s': %s", path, GetLastErrorText());
        return false;
    }
    const HANDLE h = owned.get();
    IDeviceIo& io = Devices();
    DWORD returned = 0;
    PARTITION_INFORMATION info{};
    PARTITION_INFORMATION_EX infoEx{};
    // The older query serves MBR disks only. On a GPT disk it fails, and the extended query
    // answers instead.
    if (io.DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &info, sizeof(info), &returned)) {
        *offset = static_cast<uint64_t>(info.StartingOffset.QuadPart);
    } else if (io.DeviceIoControl(h, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &infoEx, sizeof(infoEx),
                                  &returned)) {
        *offset = static_cast<uint64_t>(infoEx.StartingOffset.QuadPart);
    } else {
        DiskLog("Failed to get partition info (both regular and _ex)");
        return false;
    }
    return true;
}

std::string GetPartitionFsName(DWORD driveIndex, uint64_t offset) {
    // The trailing backslash is requested because GetVolumeInformationW expects a root path.
    std::string name = GetLogicalName(driveIndex, offset, true);
    if (name.empty()) {
        DiskLog("No volume information for drive 0x%02x", static_cast<unsigned>(driveIndex));
        return {};
    }
    const std::wstring wideName = Utf8ToWide(name);
    wchar_t fs[32] = {};
    if (!Volumes().GetVolumeInformationW(wideName.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fs, 32)) {
        DiskLog("No volume information for drive 0x%02x", static_cast<unsigned>(driveIndex));
        return {};
    }
    return WideToUtf8(fs);
}

// An output whose query fails stays 0, and 0 is also a real disk number, so both may be trusted
// only when the return value is 0.
DWORD GetLetterDiskAndPartition(const char* letterColon, DWORD* diskNumber, DWORD* partitionNumber) {
    *diskNumber = 0;
    *partitionNumber = 0;
    // Exactly a letter and a colon: "C:" passes, while "C:\" is refused because it would name the
    // root directory.
    if (letterColon == nullptr || strlen(letterColon) != 2)
        return ERROR_INVALID_DATA;
    std::string path = std::string("\\\\?\\") + letterColon;
    IDeviceIo& io = Devices();
    // Access 0 is enough for these two queries, so the caller needs no right to read the volume's
    // data.
    DeviceHandle h(io.CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    if (!h.valid())
        return ::GetLastError();
    DWORD result = 0;
    DWORD returned = 0;
    STORAGE_DEVICE_NUMBER number{};
    if (io.DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number),
                           &returned))
        *diskNumber = number.DeviceNumber;
    else
        result = ::GetLastError();
    PARTITION_INFORMATION_EX info{};
    // Runs even when the disk number could not be read, so one output may be set without the
    // other. If both queries fail, this later error is the one returned.
    if (io.DeviceIoControl(h.get(), IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &info, sizeof(info),
                           &returned))
        *partitionNumber = info.PartitionNumber;
    else
        result = ::GetLastError();
    return result;
}

DWORD GetLetterDiskAndPartition(const wchar_t* letterColon, DWORD* diskNumber, DWORD* partitionNumber) {
    *diskNumber = 0;
    *partitionNumber = 0;
    // Holding both characters to ASCII makes the narrowing casts below lossless.
    if (letterColon == nullptr || wcslen(letterColon) != 2 || letterColon[0] > 0x7F || letterColon[1] > 0x7F)
        return ERROR_INVALID_DATA;
    char narrow[3] = {static_cast<char>(letterColon[0]), static_cast<char>(letterColon[1]), '\0'};
    return GetLetterDiskAndPartition(narrow, diskNumber, partitionNumber);
}

// Tries the letters from A upward and stops at the first match. Each try opens a device, so a
// partition without a letter costs all 26 attempts.
bool FindLetterOfPartition(DWORD diskNumber, DWORD partitionNumber, std::string* letterColon) {
    letterColon->clear();
    for (char x = 'A'; x <= 'Z'; ++x) {
        char text[3] = {x, ':', '\0'};
        DWORD disk = 0, partition = 0;
        // The code must be 0 before the numbers are compared: a failed lookup leaves zeros, which
        // could pass for disk 0 and partition 0.
        if (GetLetterDiskAndPartition(text, &disk, &partition) == 0 && disk == diskNumber &&
            partition == partitionNumber) {
            *letterColon = text;
            break;
        }
    }
    return !letterColon->empty();
}

// Accepts a longer path such as "\\?\C:\" and asks the volume "\\?\C:". Disk 0 is a valid answer,
// so the return code, not the number, tells success from failure.
DWORD GetVolumeDiskNumber(const wchar_t* volumePath, DWORD* diskNumber) {
    *diskNumber = 0;
    std::wstring path = volumePath != nullptr ? volumePath : L"";
    if (path.size() > 6)
        path.resize(6);
    IDeviceIo& io = Devices();
    DeviceHandle h(
        io.CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, 0));
    if (!h.valid())
        return ::GetLastError();
    STORAGE_DEVICE_NUMBER number{};
    DWORD returned = 0;
    if (!io.DeviceIoControl(h.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, nullptr, 0, &number, sizeof(number),
                            &returned))
        return ::GetLastError();
    *diskNumber = number.DeviceNumber;
    return 0;
}

}  // namespace disk
