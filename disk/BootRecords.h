#pragma once
// Boot code on a prepared disk: the MBR boot code, the second-stage boot record
// from the boot data file in the gap before the first partition, and the
// partition boot records of FAT16, FAT32 and NTFS volumes.
#include "Share/WinApi.h"
#include "disk/DriveInfo.h"

namespace disk {

// Writes the product's MBR boot code (style 0) or the protective-message code
// (style 1); the disk signature and partition table stay. The fourth argument
// is not used. True when the code was written.
bool WriteBootMBR(HANDLE physicalDrive, const DriveInfo* info, int partitionStyle, int unused);

// Puts the second stage of the boot data file before the first partition:
// 7680 bytes at 512 (MBR) or 4096 bytes at the first usable sector of a GPT
// disk (sector 34: 0x4400 with 512-byte sectors). 0 on success, else a
// Windows error code (234: file too short, 223: it would reach the first
// partition); the code is also left as the thread's last error.
DWORD WriteBootDataSBR(HANDLE physicalDrive, const DriveInfo* info, int partitionStyle);

// Writes the standard boot record for the file system code (0 FAT16, 1 FAT32,
// 2 NTFS; 6, 7, 8 ext2/3/4 need none) on a volume handle, after checking that
// the volume holds that file system.
// No caller in the program: kept as a named interface.
bool WritePartitionBootRecord(HANDLE volume, const DriveInfo* info, int fileSystem);

}  // namespace disk
