#pragma once
// Partition deletion through the Virtual Disk Service.
#include <cstdint>
#include <memory>

#include "Share/WinApi.h"
#include "disk/DiskPlatform.h"

namespace disk {

// Reaches the service and asks it to refresh (flag bit 0) and re-enumerate
// (bit 1), then waits delayMs. True when every requested step succeeded.
bool RefreshVds(DWORD flags, DWORD delayMs);
// Finds the service's disk object of the drive. True when the last service
// call of the search succeeded; disk is set when the drive was found.
bool GetVdsDisk(DWORD driveIndex, std::shared_ptr<IVdsDiskObject>* disk);
// Deletes every partition of the drive (offset 0) or the one at offset.
// True when the disk was found and every deletion attempted succeeded.
bool DeletePartitionsVds(DWORD driveIndex, uint64_t offset);
// The HRESULT as the thread's last error, and its text.
const char* HresultErrorText(HRESULT hr);

}  // namespace disk
