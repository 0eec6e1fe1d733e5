/*
 * Formats the volume found by drive index and start offset, along one of two paths that
 * FormatPartition picks. FAT32 is built here: query the geometry, plan the layout, build the
 * sectors in memory, write them through the open volume handle, then close it and set the label.
 * Every other file system goes to FormatEx, which reports back through FormatExCallback. That
 * callback has no context argument, so its verdict travels in a process-wide flag that the retry
 * loop sets before each attempt and reads after it.
 */
#include "disk/PartitionFormat.h"

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "Share/ProcAddress.h"
#include "Share/CodePage.h"
#include "bootrec/SectorFile.h"
#include "disk/DiskPlatform.h"
#include "diskbase/DiskBase.h"
#include "diskbase/LittleEndian.h"
#include "disk/DriveAccess.h"
#include "disk/VolumeNames.h"

#include <winioctl.h>

namespace disk {

namespace {

using FormatExFn = void(__stdcall*)(wchar_t* driveRoot, int mediaType, wchar_t* format, wchar_t* label,
                                    BOOL quick, ULONG clusterSize,
                                    BOOLEAN(__stdcall* callback)(int, DWORD, void*));
using EnableCompressionFn = BOOLEAN(__stdcall*)(wchar_t* driveRoot, USHORT compression);

// Filled by ResolveFormatEngine and kept for the life of the process. The compression entry may
// stay null, and its caller tests for that.
FormatExFn g_formatEx = nullptr;
EnableCompressionFn g_enableCompression = nullptr;
// Written by each callback and by each new attempt, without locking.
bool g_formatError = false;

constexpr DWORD kFormatAttempts = 4;
constexpr DWORD kFormatRetryDelayMs = 5000;

// A non-null g_formatEx marks the work as done, so later calls return at once. A failed lookup
// leaves it null and is tried again on the next call.
void ResolveFormatEngine() {
    if (g_formatEx != nullptr)
        return;
    HMODULE fmifs = LoadSystemLibrary("fmifs");
    if (fmifs != nullptr) {
        g_formatEx = GetProcAs<FormatExFn>(fmifs, "FormatEx");
        g_enableCompression = GetProcAs<EnableCompressionFn>(fmifs, "EnableVolumeCompression");
    }
    // Covers both a DLL that did not load and a missing export. Throwing here means the caller
    // never reaches the call through a null pointer.
    if (g_formatEx == nullptr) {
        char message[1024];
        snprintf(message, sizeof(message), "Unable to locate %s() in '%s.dll': %s", "FormatEx", "fmifs",
                 GetLastErrorText());
        throw std::runtime_error(message);
    }
}

// Upper limits are exclusive: exactly 32 GiB gets 32768, one byte less gets 16384. With 512-byte
// sectors the last case is not reached, because PlanFat32 has already refused 2 TiB (2^32
// sectors); larger sectors can reach it.
DWORD DefaultFat32Cluster(uint64_t length) {
    constexpr uint64_t MiB = 1024ull * 1024, GiB = 1024 * MiB;
    if (length < 64 * MiB)
        return 512;
    if (length < 128 * MiB)
        return 1024;
    if (length < 256 * MiB)
        return 2048;
    if (length < 8 * GiB)
        return 4096;
    if (length < 16 * GiB)
        return 8192;
    if (length < 32 * GiB)
        return 16384;
    if (length < 2048 * GiB)
        return 32768;
    return 65536;
}

// Whole sectors at a sector of the volume through the boot-record library's
// sector writer (4 attempts); the device layer knows where the volume starts.
bool WriteSectors(HANDLE h, uint32_t bytesPerSector, uint64_t sector, uint64_t count, const BYTE* data) {
    // An empty request counts as a failure, so a caller must not pass a zero count.
    if (count == 0)
        return false;
    // A short write is a failure too: the byte count must match exactly. The product is computed
    // in 64 bits because count is 64 bits wide.
    return write_sectors(h, bytesPerSector, sector, count, data) ==
           static_cast<int64_t>(count * bytesPerSector);
}

bool WriteSector(HANDLE h, uint32_t bytesPerSector, uint64_t sector, const BYTE* data, const char* what) {
    if (!WriteSectors(h, bytesPerSector, sector, 1, data)) {
        DiskLog("Could not write the %s at sector %llu", what, static_cast<unsigned long long>(sector));
        return false;
    }
    return true;
}

// What the volume reports of itself: sector geometry and the partition.
struct VolumeGeometry {
    DISK_GEOMETRY disk{};
    uint32_t bytesPerSector = 512;
    uint64_t length = 0;
    uint32_t hiddenSectors = 0;
};

// Tries the older form of each query first and falls back to the extended one. On success the
// sector size is at least 512; on failure the struct may be partly filled and must not be used.
bool QueryVolumeGeometry(HANDLE volume, VolumeGeometry* g) {
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &g->disk,
                                   sizeof(g->disk), &returned)) {
        // The regular form's error is reported only when the extended form fails too.
        const DWORD regularError = ::GetLastError();
        // DISK_GEOMETRY_EX is followed by partition and detection data of variable size, so the
        // buffer is larger than the struct.
        BYTE ex[256] = {};
        if (!Devices().DeviceIoControl(volume, IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, ex, sizeof(ex),
                                       &returned)) {
            ::SetLastError(regularError);
            DiskLog("IOCTL_DISK_GET_DRIVE_GEOMETRY error: %s", GetLastErrorText());
            DiskLog("Failed to get device geometry (both regular and _ex)");
            return false;
        }
        g->disk = reinterpret_cast<DISK_GEOMETRY_EX*>(ex)->Geometry;
    }
    // A sector size below 512, zero included, is raised to 512. The size is used as a divisor, and
    // BuildFat32Sectors writes up to byte 511 of its buffers.
    g->bytesPerSector = g->disk.BytesPerSector < 512 ? 512 : g->disk.BytesPerSector;
    PARTITION_INFORMATION partition{};
    if (Devices().DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO, nullptr, 0, &partition,
                                  sizeof(partition), &returned)) {
        g->length = static_cast<uint64_t>(partition.PartitionLength.QuadPart);
        g->hiddenSectors = partition.HiddenSectors;
        return true;
    }
    // The older query does not serve GPT disks, so the extended form is needed there. The first
    // error is kept because the second call overwrites the last error.
    const DWORD regularError = ::GetLastError();
    PARTITION_INFORMATION_EX partitionEx{};
    if (!Devices().DeviceIoControl(volume, IOCTL_DISK_GET_PARTITION_INFO_EX, nullptr, 0, &partitionEx,
                                   sizeof(partitionEx), &returned)) {
        ::SetLastError(regularError);
        DiskLog("IOCTL_DISK_GET_PARTITION_INFO error: %s", GetLastErrorText());
        DiskLog("Failed to get partition info (both regular and _ex)");
        return false;
    }
    g->length = static_cast<uint64_t>(partitionEx.PartitionLength.QuadPart);
    // The extended form gives the start in bytes while the boot sector needs sectors: a start of
    // 1048576 with 512-byte sectors gives 2048.
    g->hiddenSectors =
        static_cast<uint32_t>(static_cast<uint64_t>(partitionEx.StartingOffset.QuadPart) / g->bytesPerSector);
    return true;
}

