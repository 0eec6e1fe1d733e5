#include "disk/SectorRead.h"

#include <cstring>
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

bool ReadBytesAt(HANDLE h, uint64_t offset, void* buffer, DWORD size) {
    IDeviceIo& io = Devices();
    const uint64_t sector = HandleSectorSize(h);
    const uint64_t first = offset / sector * sector;
    const uint64_t end = (offset + size + sector - 1) / sector * sector;
    const uint64_t length = end - first;
    if (length > 0x10000000ull)
        return false;
    std::vector<BYTE> data(static_cast<size_t>(length));
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(first);
    if (!io.SetFilePointerEx(h, distance, nullptr, FILE_BEGIN))
        return false;
    DWORD read = 0;
    if (!io.ReadFile(h, data.data(), static_cast<DWORD>(length), &read) || read != length)
        return false;
    memcpy(buffer, data.data() + (offset - first), size);
    return true;
}

}  // namespace disk
