/*
 * Widens a byte range to whole sectors, reads it into a temporary buffer and copies out the bytes
 * asked for. The caller's buffer is written only after the full read succeeds.
 */
#include "disk/SectorRead.h"

#include <cstring>
#include <new>
#include <vector>

#include "disk/DiskPlatform.h"

#include <winioctl.h>

namespace disk {

DWORD HandleSectorSize(HANDLE h) {
    DISK_GEOMETRY geometry{};
    DWORD returned = 0;
    if (Devices().DeviceIoControl(h, IOCTL_DISK_GET_DRIVE_GEOMETRY, nullptr, 0, &geometry, sizeof(geometry),
                                  &returned) &&
        returned >= sizeof(geometry) && geometry.BytesPerSector >= 512 && geometry.BytesPerSector <= 65536)
        return geometry.BytesPerSector;
    return 512;
}

bool ReadBytesAt(HANDLE h, uint64_t offset, void* buffer, DWORD size, ReadStep* failed) {
    ReadStep ignored;
    ReadStep& step = failed != nullptr ? *failed : ignored;
    step = ReadStep::None;
    const uint64_t sector = HandleSectorSize(h);
    const uint64_t first = offset / sector * sector;
    // With 4096-byte sectors, offset 512 and size 512 give first 0 and end 4096; the copy then
    // starts 512 bytes into the data.
    const uint64_t end = (offset + size + sector - 1) / sector * sector;
    const uint64_t length = end - first;
    std::vector<BYTE> data;
    try {
        // More than 256 MiB is reported like a failed allocation, which also keeps the length
        // within the 32 bits ReadFile takes.
        if (length > 0x10000000ull)
            throw std::bad_alloc();
        data.resize(static_cast<size_t>(length));
    } catch (const std::bad_alloc&) {
        step = ReadStep::Allocate;
        return false;
    }
    if (!diskbase::SeekTo(h, first)) {
        step = ReadStep::Seek;
        return false;
    }
    DWORD read = 0;
    if (!Devices().ReadFile(h, data.data(), static_cast<DWORD>(length), &read) || read != length) {
        step = ReadStep::Read;
        return false;
    }
    memcpy(buffer, data.data() + (offset - first), size);
    return true;
}

}  // namespace disk
