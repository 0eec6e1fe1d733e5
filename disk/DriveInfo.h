#pragma once
// What a physical drive is and how it is laid out: geometry, partition style
// and up to 16 partitions, with a detailed report in the disk log; the file
// system at a partition's start; the names of GPT partition types; and the
// small helpers (GUID text, byte-size text) the engine shares.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

namespace disk {

constexpr int kDriveInfoSlots = 16;
constexpr uint32_t kNoDataSector = 0xFFFFFFFFu;
constexpr uint32_t kPartitionStyleMbr = 0;
constexpr uint32_t kPartitionStyleGpt = 1;

struct DrivePartitionSlot {
    wchar_t Name[36];   // GPT only, NUL-terminated
    uint64_t Offset;    // bytes
    uint64_t Size;      // bytes
    uint64_t Reserved;  // set to the offset, read by nobody
};

struct DriveInfo {
    int64_t DiskSize;
    uint32_t DriveIndex;
    uint32_t SectorsPerTrack;
    uint32_t SectorSize;       // never below 512
    uint32_t FirstDataSector;  // kNoDataSector when no partition was listed
    uint32_t MediaType;        // 12 fixed, 11 removable
    uint32_t PartitionStyle;   // 0 MBR (also raw), 1 GPT
    uint32_t PartitionCount;   // partitions that count for the user
    DrivePartitionSlot Partition[kDriveInfoSlots];
    uint32_t HasProtectiveMbr;
    uint32_t IsUefiTarget;  // MBR disk signature 0x49464555
};

// Fills the record for the drive (every call starts from a clean record).
// True when the drive holds a Windows-mountable partition; false when it
// holds none or cannot be read.
bool GetDriveInfo(DWORD driveIndex, DriveInfo* info);

// Name of the file system at the partition's start ("(Unrecognized)" when
// none matches or the partition cannot be read).
const char* DetectFileSystem(HANDLE physicalDrive, uint64_t partitionOffset);

// Logs which known boot code the MBR carries; false when it has no boot mark.
bool LogMbrKind(HANDLE physicalDrive, const DriveInfo* info, const char* name);

// The display name of a GPT partition type, or its GUID text with braces.
std::string GetGptTypeName(const GUID& type);

// GUID text with or without braces; null for null. The text lives in a
// per-thread buffer until the next call on the same thread.
const char* GuidToText(const GUID* guid, bool braces);
bool GuidEquals(const GUID* a, const GUID* b);

// A byte count in a unit of 1, 1024, ... 1024^4 bytes.
struct ByteSize {
    uint64_t bytes;
    uint64_t unit;
    // The count in that unit with the given decimals, directly followed by B/KB/MB/GB/TB.
    std::string ToString(int decimals = 2) const;
};
// The largest unit (up to TB) in which the count still exceeds 1024 of the smaller unit.
ByteSize ScaleByteSize(uint64_t bytes);
// ScaleByteSize(bytes).ToString(2).
std::string SizeText(uint64_t bytes);

// No caller in the program: kept as a named interface.
std::wstring IntToWString(int32_t value);

// A Windows Dev Drive: GPT, exactly MSR + basic data of at least 20 GiB with ReFS.
bool IsMicrosoftDevDrive(DWORD driveIndex);
// The GPT layout holds an EFI system partition.
// No caller in the program: kept as a named interface.
bool HasEspPartition(DWORD driveIndex);

// Partition type GUIDs the rules name.
extern const GUID kGptTypeEsp;
extern const GUID kGptTypeMsr;
extern const GUID kGptTypeBasicData;

}  // namespace disk
