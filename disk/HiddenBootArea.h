#pragma once
// The hidden boot area: a region of a boot disk outside every partition that
// holds a 4096-byte header ("QMUD"), the second-stage boot record of the boot
// data file at +0x1000 and a small FAT16 file system at +0x3000. The disk's
// MBR keeps the area's first sector at byte 0x1B0, where the MBR boot code of
// the boot data file looks for it; the area must therefore start below sector
// 2^32. No flow makes such an area: these are the tools to make, find and
// check one. Every operation works on a disk handle the caller opened,
// addresses the disk in bytes from its start and logs through DiskLog.
#include <cstddef>
#include <cstdint>

#include "Share/WinApi.h"
#include "disk/DriveInfo.h"

namespace disk {

constexpr uint32_t kUdSignature = 0x44554D51;  // "QMUD" read little-endian
constexpr uint32_t kUdVersion = 1;
constexpr uint64_t kUdMinSize = 0x6400000;  // 100 MiB
constexpr uint64_t kUdHeaderSize = 0x1000;
constexpr uint64_t kUdSbrSize = 0x2000;
constexpr uint64_t kUdFsOffset = 0x3000;
constexpr size_t kNotFound = static_cast<size_t>(-1);

#pragma pack(push, 1)
struct UDHeader {
    uint32_t Signature;
    uint32_t Version;
    uint64_t UdStartLBA;
    uint64_t UdSize;
    uint64_t FsOffset;
    uint64_t FsSize;
    uint32_t SectorSize;
    uint32_t Checksum;  // over bytes 0..43
    uint8_t Reserved[4048];
};
#pragma pack(pop)
static_assert(sizeof(UDHeader) == 4096, "the header is one 4 KiB block");

void InitUDHeader(UDHeader* header, uint64_t udStartLba, uint64_t udSize, uint32_t sectorSize);
uint32_t ComputeUDHeaderChecksum(const UDHeader* header);
// Signature, version, a size of at least 100 MiB and the checksum.
bool ValidateUDHeader(const UDHeader* header);

// Looks for an area right after the first partition and 500, 256, 128 and
// 100 MiB before the disk's end. True when a valid header was found.
// No caller in the program: kept as a named interface.
bool FindUDHeader(DWORD driveIndex, UDHeader* header);
// Recomputes the header's checksum and writes it at offset.
bool WriteUDHeader(HANDLE h, uint64_t offset, UDHeader* header);
// True when 4096 bytes were read at offset and form a valid header.
bool ReadUDHeader(HANDLE h, uint64_t offset, UDHeader* header);

// Writes the boot data file's MBR boot code with the area's start sector at
// 0x1B0, keeping the disk's partition table and boot mark. An area start at
// or beyond sector 2^32 cannot be stored and is refused.
bool WriteMBRWithUDInfo(HANDLE h, const DriveInfo* info, int partitionStyle, uint64_t udStartLba);
// Writes the boot data file's second-stage boot record at offset + 4096 (the
// first 4096 bytes of it for GPT). A Windows error code, 0 on success, also
// left as the thread's last error.
DWORD WriteSBRToUD(HANDLE h, uint64_t offset, DWORD sectorSize, int partitionStyle);
// Writes the header and an empty FAT16 file system labelled "QamorPE".
bool FormatUDPartition(HANDLE h, uint64_t offset, uint64_t size, DWORD sectorSize);

// Reads the MBR, the header, the second-stage boot record and the FAT16 boot
// sector of an area and logs a diagnostic report. True when every counted
// check passed. Only reads.
bool VerifyUDPartition(HANDLE h, uint64_t offset, DWORD sectorSize);

// True unless the first 512 bytes look empty (mostly 0x00 or 0xFF) or hold
// fewer than 50 other bytes.
bool CheckSbrContent(const BYTE* data, size_t length);
// The first byte is a short jump, a near jump or cli.
bool IsBootCodeStart(const BYTE* data);
void LogHexDump(const char* caption, const BYTE* data, size_t length, size_t maxLines);
// Position of the first occurrence of pattern, or kNotFound.
size_t FindBytes(const BYTE* buffer, size_t length, const BYTE* pattern, size_t patternLength);

}  // namespace disk