// The FAT32 layout of a volume: pure arithmetic on its geometry.
struct Fat32Layout {
    uint32_t bytesPerSector = 0;
    uint32_t sectorsPerCluster = 0;
    uint64_t totalSectors = 0;
    uint32_t fatSize = 0;
    // Sectors before the first FAT, including the padding that aligns the data area.
    uint32_t reserved = 0;
    // Data clusters only; the two unusable entries at the head of the FAT are not counted.
    uint64_t clusters = 0;
    uint64_t length = 0;
};

// False, with the refusal logged, when FAT32 cannot hold the volume.
bool PlanFat32(const VolumeGeometry& g, DWORD clusterSize, Fat32Layout* l) {
    const uint32_t bps = g.bytesPerSector;
    l->bytesPerSector = bps;
    l->length = g.length;
    l->totalSectors = g.length / bps;
    // A cluster is at least one sector, so fewer than 65536 sectors can never give the 65536
    // clusters demanded below.
    if (l->totalSectors < 65536) {
        DiskLog("This drive is too small for FAT32 - there must be at least 64K clusters");
        return false;
    }
    // The boot sector stores the total in a 32-bit field, and BuildFat32Sectors narrows it to that
    // width.
    if (l->totalSectors >= 0xFFFFFFFFull) {
        DiskLog("This drive is too big for FAT32 - max 2TB supported");
        return false;
    }
    if (clusterSize == 0)
        clusterSize = DefaultFat32Cluster(g.length);
    // A cluster size below the sector size would divide to zero, for example 512 / 4096, so one
    // sector is the minimum.
    l->sectorsPerCluster = clusterSize / bps == 0 ? 1 : clusterSize / bps;
    // The reserved count depends on the FAT size and is not known yet, so 0 is passed. That counts
    // more sectors than the data area will have, which can only make the FAT larger, not too
    // small.
    l->fatSize = ComputeFatSectors(l->totalSectors, 0, l->sectorsPerCluster, 2, bps);
    // The data area starts on a 1 MiB boundary of the partition.
    const uint64_t mibSectors = (1024ull * 1024) / bps;
    // At least 32 reserved sectors are asked for, then the sum is rounded up to whole MiB and the
    // surplus goes to the reserved area. In the 32 GiB example 2 * 8191 + 32 = 16414 rounds up to
    // 18432 (9 * 2048), leaving 18432 - 16382 = 2050 reserved.
    uint64_t systemArea = 2ull * l->fatSize + 32;
    systemArea = (systemArea + mibSectors - 1) / mibSectors * mibSectors;
    l->reserved = static_cast<uint32_t>(systemArea - 2ull * l->fatSize);
    l->clusters = (l->totalSectors - l->reserved - 2ull * l->fatSize) / l->sectorsPerCluster;
    // A FAT32 entry uses 28 bits for the cluster number.
    if (l->clusters > 0x0FFFFFFF) {
        DiskLog(
            "This drive has more than 2^28 clusters, try to specify a larger cluster size or use the "
            "default");
        return false;
    }
    if (l->clusters < 65536) {
        DiskLog(
            "FAT32 must have at least 65536 clusters, try to specify a smaller cluster size or use the "
            "default");
        return false;
    }
    // Cross-checks the estimate against the final cluster count at 4 bytes per entry. The 32 GiB
    // example needs 8190 sectors and has 8191.
    if ((l->clusters * 4 + bps - 1) / bps > l->fatSize) {
        DiskLog("This drive is too big for large FAT32 format");
        return false;
    }
    return true;
}

