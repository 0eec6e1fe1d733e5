#pragma once
// Translation between the engine's names for partitions (drive index and
// start offset) and Windows' names for volumes (GUID paths, partition device
// paths, drive letters).
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

namespace disk {

// The volume GUID path of the partition of the drive that starts at offset
// (0 = the first volume Windows lists for the drive), the partition device
// path when that partition has no volume, or "" when the drive has none.
std::string GetLogicalName(DWORD driveIndex, uint64_t offset, bool keepTrailingBackslash);
// "\\?\GLOBALROOT" + the DOS device of HarddiskNPartitionM for the partition
// slot at offset (0 = slot 0), or "".
std::string GetPartitionDevicePath(DWORD driveIndex, uint64_t offset, bool keepTrailingBackslash);
// Disk number (0..63) of a volume or disk handle, or -1.
int GetDiskNumberOfHandle(HANDLE h, const char* path);
// Drive letters of the drive (upper case, drive-string order) into letters
// (room for 27 bytes; may be null), and the drive type of the last one (may
// be null). False when the drive strings cannot be listed (or, with no letter
// and a type asked for, when the drive geometry cannot be read).
bool FindDriveLetters(DWORD driveIndex, char* letters, UINT* driveType);
// Letters as above and the label of the drive's first volume; *label always
// points at a UTF-8 text ("NO_LABEL" when there is none) that stays valid on
// this thread until the next call. False only when FindDriveLetters fails.
bool GetDiskLabel(DWORD driveIndex, char* letters, const char** label);
// Start offset of the partition behind a drive letter.
bool GetPartitionStartOffset(char letter, uint64_t* offset);
// File-system name of the partition's volume, or "".
// No caller in the program: kept as a named interface.
std::string GetPartitionFsName(DWORD driveIndex, uint64_t offset);
// "X:" to disk and partition number; a Windows error code (0 on success).
DWORD GetLetterDiskAndPartition(const char* letterColon, DWORD* diskNumber, DWORD* partitionNumber);
DWORD GetLetterDiskAndPartition(const wchar_t* letterColon, DWORD* diskNumber, DWORD* partitionNumber);
// The letter ("X:") on that disk and partition, if any.
bool FindLetterOfPartition(DWORD diskNumber, DWORD partitionNumber, std::string* letterColon);
// Disk number of the volume named by the first 6 characters of the path; a
// Windows error code (0 on success).
DWORD GetVolumeDiskNumber(const wchar_t* volumePath, DWORD* diskNumber);

}  // namespace disk
