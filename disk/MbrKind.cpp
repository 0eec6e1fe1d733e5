/*
 * Tests the drive's first sector for its boot mark, then tries the KnownMbrTable rows in order, so
 * an earlier row wins when several match.
 */
#include "disk/MbrKind.h"

#include "bootrec/MbrBootCode.h"
#include "bootrec/SectorFile.h"

namespace disk {

bool RecogniseMbr(HANDLE physicalDrive, DWORD sectorSize, const char** kind) {
    *kind = nullptr;
    SetSectorSize(sectorSize);
    SectorFile drive{};
    drive.handle = physicalDrive;
    drive.offset = 0;
    if (!drive.HasBootMark())
        return false;
    for (const KnownMbr& row : KnownMbrTable) {
        if ((drive.*row.matches)()) {
            *kind = row.name;
            break;
        }
    }
    return true;
}

}  // namespace disk
