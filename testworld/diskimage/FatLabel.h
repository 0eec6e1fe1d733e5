#pragma once
// Puts a volume label into a FAT12/16/32 file system inside an image, the way
// Windows does when a label is set: the boot sector's label field (and the
// FAT32 backup boot sector's) and the root directory's volume entry.
#include <cstdint>

#include "Share/WinApi.h"

namespace diskimage {

// False when the partition holds no FAT file system or cannot be written.
bool WriteFatVolumeLabel(HANDLE image, uint32_t sectorSize, uint64_t offset, const wchar_t* label);

}  // namespace diskimage
