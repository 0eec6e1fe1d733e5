/*
 * Overwrites single BIOS parameter block fields in place, each through write_data, which reads and
 * rewrites the whole sectors around the field.
 */
#include "bootrec/SectorFile.h"

#include "diskbase/LittleEndian.h"

namespace {

constexpr uint64_t kNumberOfHeads = 0x1A;
constexpr uint64_t kHiddenSectors = 0x1C;
constexpr uint64_t kFat16DriveNumber = 0x24;
constexpr uint64_t kFat32DriveNumber = 0x40;
constexpr unsigned char kFirstHardDisk = 0x80;

}  // namespace

int SectorFile::WriteFat16DriveNumber() {
    return write_data(kFat16DriveNumber, &kFirstHardDisk, 1);
}

int SectorFile::WriteFat32DriveNumber() {
    return write_data(kFat32DriveNumber, &kFirstHardDisk, 1);
}

int SectorFile::WriteHiddenSectors(uint32_t count) {
    // Zero returns 0 and writes nothing, so the old field stays; a count of 63 is stored as 3F 00
    // 00 00.
    if (count == 0)
        return 0;
    unsigned char b[4];
    diskbase::PutLe32(b, count);
    return write_data(kHiddenSectors, b, sizeof(b));
}

int SectorFile::WriteNumberOfHeads(uint16_t heads) {
    if (heads == 0)
        return 0;
    unsigned char b[2];
    diskbase::PutLe16(b, heads);
    return write_data(kNumberOfHeads, b, sizeof(b));
}
