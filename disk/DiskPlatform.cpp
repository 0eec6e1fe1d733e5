#include "disk/DiskPlatform.h"

#include <atomic>

namespace disk {
namespace {

// Installed once by a test program or the demo build before any worker runs;
// read by every call afterwards.
DiskPlatform& Current() {
    static DiskPlatform current = Win32DiskPlatform();
    return current;
}

}  // namespace

DiskPlatform InstallDiskPlatform(const DiskPlatform& platform) {
    DiskPlatform& current = Current();
    DiskPlatform previous = current;
    if (platform.devices) {
        current.devices = platform.devices;
        diskbase::InstallDeviceIo(platform.devices);
    }
    if (platform.volumes)
        current.volumes = platform.volumes;
    if (platform.deviceList)
        current.deviceList = platform.deviceList;
    if (platform.fve)
        current.fve = platform.fve;
    if (platform.vds)
        current.vds = platform.vds;
    if (platform.clock) {
        current.clock = platform.clock;
        diskbase::InstallDiskClock(platform.clock);
    }
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return previous;
}

const DiskPlatform& CurrentDiskPlatform() {
    return Current();
}

}  // namespace disk
