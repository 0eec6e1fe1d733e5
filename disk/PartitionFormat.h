#pragma once
// Formatting a new partition: FAT32 by the engine's own formatter (volumes up
// to 2 TB), every other file system through the Windows format engine
// (FormatEx of fmifs.dll). The partition is named by drive index and start
// offset. Only one format may run at a time in a process.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"
#include "disk/DriveInfo.h"

namespace disk {

enum FileSystemCode : uint16_t {
    kFsFat = 0,
    kFsFat32 = 1,
    kFsNtfs = 2,
    kFsUdf = 3,
    kFsExFat = 4,
    kFsReFS = 5,
    kFsExt2 = 6,
    kFsExt3 = 7,
    kFsExt4 = 8,
};
constexpr DWORD kFormatQuick = 0x2;
constexpr DWORD kFormatCompress = 0x4;

// The name passed on for a file-system code ("" for an unknown code).
const char* FileSystemName(int code);

// Refuses (ERROR_INVALID_PARAMETER) a bad drive index, code or cluster size.
bool FormatPartition(DWORD driveIndex, const DriveInfo* info, uint64_t offset, DWORD clusterSize,
                     int fileSystem, const char* label, DWORD flags);
// Writes a FAT32 file system on the volume; cluster size 0 chooses by size.
// True when the volume was written (a label that cannot be set does not count).
bool FormatLargeFat32(DWORD driveIndex, uint64_t offset, DWORD clusterSize, const char* fsName,
                      const char* label);
// Formats through FormatEx (up to 4 attempts, 5 s apart). Throws
// std::runtime_error when fmifs.dll has no FormatEx.
bool FormatWithFormatEx(DWORD driveIndex, const DriveInfo* info, uint64_t offset, DWORD clusterSize,
                        const char* fsName, const char* label, DWORD flags);
// The format engine's callback; sets the process-wide error flag to the
// opposite of its answer.
BOOLEAN __stdcall FormatExCallback(int command, DWORD action, void* data);
// True when the last callback stopped the engine.
bool FormatExErrorFlag();

uint32_t ComputeFatSectors(uint64_t totalSectors, uint32_t reservedSectors, uint32_t sectorsPerCluster,
                           uint32_t fatCount, uint32_t bytesPerSector);
uint32_t MakeVolumeId();
// UTF-8 to UTF-16; null, empty or a first character NUL give "".
std::wstring Utf8ToWideString(const char* text);

}  // namespace disk
