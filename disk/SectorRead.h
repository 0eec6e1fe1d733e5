#pragma once
// Reads a byte range from a disk or volume handle the way a disk allows it:
// whole sectors at whole-sector offsets, so that 512-byte probes also work on
// disks with 4096-byte sectors.
#include <cstdint>

#include "Share/WinApi.h"

namespace disk {

// Sector size of the device behind the handle (512 when it cannot be asked).
DWORD HandleSectorSize(HANDLE h);

// The step at which a byte-range read failed, for callers that report each
// step in their own words.
enum class ReadStep { None, Allocate, Seek, Read };

// Copies size bytes at the absolute offset into buffer, reading the sectors
// that cover them (sector size from HandleSectorSize). True when all were
// read; otherwise failed (may be null) tells which step failed.
bool ReadBytesAt(HANDLE h, uint64_t offset, void* buffer, DWORD size, ReadStep* failed = nullptr);

}  // namespace disk
