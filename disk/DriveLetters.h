#pragma once
// Drive letters and mounting while a disk is being rebuilt: waiting for a new
// volume, taking the disk's letters away, finding a free letter and mounting
// a volume at a letter.
#include <cstdint>

#include "Share/WinApi.h"

namespace disk {

// True when the partition at offset (0 = the drive's first volume) has a
// volume name (not a bare partition device path) within 15 s.
bool WaitForLogicalDrive(DWORD driveIndex, uint64_t offset);
// The drive's letters (room for 27 bytes).
bool GetDriveLetters(DWORD driveIndex, char* letters);
// Removes every letter of the drive and returns its last (takeLast) or first
// one; an unused letter when it had none; 0 when the letters cannot be read.
char GetDriveLetter(DWORD driveIndex, bool takeLast);
// The first letter from C to Z that no drive uses, or 0.
char GetUnusedDriveLetter();
// Mounts the volume (GUID path or "\\?\GLOBALROOT" device path) at the root
// ("X:\"), repairing a mount point that is taken once.
bool MountVolume(const char* root, const char* volumeName);
bool FlushDrive(char letter);
// No caller in the program: kept as a named interface.
bool RemountVolume(const char* root);

}  // namespace disk