// The three kinds of metadata sectors the formatter writes.
struct Fat32Sectors {
    std::vector<BYTE> boot, fsInfo, fat;
};

// Builds one sector image of each kind, zero-filled first, so fields not set here stay zero. FAT32
// relies on that for the root entry count and the 16-bit total and FAT size fields. The sector
// size must be at least 512.
Fat32Sectors BuildFat32Sectors(const VolumeGeometry& g, const Fat32Layout& l, uint32_t volumeId) {
    const uint32_t bps = l.bytesPerSector;
    Fat32Sectors out{std::vector<BYTE>(bps, 0), std::vector<BYTE>(bps, 0), std::vector<BYTE>(bps, 0)};
    BYTE* b = out.boot.data();
    // A short jump over the parameter block: 2 + 0x58 = 0x5A (90), the first byte after the
    // file-system text at 82.
    b[0] = 0xEB;
    b[1] = 0x58;
    b[2] = 0x90;
    memcpy(b + 3, "MSWIN4.1", 8);
    diskbase::PutLe16(b + 11, bps);
    b[13] = static_cast<BYTE>(l.sectorsPerCluster);
    diskbase::PutLe16(b + 14, l.reserved);
    b[16] = 2;
    b[21] = 0xF8;
    diskbase::PutLe16(b + 24, g.disk.SectorsPerTrack);
    diskbase::PutLe16(b + 26, g.disk.TracksPerCylinder);
    diskbase::PutLe32(b + 28, g.hiddenSectors);
    diskbase::PutLe32(b + 32, static_cast<uint32_t>(l.totalSectors));
    diskbase::PutLe32(b + 36, l.fatSize);
    // The root directory starts at cluster 2, the first data cluster. Its FAT entry below and the
    // root cluster cleared by the writer depend on this number.
    diskbase::PutLe32(b + 44, 2);
    // FSInfo in sector 1 and the backup boot sector in sector 6 must agree with the sector numbers
    // used in WriteFat32Sectors.
    diskbase::PutLe16(b + 48, 1);
    diskbase::PutLe16(b + 50, 6);
    b[64] = 0x80;
    // This signature tells readers that the volume ID, label and file-system text after it are
    // present.
    b[66] = 0x29;
    diskbase::PutLe32(b + 67, volumeId);
    memcpy(b + 71, "NO NAME    ", 11);
    memcpy(b + 82, "FAT32   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    // The mark belongs at bytes 510 and 511 whatever the sector size; larger sectors carry a
    // second copy in their last two bytes.
    if (bps != 512) {
        b[bps - 2] = 0x55;
        b[bps - 1] = 0xAA;
    }
    BYTE* f = out.fsInfo.data();
    diskbase::PutLe32(f, 0x41615252);
    diskbase::PutLe32(f + 484, 0x61417272);
    // The root directory takes one cluster, so one less than the total is free and the search hint
    // starts at cluster 3.
    diskbase::PutLe32(f + 488, static_cast<uint32_t>(l.clusters - 1));
    diskbase::PutLe32(f + 492, 3);
    // Stored little-endian as 00 00 55 AA, which puts the boot mark at bytes 510 and 511 of this
    // sector as well.
    diskbase::PutLe32(f + 508, 0xAA550000);
    // Entry 0 repeats the media byte F8 from the boot sector, entry 1 is reserved, and entry 2
    // ends the root directory's one-cluster chain. The remaining entries are zero, meaning free.
    diskbase::PutLe32(out.fat.data(), 0x0FFFFFF8);
    diskbase::PutLe32(out.fat.data() + 4, 0x0FFFFFFF);
    diskbase::PutLe32(out.fat.data() + 8, 0x0FFFFFFF);
    return out;
}

// Runs after planning and before the first write, so the log holds the layout even when writing
// fails.
void LogFat32Layout(const Fat32Layout& l, uint32_t volumeId) {
    DiskLog("Size : %s %lu sectors", SizeText(l.length).c_str(), static_cast<unsigned long>(l.totalSectors));
    DiskLog("Cluster size %lu bytes, %lu bytes per sector",
            static_cast<unsigned long>(l.sectorsPerCluster * l.bytesPerSector),
            static_cast<unsigned long>(l.bytesPerSector));
    DiskLog("Volume ID is %x:%x", volumeId >> 16, volumeId & 0xFFFF);
    DiskLog("%lu Reserved sectors, %lu sectors per FAT, %lu FATs", static_cast<unsigned long>(l.reserved),
            static_cast<unsigned long>(l.fatSize), 2ul);
    DiskLog("%llu Total clusters", static_cast<unsigned long long>(l.clusters));
    DiskLog("%lu Free clusters", static_cast<unsigned long>(l.clusters - 1));
}

// The writer: clears the system area and the root cluster, then puts the
// boot and FSInfo sectors (and their backups) and the first FAT sectors.
bool WriteFat32Sectors(HANDLE volume, const Fat32Layout& l, const Fat32Sectors& sectors) {
    const uint32_t bps = l.bytesPerSector;
    // Reserved sectors, both FATs and the root cluster; never beyond them.
    const uint64_t clearEnd = 2ull * l.fatSize + l.reserved + l.sectorsPerCluster;
    DiskLog("Clearing out %d sectors for reserved sectors, FATs and root cluster...",
            static_cast<int>(clearEnd));
    // In sectors, so the buffer is 64 KiB with 512-byte sectors. In the 32 GiB example 18496
    // sectors take 145 writes, the last of only 64 sectors.
    constexpr uint64_t kBurst = 128;
    std::vector<BYTE> zeros;
    try {
        zeros.assign(kBurst * bps, 0);
    } catch (...) {
        DiskLog("Failed to allocate memory");
        return false;
    }
    for (uint64_t at = 0; at < clearEnd; at += kBurst) {
        const uint64_t count = clearEnd - at < kBurst ? clearEnd - at : kBurst;
        if (!WriteSectors(volume, bps, at, count, zeros.data())) {
            DiskLog("Error clearing reserved sectors");
            return false;
        }
    }
    DiskLog("Initializing reserved sectors and FATs...");
    // Sectors 0, 1, 6 and 7 all lie in the reserved area, which PlanFat32 makes at least 32
    // sectors long.
    if (!WriteSector(volume, bps, 0, sectors.boot.data(), "boot sector") ||
        !WriteSector(volume, bps, 1, sectors.fsInfo.data(), "FSInfo sector") ||
        !WriteSector(volume, bps, 6, sectors.boot.data(), "backup boot sector") ||
        !WriteSector(volume, bps, 7, sectors.fsInfo.data(), "backup FSInfo sector"))
        return false;
    // Both copies get the same first sector. In the 32 GiB example they start at 2050 and 2050 +
    // 8191 = 10241.
    for (int i = 0; i < 2; ++i) {
        const uint64_t at = l.reserved + static_cast<uint64_t>(i) * l.fatSize;
        DiskLog("FAT #%d sector at address: %d", i, static_cast<int>(at));
        if (!WriteSector(volume, bps, at, sectors.fat.data(), "FAT"))
            return false;
    }
    // A failed flush is only logged; the result depends on the sector writes.
    if (!Devices().FlushFileBuffers(volume))
        DiskLog("Could not flush the volume: %s", GetLastErrorText());
    return true;
}

// The dismount comes before the raw writes so that a mounted file system does not work on the
// sectors being replaced. Geometry and plan are settled before anything is written.
bool WriteFat32Volume(HANDLE volume, DWORD clusterSize, uint32_t volumeId) {
    DismountVolume(volume);
    VolumeGeometry geometry;
    Fat32Layout layout;
    if (!QueryVolumeGeometry(volume, &geometry) || !PlanFat32(geometry, clusterSize, &layout))
        return false;
    LogFat32Layout(layout, volumeId);
    return WriteFat32Sectors(volume, layout, BuildFat32Sectors(geometry, layout, volumeId));
}

}  // namespace

