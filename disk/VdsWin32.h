#pragma once
// The Virtual Disk Service reached through its COM interfaces.
#include "disk/DiskPlatform.h"

namespace disk {

IVdsApi& Win32VdsApi();

}  // namespace disk
