#pragma once
// Questions the online flow asks about the PC's volumes: the partition style
// of a letter's disk, BitLocker, vendor recovery partitions; and a partition
// inventory of all physical drives.
//
// Callers take the "unknown" answers (style 2, BitLocker state 0, an error
// code) as unknown, never as proof of anything: a volume that is still being
// encrypted shows no BitLocker signature yet and reads as "not encrypted" in
// the signature test, so only the status test can confirm it is clear.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Share/WinApi.h"

#include <winioctl.h>

namespace disk {

constexpr int kStyleMbr = 0;
constexpr int kStyleGpt = 1;
constexpr int kStyleUnknown = 2;

constexpr int kBitLockerUnknown = 0;
constexpr int kBitLockerEncrypted = 1;
constexpr int kBitLockerNotEncrypted = 2;

// One partition of the inventory.
struct CPartitionInfo {
    char letter = 0;
    std::string root;
    int64_t size = 0;
    int driveKind = 0;       // 2 removable, 3 fixed, 0 unknown
    int partitionStyle = 0;  // 0 MBR, 1 GPT, 2 raw
    uint32_t diskNumber = 0;
    uint32_t partitionNumber = 0;
    std::string fileSystem;  // empty when unrecognised
    int bitLocker = kBitLockerUnknown;
    int primary = 0;
};

// BitLocker state from the boot sector signature ("-FVE-FS-") of the volume
// named by the first 6 characters of the path ("\\?\X:").
int IsBitLockerVolume(const wchar_t* volumePath);
// BitLocker state from FveGetStatusW.
int GetBitLockerStatus(const wchar_t* volumeGuidPath);
// Whether the disk of the volume holds an OEM boot or recovery partition; a
// Windows error code (0 on success).
DWORD HasOemRecoveryPartition(const wchar_t* volumePath, int* flag);
// Partition style of the volume (2 on failure).
// No caller in the program: kept as a named interface.
int GetVolumePartitionStyle(const wchar_t* volumePath);
// Every partition of every physical drive, and the unallocated bytes of
// fixed disks by disk number. Returns 0.
// No caller in the program: kept as a named interface.
int EnumDiskPartitions(std::vector<CPartitionInfo>* partitions, std::map<uint32_t, int64_t>* unallocated);
// False only for an MBR entry inside the extended container.
bool IsPrimaryPartition(const PARTITION_INFORMATION_EX& entry, const PARTITION_INFORMATION_EX* container);

}  // namespace disk

namespace BLLUtil {

// Partition style (0 MBR, 1 GPT) of the disk that holds the letter; 2 for any failure.
int GetPartitionFromDiskLetter(wchar_t letter);
struct DiskLetterRecord {
    wchar_t letter;
    std::wstring root;
};
int GetPartitionFromDiskLetter(const DiskLetterRecord& record);

}  // namespace BLLUtil