const char* FileSystemName(int code) {
    // The order must follow FileSystemCode, because the code is the index.
    static const char* const kNames[] = {"FAT",  "FAT32", "NTFS", "UDF", "exFAT",
                                         "ReFS", "ext2",  "ext3", "ext4"};
    return code >= 0 && code <= 8 ? kNames[code] : "";
}

std::wstring Utf8ToWideString(const char* text) {
    if (text == nullptr || text[0] == '\0')
        return std::wstring();
    wchar_t* wide = Utf8ToWideAlloc(text);
    if (wide == nullptr)
        return std::wstring();
    // The converted text is a heap buffer owned by this function: it is copied, then released with
    // free. A failed conversion gives the same empty string as empty input.
    std::wstring out(wide);
    free(wide);
    return out;
}

// One FAT sector holds bytesPerSector / 4 entries, each standing for one cluster, and costs
// fatCount sectors itself, hence the divisor. The two extra clusters pay for the reserved entries,
// and the + 1 covers the remainder. With 67108864 sectors, none reserved, 64 per cluster and 2
// FATs: 67108992 / 8194 = 8190, plus 1 is 8191. The cluster size must not be zero.
uint32_t ComputeFatSectors(uint64_t totalSectors, uint32_t reservedSectors, uint32_t sectorsPerCluster,
                           uint32_t fatCount, uint32_t bytesPerSector) {
    const uint64_t numerator = (totalSectors - reservedSectors) + 2ull * sectorsPerCluster;
    const uint64_t denominator = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector / 4 + fatCount;
    return static_cast<uint32_t>(numerator / denominator + 1);
}

