/*
 * Creates a FAT16 volume in a byte range of a raw disk, lists its files and copies a directory
 * tree into it, working on sectors and clusters directly. Creation derives the positions from
 * place and size in PlanFat16, then writes the boot sector, both FATs and the root directory.
 * Listing and copying rebuild the geometry from that boot sector, so the volume must be formatted
 * first. During a copy Fat16Copier allocates clusters in a FAT held in memory and writes file data
 * and subdirectories straight to the disk; the FATs and the root directory follow only after the
 * walk has succeeded.
 */
#include "disk/Fat16RawDisk.h"

#include <cstring>
#include <memory>
#include <new>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "bootrec/BootCodeImages.h"
#include "disk/DiskPlatform.h"
#include "diskbase/DiskBase.h"
#include "diskbase/LittleEndian.h"
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"

namespace disk {

namespace {

using diskbase::Le16;
using diskbase::Le32;
using diskbase::PutLe16;
using diskbase::PutLe32;
using diskbase::SeekTo;

// The cluster size used for new volumes: 8 sectors of 512 bytes or 1 sector of 4096. Volumes that
// are read back use the size in their own boot sector instead.
constexpr DWORD kClusterBytes = 4096;
constexpr WORD kRootEntries = 512;
constexpr size_t kEntrySize = 32;
constexpr BYTE kAttrDirectory = 0x10;
constexpr BYTE kAttrArchive = 0x20;
constexpr BYTE kAttrVolume = 0x08;
constexpr uint16_t kEndOfChain = 0xFFFF;

// Reads exactly size bytes at the handle's position.
bool ReadExact(HANDLE h, void* buffer, DWORD size, DWORD* got = nullptr) {
    DWORD read = 0;
    BOOL ok = Devices().ReadFile(h, buffer, size, &read);
    // Stored on failure as well, so that ReadCopyTarget can log how many bytes a short read
    // delivered.
    if (got != nullptr)
        *got = read;
    return ok && read == size;
}

// Logs nothing itself, unlike WriteRegion: the copier's methods report a failure with the name of
// the file or directory step it belongs to.
bool WriteAt(HANDLE h, uint64_t offset, const void* data, DWORD size) {
    return SeekTo(h, offset) && WriteFileWithRetry(h, data, size, nullptr, 4);
}

// Geometry read back from a boot sector.
struct Fat16Geometry {
    DWORD bytesPerSector = 0;
    DWORD sectorsPerCluster = 0;
    DWORD clusterBytes = 0;
    WORD reserved = 0;
    BYTE fats = 0;
    WORD rootEntries = 0;
    DWORD fatSectors = 0;
    DWORD rootSectors = 0;
    // These three are byte offsets on the handle, with the volume's own start already added, so
    // they can be passed to SeekTo as they are.
    uint64_t fatOffset = 0;
    uint64_t rootOffset = 0;
    uint64_t dataOffset = 0;

