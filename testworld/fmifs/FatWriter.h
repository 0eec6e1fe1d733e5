#pragma once
// Writes an empty FAT32 file system on a byte range of a file.
#include <cstdint>

#include "Share/WinApi.h"

namespace fmifs {

enum class FatResult {
    Ok,
    TooSmall,        // fewer than 65525 clusters
    TooBig,          // more than 2^32 - 1 sectors, or too many clusters
    BadClusterSize,  // not a power of two multiple of the sector size, or over 64 KiB
    IoError,
};

struct FatVolume {
    HANDLE file = INVALID_HANDLE_VALUE;
    uint64_t offset = 0;  // byte offset of the partition in the file
    uint64_t length = 0;  // bytes
    DWORD sectorSize = 512;
    DWORD clusterSize = 0;   // bytes; 0 chooses by size
    const char* label = "";  // OEM bytes as stored (upper case already), up to 11 used
    uint32_t volumeId = 0;
};

// Progress goes to the function (0..100) when given; it answers false to stop.
FatResult WriteFat32(const FatVolume& volume, bool (*progress)(void* context, DWORD percent), void* context);

// The default cluster size for a FAT32 volume of that many bytes.
DWORD DefaultClusterSize(uint64_t length);

}  // namespace fmifs
