#include "disk/MbrKind.h"

#include <vector>

#include "disk/SectorRead.h"

namespace disk {

bool RecogniseMbr(HANDLE physicalDrive, DWORD sectorSize, const char** kind) {
    *kind = nullptr;
    if (sectorSize < 512 || sectorSize > 65536) sectorSize = 512;
    std::vector<BYTE> sector(sectorSize, 0);
    if (!ReadBytesAt(physicalDrive, 0, sector.data(), sectorSize)) return false;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return false;
    return true;
}

}  // namespace disk
