#pragma once
// The drives the flows choose among: the PC's fixed drive letters, and the
// USB, card-reader and removable disks that may be erased. The USB list never
// holds the system disk, a disk without media, one below 8 MiB, a
// non-removable SCSI volume, a Dev Drive or the Sandbox disk, nor more than
// 64 disks.
#include <cstdint>
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace disk {

class CFixedDriveInfo {
public:
    char letter = 0;
    std::string root;
    std::string fileSystem;
    uint64_t totalBytes = 0;
    uint64_t freeBytes = 0;
    UINT driveType = DRIVE_UNKNOWN;
};

class CUsbDiskInfo {
public:
    std::string instanceId;
    std::string name;
    std::string displayText;
    std::string label;
    std::string hubPath;
    uint32_t driveIndex = 0;
    uint32_t port = 0;
    uint64_t size = 0;
    std::vector<char> letters;
};

// Device properties gathered for one disk device.
struct UsbDeviceProps {
    uint32_t vid = 0;
    uint32_t pid = 0;
    uint32_t speed = 0;       // 0 unknown, 1 USB 1.0 .. 5 USB 3.1
    uint32_t lowerSpeed = 0;  // 1 a USB 3.0 device, 2 a USB 3.1 device running below its speed
    uint32_t port = 0;
    bool isUsb = false;
    bool isScsi = false;
    bool isCard = false;
    bool isUas = false;
    bool isVhd = false;
    bool isRemovable = false;
};

int EnumFixedDrives(std::vector<CFixedDriveInfo>& drives);
// The next two have no caller in the program: kept as a named interface.
int EnumFixedAndRemovableDrives(std::vector<CFixedDriveInfo>& drives);
std::vector<std::string> ListDriveRoots();
int EnumUsbDisks(std::vector<CUsbDiskInfo>& disks);
// Logs the disks that would be eliminated for no media or size; builds nothing.
// No caller in the program: kept as a named interface.
void LogUsbDiskCandidates();
bool GetUsbHubPortInfo(const char* hubPath, const char* deviceId, UsbDeviceProps* props);
bool IsVirtualDiskId(const char* hardwareId);
bool IsRemovablePolicy(DWORD policy);

// The enumerator tables: sets the USB, SCSI and card-reader flags for an enumerator name.
void ClassifyEnumerator(const char* enumerator, UsbDeviceProps* props);
// A SCSI hardware id that names a card (only ids beginning with "SCSI\Disk").
bool HasCardMarker(const char* hardwareId);

}  // namespace disk
