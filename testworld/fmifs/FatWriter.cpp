/*
 * Lays out an empty FAT32 volume and writes it into a byte range of a file the caller has opened.
 * The sizes are first turned into a layout, and a volume that does not fit is refused before a
 * byte is written. The layout counts sectors from the start of the volume, so each write adds the
 * partition's offset. Clearing comes first, since the boot sectors, FAT heads and label are then
 * written over the zeros. A failure after that leaves the range partly written.
 */
#include "testworld/fmifs/FatWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace fmifs {

namespace {

constexpr uint32_t kReservedSectors = 32;
constexpr uint32_t kFatCount = 2;
// FAT drivers tell the FAT width from the cluster count alone; with fewer clusters the volume
// would be taken for FAT16.
constexpr uint64_t kMinClusters = 65525;
// Numbering starts at 2, so this many clusters end at 0x0FFFFFF6, just below the bad-cluster mark
// 0x0FFFFFF7.
constexpr uint64_t kMaxClusters = 0x0FFFFFF5;

void PutU16(BYTE* p, uint32_t v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}
void PutU32(BYTE* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The position travels in the OVERLAPPED, split in two halves: 5 GiB becomes OffsetHigh 1 and
// Offset 0x40000000. A short write counts as failure.
bool WriteAt(HANDLE file, uint64_t at, const void* data, DWORD size) {
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(at);
    where.OffsetHigh = static_cast<DWORD>(at >> 32);
    DWORD done = 0;
    return ::WriteFile(file, data, size, &done, &where) && done == size;
}

}  // namespace

DWORD DefaultClusterSize(uint64_t length) {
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
    return 32768;
}

namespace {

// Where a FAT32 volume's parts go: sectors per cluster, the volume's sectors,
// one FAT's sectors, the sectors before the data area and the data clusters.
struct Fat32Layout {
    uint32_t spc = 0;
    uint64_t total = 0;
    uint64_t fatSectors = 0;
    uint64_t systemSectors = 0;
    uint64_t clusters = 0;
};

FatResult PlanFat32(const FatVolume& v, Fat32Layout* layout) {
    const DWORD ss = v.sectorSize;
    if (ss < 512 || ss > 4096 || (ss & (ss - 1)) != 0)
        return FatResult::IoError;
    DWORD cluster = v.clusterSize != 0 ? v.clusterSize : DefaultClusterSize(v.length);
    if (cluster < ss)
        cluster = ss;
    // The boot sector keeps sectors per cluster in one byte, and 128 is the largest power of two
    // that fits.
    if ((cluster & (cluster - 1)) != 0 || cluster > 65536 || cluster / ss > 128)
        return FatResult::BadClusterSize;
    const uint32_t spc = cluster / ss;
    const uint64_t total = v.length / ss;
    if (total > 0xFFFFFFFFull)
        return FatResult::TooBig;
    // Also keeps the unsigned subtraction below from wrapping.
    if (total <= kReservedSectors + 2ull * spc)
        return FatResult::TooSmall;
    // A FAT big enough for every cluster the data area could hold, then the
    // clusters that are left once both copies are placed.
    const uint64_t entriesPerSector = ss / 4;
    // Entries take 4 bytes, and two are reserved ahead of the first cluster. For 1 GiB with
    // 512-byte sectors and 4096-byte clusters, 262140 possible clusters plus 2 round up to 2048
    // sectors per FAT; the system area is then 4128 sectors and 261628 clusters remain.
    const uint64_t fatSectors =
        ((total - kReservedSectors) / spc + 2 + entriesPerSector - 1) / entriesPerSector;
    const uint64_t systemSectors = kReservedSectors + kFatCount * fatSectors;
    if (total <= systemSectors + spc)
        return FatResult::TooSmall;
    const uint64_t clusters = (total - systemSectors) / spc;
    if (clusters < kMinClusters)
        return FatResult::TooSmall;
    if (clusters > kMaxClusters)
        return FatResult::TooBig;
    *layout = Fat32Layout{spc, total, fatSectors, systemSectors, clusters};
    return FatResult::Ok;
}

// The boot sector; label is the volume label padded to 11 characters, empty
// when labelLength is 0.
std::vector<BYTE> Fat32BootSector(const FatVolume& v, const Fat32Layout& l, const char* label,
                                  size_t labelLength) {
    const DWORD ss = v.sectorSize;
    const uint32_t spc = l.spc;
    const uint64_t total = l.total;
    const uint64_t fatSectors = l.fatSectors;
    std::vector<BYTE> boot(ss, 0);
    BYTE* b = boot.data();
    memcpy(b, "\xEB\x58\x90MSWIN4.1", 11);
    PutU16(b + 11, ss);
    b[13] = static_cast<BYTE>(spc);
    PutU16(b + 14, kReservedSectors);
    b[16] = kFatCount;
    b[21] = 0xF8;
    PutU16(b + 24, 63);
    PutU16(b + 26, 255);
    // Sectors before the partition: an offset of 1 MiB gives 2048 with 512-byte sectors.
    PutU32(b + 28, static_cast<uint32_t>(v.offset / ss));
    PutU32(b + 32, static_cast<uint32_t>(total));
    PutU32(b + 36, static_cast<uint32_t>(fatSectors));
    PutU32(b + 44, 2);  // root cluster
    PutU16(b + 48, 1);  // FS information sector
    PutU16(b + 50, 6);  // backup boot sector
    b[64] = 0x80;
    b[66] = 0x29;
    PutU32(b + 67, v.volumeId);
    memcpy(b + 71, labelLength != 0 ? label : "NO NAME    ", 11);
    memcpy(b + 82, "FAT32   ", 8);
    b[510] = 0x55;
    b[511] = 0xAA;
    // The same two bytes again when sectors are 512 bytes; larger sectors get a second signature
    // at their end.
    b[ss - 2] = 0x55;
    b[ss - 1] = 0xAA;
    return boot;
}

}  // namespace

FatResult WriteFat32(const FatVolume& v, bool (*progress)(void*, DWORD), void* context) {
    Fat32Layout layout;
    const FatResult planned = PlanFat32(v, &layout);
    if (planned != FatResult::Ok)
        return planned;
    const DWORD ss = v.sectorSize;
    const uint32_t spc = layout.spc;
    const uint64_t fatSectors = layout.fatSectors;
    const uint64_t systemSectors = layout.systemSectors;
    const uint64_t clusters = layout.clusters;

    // Clear the reserved area, both FATs and the root cluster.
    const uint64_t clearBytes = (systemSectors + spc) * ss;
    std::vector<BYTE> zeros(1024 * 1024, 0);
    for (uint64_t done = 0; done < clearBytes;) {
        const DWORD chunk = static_cast<DWORD>(std::min<uint64_t>(zeros.size(), clearBytes - done));
        if (!WriteAt(v.file, v.offset + done, zeros.data(), chunk))
            return FatResult::IoError;
        done += chunk;
        // Clearing accounts for the first 90 percent; a callback that answers false ends the
        // format as IoError.
        if (progress != nullptr && !progress(context, static_cast<DWORD>(done * 90 / clearBytes)))
            return FatResult::IoError;
    }

    char label[11];
    memset(label, ' ', sizeof(label));
    const char* text = v.label != nullptr ? v.label : "";
    const size_t labelLength = std::min<size_t>(strlen(text), sizeof(label));
    memcpy(label, text, labelLength);

    const std::vector<BYTE> boot = Fat32BootSector(v, layout, label, labelLength);

    std::vector<BYTE> info(ss, 0);
    PutU32(info.data(), 0x41615252);
    PutU32(info.data() + 484, 0x61417272);
    PutU32(info.data() + 488, static_cast<uint32_t>(clusters - 1));  // the root takes one
    // Hint for the next free cluster: 2 holds the root, so the search starts at 3.
    PutU32(info.data() + 492, 3);
    PutU32(info.data() + 508, 0xAA550000);

    std::vector<BYTE> fat(ss, 0);
    // Entries 0 and 1 are reserved; the low byte of the first repeats the media byte 0xF8 from the
    // boot sector.
    PutU32(fat.data(), 0x0FFFFFF8);
    PutU32(fat.data() + 4, 0x0FFFFFFF);
    PutU32(fat.data() + 8, 0x0FFFFFFF);  // end of the root directory's chain

    // Boot and information sectors go to sectors 0 and 1, then to 6 and 7, matching the backup
    // position stored in the boot sector.
    for (uint64_t copy : {0ull, 6ull}) {
        if (!WriteAt(v.file, v.offset + copy * ss, boot.data(), ss) ||
            !WriteAt(v.file, v.offset + (copy + 1) * ss, info.data(), ss))
            return FatResult::IoError;
    }
    for (uint64_t i = 0; i < kFatCount; ++i)
        if (!WriteAt(v.file, v.offset + (kReservedSectors + i * fatSectors) * ss, fat.data(), ss))
            return FatResult::IoError;
    if (labelLength != 0) {
        std::vector<BYTE> entry(ss, 0);
        memcpy(entry.data(), label, 11);
        entry[11] = 0x08;  // volume label
        // The root is the first data cluster, so it starts right after the system area; the zeros
        // behind this entry end the directory.
        if (!WriteAt(v.file, v.offset + systemSectors * ss, entry.data(), ss))
            return FatResult::IoError;
    }
    if (!::FlushFileBuffers(v.file))
        return FatResult::IoError;
    if (progress != nullptr)
        progress(context, 100);
    return FatResult::Ok;
}

}  // namespace fmifs
