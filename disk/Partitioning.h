#pragma once
// Erasing and partitioning a whole disk: the boot areas at both ends are
// zeroed, the disk is reset to unpartitioned, and a new MBR or GPT layout is
// written with one data partition, an EFI system partition and a data
// partition, or a data partition that leaves room for the hidden boot area at
// the end. The planned partitions are left in the DriveInfo slots (slot 0
// first). Every routine takes a physical-drive handle with write access.
#include <cstdint>

#include "Share/WinApi.h"
#include "disk/DriveInfo.h"

namespace disk {

constexpr int kStyleMbr = 0;
constexpr int kStyleGpt = 1;
constexpr int kStyleNone = 2;

// The hidden boot area asked for at the end of the disk.
struct UdAreaRequest {
    uint64_t Reserved;
    uint64_t Size;  // bytes, rounded up to a whole MiB
    uint32_t Enabled;
};

// Zeroes the sectors before the first partition (at most 128, or 2176 with
// addExtra) and the last 128 sectors. True when the start was written; refused
// when the handle cannot be put at the disk's start.
bool ZeroDiskStartAndEnd(HANDLE h, uint32_t firstDataSector, uint64_t diskSize, uint32_t sectorSize,
                         bool addExtra);
// Resets the disk to unpartitioned (RAW) and has the system re-read it.
bool InitializeDisk(HANDLE h);
bool RefreshDriveLayout(HANDLE h);

// Style 0 MBR, 1 GPT, 2 none (true, nothing changed). The file-system code
// (0..8) chooses the MBR partition type. True when the layout is on the disk.
bool CreateDataPartition(HANDLE h, DriveInfo* info, uint64_t clusterSize, int partitionStyle, int fileSystem,
                         bool uefiMarker);
bool CreateEspAndDataPartitions(HANDLE h, DriveInfo* info, uint64_t clusterSize, int partitionStyle,
                                int fileSystem, bool uefiMarker);
// No caller in the program: kept as a named interface.
bool CreateDataPartitionWithHiddenArea(HANDLE h, DriveInfo* info, uint64_t clusterSize, int partitionStyle,
                                       int fileSystem, const UdAreaRequest* request);

// Geometry only (no partition table): drive index, size, sector size, track,
// media type; partition count 0, first data sector 2048, slots cleared.
// No caller in the program: kept as a named interface.
bool FillDriveGeometry(DWORD driveIndex, DriveInfo* info);

}  // namespace disk