// Mixes the local date and time into two 16-bit halves, so equal IDs are possible. For the low
// half, month 3, day 5, second 20 and 500 ms give 773 + 5170 = 5943 (0x1737).
uint32_t MakeVolumeId() {
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    const uint32_t low = ((t.wMonth * 256u + t.wDay) + (t.wSecond * 256u + t.wMilliseconds / 10u)) & 0xFFFF;
    const uint32_t high = ((t.wHour * 256u + t.wMinute) + t.wYear) & 0xFFFF;
    return (high << 16) | low;
}

bool FormatLargeFat32(DWORD driveIndex, uint64_t offset, DWORD clusterSize, const char* fsName,
                      const char* label) {
    // Only the first three letters are compared, so "FAT" and "FAT32" both pass; either way FAT32
    // is written.
    if (fsName == nullptr || strncmp(fsName, "FAT", 3) != 0)
        return false;
    const uint32_t volumeId = MakeVolumeId();
    // One volume-name scan serves both the open (GetLogicalHandle's own steps:
    // the name without its backslash) and the label: formatting keeps the
    // volume's name, and each scan opens every volume of the machine.
    const std::string name = GetLogicalName(driveIndex, offset, true);
    {
        DeviceHandle volume;
        if (name.empty()) {
            DiskLog("No logical drive found (unpartitioned?)");
        } else {
            // Without the trailing backslash the name opens the volume itself; with it, the path
            // would mean the root directory. SetVolumeLabelW needs the backslash, so name keeps
            // its own.
            const std::string path = name.back() == '\\' ? name.substr(0, name.size() - 1) : name;
            volume.reset(OpenDeviceHandle(path.c_str(), true, true, false));
        }
        if (!volume.valid()) {
            DiskLog("Invalid logical volume handle");
            return false;
        }
        if (!WriteFat32Volume(volume.get(), clusterSize, volumeId))
            return false;
        // The block ends here so that the volume handle is gone before the label is set through
        // the file system, which has to mount the new volume.
        DiskLog("Setting label...");
    }
    const std::wstring wideName = Utf8ToWideString(name.c_str());
    // A null label becomes an empty string, which sets no label.
    const std::wstring wideLabel = Utf8ToWideString(label);
    if (wideName.empty() || !Volumes().SetVolumeLabelW(wideName.c_str(), wideLabel.c_str()))
        DiskLog("Could not set label: %s", GetLastErrorText());
    DiskLog("Format completed.");
    return true;
}