    // Cluster numbers start at 2, which is the first cluster of the data area. With clusters of
    // 4096 bytes, cluster 5 lies at dataOffset + 3 * 4096 = dataOffset + 12288. The cluster must
    // be at least 2, as the unsigned subtraction would wrap; callers check this first.
    uint64_t ClusterOffset(uint32_t cluster) const {
        return dataOffset + static_cast<uint64_t>(cluster - 2) * clusterBytes;
    }
};

// Turns the parameter block of a boot sector into the sizes and offsets the listing and the copy
// work with. The caller checks the boot mark; the bytes must reach at least to offset 23. On false
// the record is only partly filled and must not be used.
bool GeometryFromBootSector(const BYTE* boot, uint64_t offset, Fat16Geometry* g) {
    g->bytesPerSector = Le16(boot + 11);
    g->sectorsPerCluster = boot[13];
    g->reserved = Le16(boot + 14);
    g->fats = boot[16];
    g->rootEntries = Le16(boot + 17);
    g->fatSectors = Le16(boot + 22);
    // Sector and cluster size are divisors later on, so zero cannot be let through. A zero FAT
    // size in this 16-bit field is also what a FAT32 volume shows, and such a volume cannot be
    // handled here.
    if (g->bytesPerSector == 0 || g->sectorsPerCluster == 0 || g->fatSectors == 0)
        return false;
    g->clusterBytes = g->bytesPerSector * g->sectorsPerCluster;
    // Rounded up to whole sectors: 512 entries of 32 bytes are 16384 bytes, which makes 32 sectors
    // of 512 bytes or 4 sectors of 4096.
    g->rootSectors = (g->bytesPerSector + g->rootEntries * 32u - 1) / g->bytesPerSector;
    g->fatOffset = offset + static_cast<uint64_t>(g->reserved) * g->bytesPerSector;
    // The root directory follows the reserved sectors and the FATs. With 1 reserved sector and 2
    // FATs of 100 sectors it starts at sector 201, which is byte 102912 of the volume for 512-byte
    // sectors.
    g->rootOffset =
        offset + (static_cast<uint64_t>(g->fats) * g->fatSectors + g->reserved) * g->bytesPerSector;
    g->dataOffset = g->rootOffset + static_cast<uint64_t>(g->rootSectors) * g->bytesPerSector;
    return true;
}

// Sizes a buffer (zero-filled); false when the memory cannot be had.
template <class T>
bool TryResize(std::vector<T>& buffer, size_t count) {
    // The sizes come from a boot sector on the disk, so a request may be too large for the memory;
    // the exception is turned into a result that ReadRegion can log.
    try {
        buffer.assign(count, T{});
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Reads a whole region of the volume (the FAT, the root folder) into a buffer
// of its size; `who` and `what` name the caller and the region in the log.
template <class T>
bool ReadRegion(HANDLE h, uint64_t at, DWORD bytes, const char* who, const char* what,
                std::vector<T>& buffer) {
    // The buffer is counted in elements, the read in bytes: a FAT of 51200 bytes becomes 25600
    // entries of 16 bits. The byte count must therefore be a multiple of the element size, which
    // whole sectors are. The entries are stored little-endian and can be used in place on Windows.
    if (!TryResize(buffer, bytes / sizeof(T))) {
        DiskLog("%s: Failed to allocate %s buffer", who, what);
        return false;
    }
    if (!SeekTo(h, at)) {
        DiskLog("%s: Failed to seek to %s", who, what);
        return false;
    }
    if (!ReadExact(h, buffer.data(), bytes)) {
        DiskLog("%s: Failed to read %s", who, what);
        return false;
    }
    return true;
}

// Writes a region back; logged as ReadRegion does.
bool WriteRegion(HANDLE h, uint64_t at, const void* data, DWORD bytes, const char* who, const char* what) {
    if (!SeekTo(h, at)) {
        DiskLog("%s: Failed to seek to %s for write", who, what);
        return false;
    }
    if (!WriteFileWithRetry(h, data, bytes, nullptr, 4)) {
        DiskLog("%s: Failed to write %s", who, what);
        return false;
    }
    return true;
}

// Needs at least 64 bytes. A line of 16 bytes is logged when the next one begins, and the last one
// after the loop, which gives four lines in the log.
void LogBootSectorDump(const BYTE* boot) {
    DiskLog("  Boot sector dump (first 64 bytes):");
    std::string line;
    char hex[8];
    for (int i = 0; i < 64; ++i) {
        if (i % 16 == 0) {
            if (!line.empty())
                DiskLog("%s", line.c_str());
            snprintf(hex, sizeof(hex), "  %04X: ", i);
            line = hex;
        }
        snprintf(hex, sizeof(hex), "%02X ", boot[i]);
        line += hex;
    }
    DiskLog("%s", line.c_str());
}

}  // namespace

namespace {

// The layout of a new FAT16 file system: pure arithmetic on its place and size.
struct Fat16Plan {
    DWORD n = 512;  // bytes per sector
    DWORD totalSectors = 0;
    DWORD sectorsPerCluster = 0;
    DWORD rootSectors = 0;
    // Only the starting guess of the loop in PlanFat16, which replaces it with the size that fits.
    DWORD fatSize = 1;
    DWORD dataSectors = 0;
    DWORD clusters = 0;
    DWORD hidden = 0;
    uint64_t fat1 = 0, fat2 = 0, root = 0, data = 0;  // byte offsets on the disk
};
// The boot sector is the only reserved sector, so the first FAT starts directly behind it.
constexpr WORD kReservedSectors = 1;
constexpr BYTE kFatCount = 2;

// Example with 100 MiB and 512-byte sectors: 204800 sectors in total, 8 per cluster, 32 for the
// root directory. A FAT of 1 sector leaves 25595 clusters, which need a FAT of 100 sectors; with
// 100 sectors 25570 clusters remain, which again need 100, and the loop ends. The parts then start
// at sectors 0 (boot), 1 (FAT1), 101 (FAT2), 201 (root) and 233 (data), counted from the volume's
// start.
Fat16Plan PlanFat16(uint64_t offset, uint64_t size, DWORD n) {
    Fat16Plan p;
    p.n = n;
    p.totalSectors = static_cast<DWORD>(size / n);
    p.sectorsPerCluster = kClusterBytes / n;
    p.rootSectors = (kRootEntries * 32u + n - 1) / n;
    // The FAT size depends on the cluster count and the cluster count on the space the FATs leave,
    // so the two are brought together step by step. The limit of ten rounds ends the loop even if
    // the size should swing between two values.
    for (int round = 0; round < 10; ++round) {
        p.dataSectors = p.totalSectors - kReservedSectors - 2 * p.fatSize - p.rootSectors;
        p.clusters = p.dataSectors / p.sectorsPerCluster;
        // Two bytes for each cluster and four for the two entries at the front that belong to no
        // cluster, rounded up to whole sectors.
        DWORD next = (2 * p.clusters + 4 + n - 1) / n;
        if (next == p.fatSize)
            break;
        p.fatSize = next;
    }
    // The last round may have changed the FAT size: recompute what depends on it.
    p.dataSectors = p.totalSectors - kReservedSectors - 2 * p.fatSize - p.rootSectors;
    p.clusters = p.dataSectors / p.sectorsPerCluster;
    // The number of sectors in front of the volume: a start at 1 MiB gives 2048 with 512-byte
    // sectors. The division drops a remainder, so the offset should be a multiple of the sector
    // size.
    p.hidden = static_cast<DWORD>(offset / n);
    p.fat1 = offset + static_cast<uint64_t>(kReservedSectors) * n;
    p.fat2 = p.fat1 + static_cast<uint64_t>(p.fatSize) * n;
    p.root = p.fat2 + static_cast<uint64_t>(p.fatSize) * n;
    p.data = p.root + static_cast<uint64_t>(p.rootSectors) * n;
    return p;
}

// The FAT type follows from the cluster count alone, and 4085 to 65524 clusters mean FAT16. With
// clusters of 4096 bytes this is a data area of roughly 16 to 256 MiB. Counts outside that range
// are only logged here.
void LogFat16Plan(const Fat16Plan& p, uint64_t offset) {
    if (p.clusters < 4085)
        DiskLog("  WARNING: Cluster count %lu < 4085, should use FAT12 instead", p.clusters);
    if (p.clusters > 65524)
        DiskLog("  WARNING: Cluster count %lu > 65524, should use FAT32 instead", p.clusters);
    DiskLog("  FAT16 parameters:");
    DiskLog("    Total sectors: %lu", p.totalSectors);
    DiskLog("    Sectors per cluster: %lu (cluster size: %lu bytes)", p.sectorsPerCluster,
            p.sectorsPerCluster * p.n);
    DiskLog("    Reserved sectors: %u", kReservedSectors);
    DiskLog("    Number of FATs: %u", kFatCount);
    DiskLog("    Root entries: %u (%lu sectors)", kRootEntries, p.rootSectors);
    DiskLog("    FAT size: %lu sectors (%lu bytes)", p.fatSize, p.fatSize * p.n);
    DiskLog("    Data sectors: %lu", p.dataSectors);
    DiskLog("    Cluster count: %lu", p.clusters);
    DiskLog("    HiddenSectors (BPB offset 0x1C): %lu (0x%08lX)", p.hidden, p.hidden);
    DiskLog("  FAT16 layout (byte offsets):");
    DiskLog("    Boot sector: %llu (0x%llX)", (unsigned long long)offset, (unsigned long long)offset);
    DiskLog("    FAT1: %llu (0x%llX)", (unsigned long long)p.fat1, (unsigned long long)p.fat1);
    DiskLog("    FAT2: %llu (0x%llX)", (unsigned long long)p.fat2, (unsigned long long)p.fat2);
    DiskLog("    Root directory: %llu (0x%llX)", (unsigned long long)p.root, (unsigned long long)p.root);
    DiskLog("    Data area: %llu (0x%llX)", (unsigned long long)p.data, (unsigned long long)p.data);
    DiskLog("  FAT16 layout (sector offsets from FS start):");
    DiskLog("    Boot sector: sector 0");
    DiskLog("    FAT1: sector %u", kReservedSectors);
    DiskLog("    FAT2: sector %lu", kReservedSectors + p.fatSize);
    DiskLog("    Root directory: sector %lu", kReservedSectors + 2 * p.fatSize);
    DiskLog("    Data area: sector %lu", kReservedSectors + 2 * p.fatSize + p.rootSectors);
}

// The 11 label bytes: the label cut and padded, or "NO NAME    ".
void VolumeLabelField(const char* label, char out[12]) {
    // Copies 12 bytes, the NUL included, and the memset below stops after 11, so the field stays a
    // terminated string. A label "DATA" gives DATA and seven spaces; a longer one is cut after 11
    // bytes.
    memcpy(out, "NO NAME    ", 12);
    if (label != nullptr && label[0] != '\0') {
        memset(out, ' ', 11);
        memcpy(out, label, strnlen(label, 11));
    }
}

// Fills a zeroed sector with the boot sector of the plan.
void BuildFat16BootSector(const Fat16Plan& p, const char volumeLabel[12], uint32_t serial, BYTE* b) {
    // A short jump over the parameter block: 0x3C bytes past the two-byte instruction is offset
    // 0x3E, where the boot code copied in below begins.
    b[0] = 0xEB;
    b[1] = 0x3C;
    b[2] = 0x90;
    memcpy(b + 3, "MSDOS5.0", 8);
    PutLe16(b + 11, static_cast<uint16_t>(p.n));
    b[13] = static_cast<BYTE>(p.sectorsPerCluster);
    PutLe16(b + 14, kReservedSectors);
    b[16] = kFatCount;
    PutLe16(b + 17, kRootEntries);
    // The sector count goes into exactly one of two fields, and the other one stays 0. 204800
    // sectors do not fit into 16 bits, so this field is 0 and the 32-bit field at offset 32
    // carries the number.
    PutLe16(b + 19, p.totalSectors < 0x10000 ? static_cast<uint16_t>(p.totalSectors) : 0);
    b[21] = 0xF8;
    PutLe16(b + 22, static_cast<uint16_t>(p.fatSize));
    PutLe16(b + 24, 63);
    PutLe16(b + 26, 255);
    // Boot code adds this number to sectors counted from the volume's start to get sectors of the
    // whole disk, so it has to match the real place of the partition.
    PutLe32(b + 28, p.hidden);
    PutLe32(b + 32, p.totalSectors >= 0x10000 ? p.totalSectors : 0);
    b[36] = 0x80;
    // This mark says that the serial number, the label and the file system name in the next fields
    // are present.
    b[38] = 0x29;
    PutLe32(b + 39, serial);
    memcpy(b + 43, volumeLabel, 11);
    memcpy(b + 54, "FAT16   ", 8);
    // The MS-DOS FAT16 boot code (0x3E..0x1FD) followed by the boot mark.
    memcpy(b + 62, bootcode::kFat16MsDosBody, sizeof(bootcode::kFat16MsDosBody));
    // The mark stands at offset 510 even when the sector is larger than 512 bytes; ListFAT16Files
    // and ReadCopyTarget look for it at the same place.
    b[510] = 0x55;
    b[511] = 0xAA;
}

void LogFat16BootSector(const Fat16Plan& p, const BYTE* b, uint32_t serial, const char volumeLabel[12]) {
    DiskLog("  FAT16 BPB (BIOS Parameter Block) values:");
    DiskLog("    Jump: %02X %02X %02X", b[0], b[1], b[2]);
    DiskLog("    OEM name: %.8s", reinterpret_cast<const char*>(b + 3));
    DiskLog("    Bytes per sector: %lu", static_cast<unsigned long>(p.n));
    DiskLog("    Sectors per cluster: %lu", p.sectorsPerCluster);
    DiskLog("    Reserved sectors: %u", kReservedSectors);
    DiskLog("    Number of FATs: %u", kFatCount);
    DiskLog("    Root entries: %u", kRootEntries);
    DiskLog("    Total sectors (16-bit): %u", Le16(b + 19));
    DiskLog("    Media: 0x%02X", b[21]);
    DiskLog("    Sectors per FAT: %lu", p.fatSize);
    DiskLog("    Sectors per track: 63, heads: 255");
    DiskLog("    Hidden sectors: %lu (0x%08lX) <-- CRITICAL for boot", p.hidden, p.hidden);
    DiskLog("    Total sectors (32-bit): %lu", static_cast<unsigned long>(Le32(b + 32)));
    DiskLog("    Drive number: 0x%02X", b[36]);
    DiskLog("    Volume serial: 0x%08lX", static_cast<unsigned long>(serial));
    DiskLog("    Volume label: %.11s", volumeLabel);
    DiskLog("    File system type: FAT16");
    DiskLog("    This FAT16 partition has standard MS-DOS compatible boot code.");
}

// Both FATs: empty but for the media and end-of-chain entries.
bool WriteEmptyFats(HANDLE h, const Fat16Plan& p) {
    // The count covers whole sectors, as a raw disk takes nothing smaller. Both copies are written
    // from the same buffer and are therefore identical.
    const DWORD fatBytes = p.fatSize * p.n;
    std::unique_ptr<BYTE[]> fat(new (std::nothrow) BYTE[fatBytes]());
    if (!fat) {
        DiskLog("CreateFAT16InRawDisk: Failed to allocate FAT buffer");
        return false;
    }
    // Entries 0 and 1 stand for no cluster. The low byte of the first repeats the media byte 0xF8
    // from the boot sector. The zeros from entry 2 on mark the clusters as free.
    PutLe16(fat.get(), 0xFFF8);
    PutLe16(fat.get() + 2, 0xFFFF);
    DiskLog("  FAT initialized: entry[0]=0x%04X (media), entry[1]=0x%04X (EOC)", 0xFFF8, 0xFFFF);
    if (!WriteFileAtOffset(h, p.fat1, fat.get(), fatBytes, nullptr, 4)) {
        DiskLog("CreateFAT16InRawDisk: Failed to write FAT1");
        return false;
    }
    DiskLog("  FAT1 written: %lu bytes at offset %llu", fatBytes, static_cast<unsigned long long>(p.fat1));
    if (!WriteFileAtOffset(h, p.fat2, fat.get(), fatBytes, nullptr, 4)) {
        DiskLog("CreateFAT16InRawDisk: Failed to write FAT2");
        return false;
    }
    DiskLog("  FAT2 written: %lu bytes at offset %llu", fatBytes, static_cast<unsigned long long>(p.fat2));
    return true;
}

// The root directory: empty, or holding the label as its volume entry, where
// file-system checkers and Windows expect to find it beside the boot sector's copy.
bool WriteRootDirectory(HANDLE h, const Fat16Plan& p, const char* label, const char volumeLabel[12]) {
    const DWORD rootBytes = p.rootSectors * p.n;
    std::unique_ptr<BYTE[]> rootDir(new (std::nothrow) BYTE[rootBytes]());
    if (!rootDir) {
        DiskLog("CreateFAT16InRawDisk: Failed to allocate root dir buffer");
        return false;
    }
    // The volume entry has no data, so its cluster and size stay 0 from the zeroed buffer. The
    // zero byte at the start of the next entry ends the directory for readers. Without a label the
    // very first entry is that end.
    if (label != nullptr && label[0] != '\0') {
        memcpy(rootDir.get(), volumeLabel, 11);
        rootDir[11] = kAttrVolume;
        FILETIME now;
        ::GetSystemTimeAsFileTime(&now);
        uint16_t date = 0, time = 0;
        FatDateTimeFromFileTime(now, &date, &time);
        PutLe16(rootDir.get() + 22, time);
        PutLe16(rootDir.get() + 24, date);
    }
    if (!WriteFileAtOffset(h, p.root, rootDir.get(), rootBytes, nullptr, 4)) {
        DiskLog("CreateFAT16InRawDisk: Failed to write root dir");
        return false;
    }
    DiskLog("  Root directory written: %lu bytes at offset %llu", rootBytes,
            static_cast<unsigned long long>(p.root));
    return true;
}

}  // namespace

// Writes only the file system's own structures and leaves the data area as it is, since free
// clusters are never read. Offset and size are in bytes, and the offset should lie on a sector
// border. After a failure the parts written so far stay on the disk, so the volume is usable only
// when the result is true.
bool CreateFAT16InRawDisk(HANDLE h, uint64_t offset, uint64_t size, DWORD sectorSize, const char* label) {
    DiskLog("=== CreateFAT16InRawDisk: Creating FAT16 filesystem ===");
    DiskLog("  Start offset: %llu (0x%llX)", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(offset));
    DiskLog("  Size: %llu bytes (%s)", static_cast<unsigned long long>(size), SizeText(size).c_str());
    DiskLog("  Sector size: %lu bytes", static_cast<unsigned long>(sectorSize));
    DiskLog("  Volume label: %s", label != nullptr ? label : "(none)");
    const Fat16Plan plan = PlanFat16(offset, size, sectorSize == 0 ? 512 : sectorSize);
    LogFat16Plan(plan, offset);

    std::unique_ptr<BYTE[]> boot(new (std::nothrow) BYTE[plan.n]());
    if (!boot) {
        DiskLog("CreateFAT16InRawDisk: Failed to allocate boot sector");
        return false;
    }
    char volumeLabel[12];
    VolumeLabelField(label, volumeLabel);
    // The low 32 bits of the milliseconds since system start, enough to give volumes made at
    // different moments different serial numbers.
    const uint32_t serial = static_cast<uint32_t>(::GetTickCount64());
    BuildFat16BootSector(plan, volumeLabel, serial, boot.get());
    LogFat16BootSector(plan, boot.get(), serial, volumeLabel);
    if (!WriteFileAtOffset(h, offset, boot.get(), plan.n, nullptr, 4)) {
        DiskLog("CreateFAT16InRawDisk: Failed to write boot sector");
        return false;
    }
    DiskLog("  Boot sector written: %lu bytes at offset %llu", static_cast<unsigned long>(plan.n),
            static_cast<unsigned long long>(offset));
    if (!WriteEmptyFats(h, plan) || !WriteRootDirectory(h, plan, label, volumeLabel))
        return false;
    DiskLog("=== CreateFAT16InRawDisk: FAT16 filesystem created successfully ===");
    // The structures lie without gaps from the boot sector to the data area, so the difference is
    // their total size. For the 100 MiB example it is 233 sectors, or 119296 bytes.
    DiskLog("  Total bytes written: %llu", static_cast<unsigned long long>(plan.data - offset));
    return true;
}

namespace {

// Goes through one directory held in memory and calls itself for each subdirectory, with the path
// so far as the parent. Files are appended with their full path and size; directories appear only
// as part of these paths.
void ListEntries(HANDLE h, const Fat16Geometry& g, size_t fatEntries, const BYTE* entries, size_t count,
                 const std::wstring& parent, std::vector<std::pair<std::wstring, uint32_t>>& files,
                 int depth) {
    for (size_t i = 0; i < count; ++i) {
        const BYTE* e = entries + i * kEntrySize;
        // A zero first byte marks the end of the directory: no entry behind it has been used.
        if (e[0] == 0x00)
            break;
        // 0xE5 marks a deleted entry. The entry with the volume attribute is the label that
        // WriteRootDirectory places there, not a file.
        if (e[0] == 0xE5 || e[11] == kAttrVolume)
            continue;
        std::wstring name = ShortNameToWide(e);
        if (name.empty() || name == L"." || name == L"..")
            continue;
        std::wstring path = parent.empty() ? name : parent + L"\\" + name;
        const uint16_t cluster = Le16(e + 26);
        if (e[11] & kAttrDirectory) {
            // Sub-directories are one cluster; a depth guard keeps a looping tree finite.
            if (cluster < 2 || cluster >= fatEntries || depth > 32)
                continue;
            std::vector<BYTE> sub(g.clusterBytes);
            // A subdirectory that cannot be read is left out, and the listing goes on with the
            // next entry.
            if (!SeekTo(h, g.ClusterOffset(cluster)) || !ReadExact(h, sub.data(), g.clusterBytes))
                continue;
            ListEntries(h, g, fatEntries, sub.data(), g.clusterBytes / kEntrySize, path, files, depth + 1);
            continue;
        }
        const uint32_t size = Le32(e + 28);
        files.emplace_back(path, size);
        DiskLog("ListFAT16Files: Found file: %s, size: %lu bytes", diskbase::WideToUtf8(path).c_str(),
                static_cast<unsigned long>(size));
    }
}

}  // namespace

// The result is true when the boot sector, the FAT and the root directory could be read, also when
// the volume holds no files. The list is emptied first, so after a failure it holds nothing from
// an earlier call.
bool ListFAT16Files(HANDLE h, uint64_t offset, DWORD sectorSize,
                    std::vector<std::pair<std::wstring, uint32_t>>& files) {
    files.clear();
    const DWORD n = sectorSize == 0 ? 512 : sectorSize;
    // At least 512 bytes, so that the boot mark at offsets 510 and 511 lies inside the buffer.
    std::vector<BYTE> boot(n < 512 ? 512 : n);
    if (!SeekTo(h, offset)) {
        DiskLog("ListFAT16Files: Failed to seek to boot sector");
        return false;
    }
    if (!ReadExact(h, boot.data(), n)) {
        DiskLog("ListFAT16Files: Failed to read boot sector");
        return false;
    }
    if (Le16(&boot[510]) != 0xAA55) {
        DiskLog("ListFAT16Files: Invalid FAT16 boot signature: 0x%04X", Le16(&boot[510]));
        return false;
    }
    Fat16Geometry g;
    if (!GeometryFromBootSector(boot.data(), offset, &g)) {
        DiskLog("ListFAT16Files: Invalid FAT16 boot sector");
        return false;
    }
    const DWORD fatBytes = g.fatSectors * g.bytesPerSector;
    std::vector<BYTE> fat;
    if (!ReadRegion(h, g.fatOffset, fatBytes, "ListFAT16Files", "FAT", fat))
        return false;
    const DWORD rootBytes = g.rootSectors * g.bytesPerSector;
    std::vector<BYTE> root;
    if (!ReadRegion(h, g.rootOffset, rootBytes, "ListFAT16Files", "root dir", root))
        return false;
    // Half the FAT's bytes is its number of 16-bit entries, the upper limit for a cluster number
    // found in a directory. The root's entry count comes from the boot sector, and its buffer is
    // rounded up from that count.
    ListEntries(h, g, fatBytes / 2, root.data(), g.rootEntries, std::wstring(), files, 0);
    DiskLog("ListFAT16Files: Found %zu files total", files.size());
    return true;
}

namespace {

// Holds what one copy run shares over all directory levels: the handle, the geometry, the FAT in
// memory and the progress. Geometry, FAT and progress function are references to the caller's
// objects, which must outlive the copier. The caller writes the changed FAT and the root entries
// back after Walk.
class Fat16Copier {
public:
    Fat16Copier(HANDLE h, const Fat16Geometry& g, std::vector<uint16_t>& fat, int total,
                Fat16Progress& progress)
        : h_(h), g_(g), fat_(fat), total_(total), progress_(progress) {}

    // Copies the items of source into the directory entries (count of them).
    // False when the copy was cancelled or the source could not be listed.
    bool Walk(const std::wstring& source, BYTE* entries, size_t count, uint16_t ownCluster,
              uint16_t parentCluster);

    // Counts files only, not directories, and leaves out those that were skipped because of an
    // error.
    int copied() const { return copied_; }

private:
    BYTE* PickEntry(BYTE* entries, size_t count, const char shortName[11], bool* reused);
    bool CopyDirectoryItem(const std::wstring& path, const WIN32_FIND_DATAW& find, BYTE* entry,
                           uint16_t parentCluster, const BYTE* replaced, bool* cancelled);
    bool CopyFileItem(const std::wstring& path, const WIN32_FIND_DATAW& find, BYTE* entry);
    void FreeChain(uint16_t first);
    bool WriteClusterData(uint16_t cluster, const BYTE* data, DWORD bytes);

    HANDLE h_;
    const Fat16Geometry& g_;
    // The working copy of the FAT. Allocating or freeing a cluster changes nothing on the disk
    // until CopyDirectoryToFAT16 writes it back.
    std::vector<uint16_t>& fat_;
    int total_;
    Fat16Progress& progress_;
    int copied_ = 0;
    // Lets CopyDirectoryItem tell the two reasons for a false result of Walk apart: a cancel must
    // end every level, a source that cannot be listed must not.
    bool cancelled_ = false;
};

// Clears the entry before it fills it, so shortName must not point into that same entry. This is
// why the callers copy the name out first. Size is 0 for directories, as FAT keeps no length for
// them.
void FillEntry(BYTE* entry, const char shortName[11], BYTE attribute, uint16_t cluster, uint32_t size,
               const FILETIME& written) {
    memset(entry, 0, kEntrySize);
    memcpy(entry, shortName, 11);
    entry[11] = attribute;
    uint16_t date = 0, time = 0;
    FatDateTimeFromFileTime(written, &date, &time);
    PutLe16(entry + 22, time);
    PutLe16(entry + 24, date);
    PutLe16(entry + 26, cluster);
    PutLe32(entry + 28, size);
}

// Two passes: a live entry of the same name has priority over a free slot further up, as otherwise
// the directory would hold the name twice. The free slot is the first deleted or never used one.
// Null means that the directory is full and has no such name.
BYTE* Fat16Copier::PickEntry(BYTE* entries, size_t count, const char shortName[11], bool* reused) {
    *reused = false;
    for (size_t i = 0; i < count; ++i) {
        BYTE* e = entries + i * kEntrySize;
        if (e[0] == 0x00)
            break;
        if (e[0] != 0xE5 && memcmp(e, shortName, 11) == 0) {
            *reused = true;
            return e;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        BYTE* e = entries + i * kEntrySize;
        if (e[0] == 0x00 || e[0] == 0xE5)
            return e;
    }
    return nullptr;
}

// Sets each entry of the chain to free and stops at the end mark, at a number outside the FAT or
// at a free entry. A first cluster of 0, as empty files have, frees nothing. The guard limits the
// steps to the number of entries, so a damaged chain cannot keep the loop running.
void Fat16Copier::FreeChain(uint16_t first) {
    uint16_t cluster = first;
    size_t guard = fat_.size();
    while (cluster >= 2 && cluster < fat_.size() && cluster < 0xFFF8 && guard-- > 0) {
        uint16_t next = fat_[cluster];
        fat_[cluster] = 0;
        cluster = next;
    }
}

// For 700 bytes and 512-byte sectors this writes 2 sectors, or 1024 bytes. The buffer must hold
// the rounded length; a whole cluster does, being a multiple of the sector size.
bool Fat16Copier::WriteClusterData(uint16_t cluster, const BYTE* data, DWORD bytes) {
    // A disk accepts whole sectors only: the buffer is a zeroed cluster, so
    // rounding up to the sector writes zeros after the file's last byte.
    DWORD whole = (bytes + g_.bytesPerSector - 1) / g_.bytesPerSector * g_.bytesPerSector;
    return WriteAt(h_, g_.ClusterOffset(cluster), data, whole);
}

// Reserves the whole chain first, then copies the data, and fills the directory entry last. On
// entry the slot must already hold the short name, which Walk puts there. On false the new
// clusters are free again, and Walk restores the slot.
bool Fat16Copier::CopyFileItem(const std::wstring& path, const WIN32_FIND_DATAW& find, BYTE* entry) {
    std::string name8 = diskbase::WideToUtf8(path);
    // Sharing for reading only keeps writers out while the file is open, so the size taken below
    // still holds when the data is read.
    handles::UniqueHandle owned(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    const HANDLE file = owned.get();
    if (!owned.valid()) {
        DiskLog("CopyDirectoryToFAT16: Failed to open file: %s",
                diskbase::WideToUtf8(find.cFileName).c_str());
        return false;
    }
    LARGE_INTEGER size;
    if (!::GetFileSizeEx(file, &size))
        return false;
    FILETIME written;
    if (!::GetFileTime(file, nullptr, nullptr, &written))
        ::GetSystemTimeAsFileTime(&written);

    char shortName[11];
    memcpy(shortName, entry, 11);
    uint16_t first = 0;
    if (size.QuadPart > 0) {
        // Rounded up to whole clusters: 10000 bytes need 3 clusters of 4096. An empty file does
        // not get here and keeps first cluster 0, the FAT form of a file without data.
        const uint64_t needed =
            (static_cast<uint64_t>(size.QuadPart) + g_.clusterBytes - 1) / g_.clusterBytes;
        uint16_t previous = 0;
        for (uint64_t i = 0; i < needed; ++i) {
            // The search goes on behind the last cluster found, since the entries before it were
            // just seen to be in use. If 2, 3 and 5 are free, a file of three clusters gets the
            // chain 2, 3, 5: entry 2 holds 3, entry 3 holds 5 and entry 5 holds the end mark.
            uint16_t c = FindFreeCluster(fat_.data(), previous == 0 ? 2 : previous + 1,
                                         static_cast<uint32_t>(fat_.size()));
            if (c == 0xFFFF) {
                DiskLog("CopyDirectoryToFAT16: Not enough free clusters");
                FreeChain(first);
                return false;
            }
            // Marked as the end before it is linked, so the chain is complete after each round.
            // FreeChain can then undo it at any point, and the next search does not find this
            // cluster again.
            fat_[c] = kEndOfChain;
            if (previous == 0)
                first = c;
            else
                fat_[previous] = c;
            previous = c;
        }
        std::vector<BYTE> buffer(g_.clusterBytes);
        uint64_t remaining = static_cast<uint64_t>(size.QuadPart);
        // Follows the chain just built. For 10000 bytes the rounds read 4096, 4096 and 1808 bytes;
        // the buffer is cleared each time so that no data of the cluster before is left behind the
        // end of the file.
        for (uint16_t c = first; remaining > 0 && c >= 2 && c < fat_.size(); c = fat_[c]) {
            DWORD want = remaining < g_.clusterBytes ? static_cast<DWORD>(remaining) : g_.clusterBytes;
            DWORD got = 0;
            std::fill(buffer.begin(), buffer.end(), BYTE{0});
            if (!::ReadFile(file, buffer.data(), want, &got, nullptr) || got != want ||
                !WriteClusterData(c, buffer.data(), got)) {
                DiskLog("CopyDirectoryToFAT16: Failed to copy the data of file: %s", name8.c_str());
                FreeChain(first);
                return false;
            }
            remaining -= got;
        }
    }
    FillEntry(entry, shortName, kAttrArchive, first, static_cast<uint32_t>(size.QuadPart), written);
    return true;
}

// Returns true when the entry is valid and should stay, even if the contents could not be listed.
// False means that no directory was made, and Walk puts the old entry back. The directory's
// contents are held in memory during the walk below it and written to its cluster afterwards.
bool Fat16Copier::CopyDirectoryItem(const std::wstring& path, const WIN32_FIND_DATAW& find, BYTE* entry,
                                    uint16_t parentCluster, const BYTE* replaced, bool* cancelled) {
    *cancelled = false;
    if (replaced != nullptr && (replaced[11] & kAttrDirectory) != 0) {
        // A directory of the same name is already there: copy into it, so that
        // what it holds is replaced file by file instead of being orphaned.
        const uint16_t existing = Le16(replaced + 26);
        std::vector<BYTE> dir(g_.clusterBytes);
        if (existing >= 2 && existing < fat_.size() && SeekTo(h_, g_.ClusterOffset(existing)) &&
            ReadExact(h_, dir.data(), g_.clusterBytes)) {
            // The old entry goes back unchanged, first cluster included. Walk compares the first
            // clusters after the call and, finding them equal, does not free the directory that
            // was just filled.
            memcpy(entry, replaced, kEntrySize);
            if (!Walk(path, dir.data(), g_.clusterBytes / kEntrySize, existing, parentCluster)) {
                *cancelled = cancelled_;
                return true;
            }
            if (!WriteAt(h_, g_.ClusterOffset(existing), dir.data(), g_.clusterBytes))
                DiskLog("CopyDirectoryToFAT16: Failed to write directory cluster");
            return true;
        }
    }
    // Reached for a new directory, for one that takes the place of a file, and when the existing
    // directory's cluster could not be read. One cluster is all a directory gets: 4096 bytes hold
    // 128 entries, of which two go to "." and "..".
    uint16_t cluster = FindFreeCluster(fat_.data(), 2, static_cast<uint32_t>(fat_.size()));
    if (cluster == 0xFFFF) {
        DiskLog("CopyDirectoryToFAT16: No free cluster for directory");
        return false;
    }
    fat_[cluster] = kEndOfChain;
    char shortName[11];
    memcpy(shortName, entry, 11);
    std::vector<BYTE> dir(g_.clusterBytes);
    FillEntry(dir.data(), ".          ", kAttrDirectory, cluster, 0, find.ftLastWriteTime);
    // FAT wants 0 in ".." when the parent is the root directory, which has no cluster number. The
    // value fits because CopyDirectoryToFAT16 starts the walk with 0 as the root's own cluster.
    FillEntry(dir.data() + kEntrySize, "..         ", kAttrDirectory, parentCluster, 0, find.ftLastWriteTime);
    // Written before the walk, so that an empty but valid directory is on the disk even if the
    // source cannot be listed. It is written again below with the entries the walk has added.
    if (!WriteAt(h_, g_.ClusterOffset(cluster), dir.data(), g_.clusterBytes)) {
        DiskLog("CopyDirectoryToFAT16: Failed to write directory cluster");
        fat_[cluster] = 0;
        return false;
    }
    FillEntry(entry, shortName, kAttrDirectory, cluster, 0, find.ftLastWriteTime);
    if (!Walk(path, dir.data(), g_.clusterBytes / kEntrySize, cluster, parentCluster)) {
        // A source that cannot be listed leaves the empty directory; a cancel ends everything.
        *cancelled = cancelled_;
        return true;
    }
    if (!WriteAt(h_, g_.ClusterOffset(cluster), dir.data(), g_.clusterBytes))
        DiskLog("CopyDirectoryToFAT16: Failed to write directory cluster");
    return true;
}

// Works on entries in memory; the caller has read them and writes them back. An item that fails is
// skipped and the walk goes on, so true means that the source was gone through to its end without
// a cancel. ownCluster is the cluster of the directory being filled, 0 for the root, and goes into
// the ".." entry of new subdirectories.
bool Fat16Copier::Walk(const std::wstring& source, BYTE* entries, size_t count, uint16_t ownCluster,
                       uint16_t parentCluster) {
    (void)parentCluster;
    WIN32_FIND_DATAW find;
    handles::UniqueFindHandle search(::FindFirstFileW((source + L"\\*").c_str(), &find));
    if (!search.valid()) {
        DiskLog("CopyDirectoryToFAT16: Failed to open directory: %s", diskbase::WideToUtf8(source).c_str());
        return false;
    }
    do {
        if (wcscmp(find.cFileName, L".") == 0 || wcscmp(find.cFileName, L"..") == 0)
            continue;
        char shortName[11];
        ShortNameFromLongName(find.cFileName, shortName);
        bool reused = false;
        BYTE* entry = PickEntry(entries, count, shortName, &reused);
        if (entry == nullptr) {
            DiskLog("CopyDirectoryToFAT16: No free directory entry");
            continue;
        }
        // Kept so that a failed item leaves the entry as it was: a cleared entry
        // would end the directory in front of the live entries after it.
        BYTE saved[kEntrySize];
        memcpy(saved, entry, kEntrySize);
        // The slot is reduced to the short name, which is how CopyFileItem and CopyDirectoryItem
        // receive it. What was there before is now only in saved, so that copy is what is passed
        // on as the replaced entry.
        memset(entry, 0, kEntrySize);
        memcpy(entry, shortName, 11);
        const std::wstring path = JoinPath(source, find.cFileName);
        bool ok = false;
        if (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            bool cancelled = false;
            ok = CopyDirectoryItem(path, find, entry, ownCluster, reused ? saved : nullptr, &cancelled);
            if (cancelled)
                return false;
        } else {
            ok = CopyFileItem(path, find, entry);
        }
        if (!ok) {
            memcpy(entry, saved, kEntrySize);
            continue;
        }
        // The last copy wins; the clusters of the item it replaced go back to the free pool.
        if (reused && Le16(saved + 26) != Le16(entry + 26))
            FreeChain(Le16(saved + 26));
        if (!(find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            ++copied_;
            // The percentage is cut to a whole number: 3 of 8 files give 37. The function is asked
            // after each copied file, so a cancel takes effect between files and not inside one.
            // Without a function the copy cannot be cancelled.
            if (progress_ && total_ > 0 && !progress_(copied_ * 100 / total_)) {
                DiskLog("CopyDirectoryToFAT16: Copy cancelled");
                cancelled_ = true;
                return false;
            }
        }
    } while (::FindNextFileW(search.get(), &find));
    return true;
}

}  // namespace

namespace {

// Reads and checks the boot sector of the FAT16 volume at `offset` and logs
// its figures.
bool ReadCopyTarget(HANDLE h, uint64_t offset, DWORD n, Fat16Geometry* g) {
    // At least 512 bytes, as in ListFAT16Files, so that the check at offset 510 and the 64-byte
    // dump stay inside the buffer.
    std::vector<BYTE> boot(n < 512 ? 512 : n);
    if (!SeekTo(h, offset)) {
        DiskLog("CopyDirectoryToFAT16: Failed to seek to boot sector at offset %llu: %s",
                static_cast<unsigned long long>(offset), GetLastErrorText());
        return false;
    }
    DWORD got = 0;
    if (!ReadExact(h, boot.data(), n, &got)) {
        DiskLog("CopyDirectoryToFAT16: Failed to read boot sector: read %lu bytes, expected %lu: %s",
                static_cast<unsigned long>(got), static_cast<unsigned long>(n), GetLastErrorText());
        return false;
    }
    // Checks the mark first and the geometry only if the mark is right. Both failures share one
    // message; if it shows 0xAA55, the mark was fine and a size in the parameter block was 0. The
    // dump shows which.
    if (Le16(&boot[510]) != 0xAA55 || !GeometryFromBootSector(boot.data(), offset, g)) {
        DiskLog("CopyDirectoryToFAT16: Invalid FAT16 boot signature: 0x%04X (expected 0xAA55)",
                Le16(&boot[510]));
        LogBootSectorDump(boot.data());
        return false;
    }
    DiskLog("CopyDirectoryToFAT16: FAT16 boot sector validated successfully");
    DiskLog("CopyDirectoryToFAT16: FAT16 parameters:");
    DiskLog("  Bytes per sector: %lu", g->bytesPerSector);
    DiskLog("  Sectors per cluster: %lu", g->sectorsPerCluster);
    DiskLog("  Bytes per cluster: %lu", g->clusterBytes);
    DiskLog("  Reserved sectors: %u", g->reserved);
    DiskLog("  Number of FATs: %u", g->fats);
    DiskLog("  Root entries: %u", g->rootEntries);
    DiskLog("  FAT size: %lu sectors", g->fatSectors);
    DiskLog("  Root dir sectors: %lu", g->rootSectors);
    return true;
}

// Uses the same two marks as the second pass of PickEntry: 0x00 for never used and 0xE5 for
// deleted.
bool HasFreeEntry(const std::vector<BYTE>& entries, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (entries[i * kEntrySize] == 0x00 || entries[i * kEntrySize] == 0xE5)
            return true;
    }
    return false;
}

}  // namespace

// Loads the FAT and the root directory, lets Fat16Copier work on them and writes them back at the
// end. A false result from the walk leaves before this write, so the FATs and the root directory
// on the disk keep their old contents. Files skipped by the walk do not make the result false.
bool CopyDirectoryToFAT16(HANDLE h, uint64_t offset, DWORD sectorSize, const std::wstring& source,
                          Fat16Progress progress) {
    const DWORD n = sectorSize == 0 ? 512 : sectorSize;
    const std::string source8 = diskbase::WideToUtf8(source);
    DiskLog("CopyDirectoryToFAT16: Starting copy operation");
    DiskLog("  Source directory: %s", source8.c_str());
    DiskLog("  FS start offset: %llu (0x%llX)", static_cast<unsigned long long>(offset),
            static_cast<unsigned long long>(offset));
    DiskLog("  Sector size: %lu", static_cast<unsigned long>(n));
    DWORD attributes = ::GetFileAttributesW(source.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DiskLog("CopyDirectoryToFAT16: Source directory does not exist or is not a directory: %s",
                source8.c_str());
        return false;
    }
    Fat16Geometry g;
    if (!ReadCopyTarget(h, offset, n, &g))
        return false;

    const char* const who = "CopyDirectoryToFAT16";
    const DWORD fatBytes = g.fatSectors * g.bytesPerSector;
    std::vector<uint16_t> fat;
    if (!ReadRegion(h, g.fatOffset, fatBytes, who, "FAT", fat))
        return false;
    const DWORD rootBytes = g.rootSectors * g.bytesPerSector;
    std::vector<BYTE> root;
    if (!ReadRegion(h, g.rootOffset, rootBytes, who, "root dir", root))
        return false;
    // Limits the walk to entries that both the boot sector allows and the buffer holds.
    const size_t rootCount = std::min<size_t>(g.rootEntries, rootBytes / kEntrySize);
    if (!HasFreeEntry(root, rootCount)) {
        DiskLog("CopyDirectoryToFAT16: No free directory entry");
        return false;
    }
    // Counted before the copy because the percentage needs the total. A tree that holds only
    // folders also counts as 0 and is finished here without creating them.
    const int total = CountFilesRecursive(source);
    DiskLog("CopyDirectoryToFAT16: Found %d files to copy", total);
    if (total == 0) {
        DiskLog("CopyDirectoryToFAT16: No files to copy, returning success");
        return true;
    }
    Fat16Copier copier(h, g, fat, total, progress);
    if (!copier.Walk(source, root.data(), rootCount, 0, 0))
        return false;

    // The second FAT follows the first directly and gets the same contents. The root directory
    // goes last, so its new entries reach the disk only after the chains they point to.
    if (!WriteRegion(h, g.fatOffset, fat.data(), fatBytes, who, "FAT") ||
        !WriteRegion(h, g.fatOffset + fatBytes, fat.data(), fatBytes, who, "FAT2") ||
        !WriteRegion(h, g.rootOffset, root.data(), rootBytes, who, "root dir"))
        return false;
    DiskLog("CopyDirectoryToFAT16: Successfully copied %d files", copier.copied());
    return true;
}

// Builds the 11 bytes of a directory entry, 8 for the name and 3 for the extension, without a dot
// and filled with spaces: "Readme.html" becomes README, two spaces and HTM. No number is added to
// keep cut names apart, so "longfile1.txt" and "longfile2.txt" both give LONGFILE and TXT, and
// Walk lets the later one replace the earlier.
void ShortNameFromLongName(const std::wstring& longName, char shortName[11]) {
    memset(shortName, ' ', 11);
    size_t dot = longName.rfind(L'.');
    std::wstring base = longName;
    std::wstring extension;
    if (dot != std::wstring::npos && dot != 0)
        base = longName.substr(0, dot);
    if (dot != std::wstring::npos && dot + 1 < longName.size())
        extension = longName.substr(dot + 1);
    auto put = [](const std::wstring& part, char* out, size_t room) {
        const std::string oem = WideByte2Acsi(part);  // the OEM code page
        for (size_t i = 0; i < oem.size() && i < room; ++i) {
            unsigned char c = static_cast<unsigned char>(oem[i]);
            // Characters FAT does not allow and bytes outside printable ASCII become an
            // underscore. This also keeps 0x00 and 0xE5 out of the first byte, where they would
            // mark the entry as unused or deleted.
            if (c < 0x20 || c >= 0x7F || strchr("<>:\"/\\|?*", c) != nullptr)
                c = '_';
            else if (c >= 'a' && c <= 'z')
                c = static_cast<unsigned char>(c - 'a' + 'A');
            out[i] = static_cast<char>(c);
        }
    };
    put(base, shortName, 8);
    put(extension, shortName + 8, 3);
}

// The way back from the 11 bytes to a name: README, two spaces and TXT give "README.TXT". The
// entries "." and ".." come out as they are, which ListEntries relies on to skip them. An entry of
// spaces gives an empty name.
std::wstring ShortNameToWide(const BYTE* entry) {
    auto part = [](const BYTE* bytes, size_t room) {
        size_t len = 0;
        // Each part ends at its first space, or after its full 8 or 3 bytes if there is none.
        while (len < room && bytes[len] != ' ')
            ++len;
        return MultiByteToWideInline(CP_OEMCP, std::string(reinterpret_cast<const char*>(bytes), len));
    };
    std::wstring base = part(entry, 8);
    std::wstring extension = part(entry + 8, 3);
    if (extension.empty())
        return base;
    return base.empty() ? extension : base + L"." + extension;
}

// FAT stores local time, so the UTC file time is converted first; if that fails, the UTC value is
// used. The date packs the years since 1980, the month and the day, the time the hour, the minute
// and half the seconds. 17 May 2024, 13:45:30 gives (44 << 9) | (5 << 5) | 17 = 0x58B1 and (13 <<
// 11) | (45 << 5) | 15 = 0x6DAF. Either pointer may be null.
void FatDateTimeFromFileTime(const FILETIME& fileTime, uint16_t* date, uint16_t* time) {
    FILETIME local;
    if (!::FileTimeToLocalFileTime(&fileTime, &local))
        local = fileTime;
    SYSTEMTIME st{};
    ::FileTimeToSystemTime(&local, &st);
    if (date != nullptr)
        *date = static_cast<uint16_t>(((st.wYear - 1980) << 9) | (st.wMonth << 5) | st.wDay);
    if (time != nullptr)
        *time = static_cast<uint16_t>((st.wHour << 11) | (st.wMinute << 5) | (st.wSecond / 2));
}

// Returns the first entry from first on that holds 0, or 0xFFFF if there is none; the loop stops
// short of 0xFFFF so that a found cluster cannot be mistaken for that answer. The caller only
// looks, so it must mark the entry itself before the next search. Searches start at 2 or higher,
// as entries 0 and 1 are not clusters.
uint16_t FindFreeCluster(const uint16_t* fat, uint32_t first, uint32_t entryCount) {
    for (uint32_t c = first; c < entryCount && c < 0xFFFF; ++c)
        if (fat[c] == 0)
            return static_cast<uint16_t>(c);
    return 0xFFFF;
}

// Goes through the tree by the same rules as Walk, since its result is the total the progress is
// measured against. Directories themselves are not counted, and one that cannot be listed adds 0.
int CountFilesRecursive(const std::wstring& directory) {
    WIN32_FIND_DATAW find;
    handles::UniqueFindHandle search(::FindFirstFileW((directory + L"\\*").c_str(), &find));
    if (!search.valid())
        return 0;
    int count = 0;
    do {
        if (wcscmp(find.cFileName, L".") == 0 || wcscmp(find.cFileName, L"..") == 0)
            continue;
        if (find.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            count += CountFilesRecursive(JoinPath(directory, find.cFileName));
        else
            ++count;
    } while (::FindNextFileW(search.get(), &find));
    return count;
}

}  // namespace disk
