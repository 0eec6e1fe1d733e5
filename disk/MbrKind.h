#pragma once
// Which known boot code a drive's master boot record carries.
#include "Share/WinApi.h"

namespace disk {

// False when the first sector has no 55 AA boot mark; otherwise true with
// kind set to the display name of the first matching boot code, or null.
bool RecogniseMbr(HANDLE physicalDrive, DWORD sectorSize, const char** kind);

}  // namespace disk