BOOLEAN __stdcall FormatExCallback(int command, DWORD /*action*/, void* data) {
    // Refusal is the default: only commands 0, 1 and 15, and an 11 that reports success, answer
    // TRUE.
    bool goOn = false;
    switch (command) {
        case 0:
        case 1:
        case 15:
            goOn = true;
            break;
        case 11:
            // Command 11 carries the final result as a BOOLEAN; missing data counts as failure.
            goOn = data != nullptr && *static_cast<const BOOLEAN*>(data) != 0;
            if (!goOn)
                DiskLog("Error while formatting");
            break;
        case 14: {
            const char* text =
                data != nullptr ? *reinterpret_cast<char* const*>(static_cast<BYTE*>(data) + 8) : nullptr;
            if (text != nullptr) {
                // The engine's text is in the OEM code page and may end in line breaks or blanks.
                // It is trimmed, converted to UTF-8 for the log, and dropped when nothing remains.
                std::string line(text);
                while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
                    line.pop_back();
                if (!line.empty())
                    DiskLog("%s", diskbase::WideToUtf8(MultiByteToWideInline(CP_OEMCP, line)).c_str());
            }
            break;
        }
        case 3:
            DiskLog("Incompatible File System");
            break;
        case 6:
            DiskLog("Access denied");
            break;
        case 7:
            DiskLog("Media is write protected");
            break;
        case 8:
            DiskLog("Volume is in use");
            break;
        case 9:
            DiskLog("Cannot quick format this volume");
            break;
        case 12:
            DiskLog("Bad label");
            break;
        case 16:
        case 17:
            DiskLog("Unsupported cluster size");
            break;
        case 18:
            DiskLog("Volume is too %s", "small");
            break;
        case 19:
            DiskLog("Volume is too %s", "big");
            break;
        case 20:
            DiskLog("No media in drive");
            break;
        case 24:
            DiskLog("The device is not ready");
            break;
        case 37:
            DiskLog("Partition start offset is not aligned to the cluster size");
            break;
        default:
            DiskLog("FormatExCallback: Received unhandled command 0x%02X - aborting", command);
            break;
    }
    // Every command overwrites the flag, so after FormatEx returns it reflects the last callback
    // alone.
    g_formatError = !goOn;
    return goOn ? TRUE : FALSE;
}

bool FormatExErrorFlag() {
    return g_formatError;
}

bool FormatWithFormatEx(DWORD driveIndex, const DriveInfo* info, uint64_t offset, DWORD clusterSize,
                        const char* fsName, const char* label, DWORD flags) {
    const std::wstring wideLabel = Utf8ToWideString(label);
    std::wstring wideFs = Utf8ToWideString(fsName);
    DiskLog("Formatting to %s (using IFS)", fsName != nullptr ? fsName : "");
    std::wstring volume = Utf8ToWideString(GetLogicalName(driveIndex, offset, true).c_str());
    if (volume.empty()) {
        DiskLog("Could not read volume name (%s)", GetLastErrorText());
        ::SetLastError(ERROR_GEN_FAILURE);
        return false;
    }
    // FormatEx gets the volume name without its backslash; the compression call below adds it
    // again.
    if (volume.back() == L'\\')
        volume.pop_back();
    {
        const char* current = setlocale(LC_ALL, nullptr);
        // A later setlocale call may overwrite the returned string, so the name is copied. The
        // destructor puts the locale back even when ResolveFormatEngine throws.
        std::string saved = current != nullptr ? current : "C";
        struct Restore {
            std::string locale;
            ~Restore() { setlocale(LC_ALL, locale.c_str()); }
        } restore{saved};
        ResolveFormatEngine();
    }
    // 0 asks the engine for its own default, and anything below 512 is treated the same way.
    if (clusterSize >= 512) {
        DiskLog("Using cluster size: %d bytes", static_cast<int>(clusterSize));
    } else {
        DiskLog("Using default cluster size");
        clusterSize = 0;
    }
    const bool quick = (flags & kFormatQuick) != 0;
    DiskLog("%s format was selected", quick ? "Quick" : "Slow");
    // FormatEx takes non-const pointers, so it is given writable strings.
    std::wstring labelCopy = wideLabel;
    for (DWORD attempt = 1;; ++attempt) {
        // The last callback decides; an engine that never calls back has not
        // formatted anything, so the flag starts each attempt set.
        g_formatError = true;
        g_formatEx(volume.data(), info != nullptr ? static_cast<int>(info->MediaType) : 0, wideFs.data(),
                   labelCopy.data(), quick ? TRUE : FALSE, clusterSize, FormatExCallback);
        if (!g_formatError)
            break;
        // The fourth failure returns without sleeping, so the waits add up to at most 15 seconds.
        if (attempt >= kFormatAttempts)
            return false;
        DiskLog("%s - Retrying...", GetLastErrorText());
        Clock().Sleep(kFormatRetryDelayMs);
    }
    // Runs only after a successful format, and its failure is logged without changing the result.
    if (flags & kFormatCompress) {
        std::wstring root = volume + L"\\";
        if (g_enableCompression != nullptr && g_enableCompression(root.data(), COMPRESSION_FORMAT_DEFAULT))
            DiskLog("Enabled NTFS compression");
        else
            DiskLog("Could not enable NTFS compression: %s", GetLastErrorText());
    }
    DiskLog("Format completed.");
    return true;
}

// The common entry point. The FAT32 path takes neither info nor flags, so the quick and compress
// options affect only FormatEx.
bool FormatPartition(DWORD driveIndex, const DriveInfo* info, uint64_t offset, DWORD clusterSize,
                     int fileSystem, const char* label, DWORD flags) {
    // A nonzero cluster size must be a power of two: 4096 & 4095 is 0 and passes, 6144 & 6143 is
    // 4096 and is refused. Zero is let through because both paths read it as the default size.
    if (driveIndex < 0x80 || driveIndex > 0x100 || fileSystem < 0 || fileSystem >= 9 ||
        (clusterSize != 0 && (clusterSize & (clusterSize - 1)) != 0)) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (fileSystem == kFsFat32)
        return FormatLargeFat32(driveIndex, offset, clusterSize, "FAT32", label);
    return FormatWithFormatEx(driveIndex, info, offset, clusterSize, FileSystemName(fileSystem), label,
                              flags);
}

}  // namespace disk
