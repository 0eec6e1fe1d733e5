/*
 * Lists the drives a user can choose from, in two separate ways. The letter lists walk the
 * logical-drive mask and keep the drive types each of them wants. The USB list starts from disk
 * devices instead: a map of hub children and a list of storage ids are built first, then each
 * device is described, matched against both, and its interfaces are tried in turn until one
 * settles it. DescribeDevice, LogDeviceKind and SettleInterface run in that order, and DeviceFacts
 * carries what is known from one to the next. The system is reached through DeviceList, Devices
 * and Volumes.
 */
#include "disk/DriveEnum.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>

#include "Share/CodePage.h"
#include "disk/DiskPlatform.h"
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "disk/VolumeNames.h"

#include <cfgmgr32.h>
#include <usbioctl.h>
#include <winioctl.h>

namespace disk {
namespace {

// Caps the records one EnumUsbDisks call adds, and the devices LogUsbDiskCandidates looks at.
constexpr size_t kMaxUsbDisks = 64;
constexpr uint64_t kMinDiskSize = 8ull * 1024 * 1024;
// Counted in bytes. Longer display text is cut to this length, the disk itself stays in the list.
constexpr size_t kMaxDisplayText = 127;

// The order carries meaning: index 0 is neither card reader nor UAS, 1 to 3 are card readers and 4
// onwards are UAS. A new name must go into its own range, and kFirstUasEnumerator must move with
// it.
constexpr const char* kUsbStorageEnumerators[] = {"USBSTOR",  "RTSUER",   "CMIUCR",    "EUCR",
                                                  "UASPSTOR", "VUSBSTOR", "ETRONSTOR", "ASUSSTPT"};
constexpr size_t kFirstUasEnumerator = 4;
// Index 0 is plain SCSI; ClassifyEnumerator flags each later name as a card reader, so "SCSI" has
// to stay first.
constexpr const char* kGenericStorageEnumerators[] = {
    "SCSI",     "SD",       "PCISTOR", "RTSOR",  "JMCR", "JMCF", "RIMMPTSK", "RIMSPTSK", "RISD",
    "RIXDPTSK", "TI21SONY", "ESD7SK",  "ESM7SK", "O2MD", "O2SD", "VIACR",    "GLREADER"};
constexpr const char* kCardMarkers[] = {"_SD_", "_SDHC_",  "_SDXC_",      "_MMC_",
                                        "_MS_", "_MSPro_", "_xDPicture_", "_O2Media_"};
constexpr const char* kVirtualDiskProducts[] = {"Arsenal_________Virtual_", "KernSafeVirtual_________",
                                                "Msft____Virtual_Disk____", "VMware__VMware_Virtual_S"};
// Indexed by UsbDeviceProps::speed, so the order has to follow that field's values; 0 is the name
// for an unknown speed.
constexpr const char* kSpeedNames[] = {"USB", "USB 1.0", "USB 1.1", "USB 2.0", "USB 3.0", "USB 3.1"};

std::string Upper(std::string text) {
    // toupper is undefined for negative values other than EOF, so a char above 0x7F has to go
    // through unsigned char first.
    for (char& c : text)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

bool EndsWith(const std::string& text, const char* suffix) {
    size_t n = strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

struct CombinedId {
    std::string id;
    size_t enumerator;  // index into kUsbStorageEnumerators
};

// Maps each device id on a hub to the path of that hub. The keys are upper case because std::map
// compares with case; MatchToHub converts its ids the same way before it looks them up. An id
// reported by two hubs keeps the later one.
std::map<std::string, std::string> BuildHubMap() {
    std::map<std::string, std::string> hubMap;
    std::vector<UsbHubRecord> hubs;
    DeviceList().ListUsbHubs(hubs);
    for (size_t n = 0; n < hubs.size(); ++n) {
        DiskLog("Processing Hub %d:", static_cast<int>(n + 1));
        for (const std::string& child : hubs[n].childIds) {
            std::string id = Upper(child);
            hubMap[id] = hubs[n].path;
            DiskLog("  Found ID: %s", id.c_str());
        }
    }
    return hubMap;
}

// Collects the device ids of each USB storage service into one list, in table order. That order
// decides which candidate MatchStorageId tries first, and the stored index later tells whether the
// match is a UAS disk.
std::vector<CombinedId> BuildCombinedIds() {
    std::vector<std::vector<std::string>> lists(std::size(kUsbStorageEnumerators));
    size_t total = 0;
    for (size_t i = 0; i < lists.size(); ++i) {
        // A list that failed may be partly filled, so it is emptied and counts as no devices.
        if (!DeviceList().ListServiceDeviceIds(kUsbStorageEnumerators[i], lists[i]))
            lists[i].clear();
        total += lists[i].size();
    }
    std::vector<CombinedId> combined;
    if (total == 0)
        return combined;
    for (size_t i = 0; i < lists.size(); ++i) {
        if (lists[i].empty())
            continue;
        DiskLog("Processing IDs belonging to '%s':", kUsbStorageEnumerators[i]);
        for (const std::string& id : lists[i]) {
            DiskLog("  %s", id.c_str());
            combined.push_back({id, i});
        }
    }
    return combined;
}

// Reads the vendor and product id from the underscored numbers after the first backslash.
void ParseVidPid(const std::string& id, UsbDeviceProps* props) {
    size_t slash = id.find('\\');
    if (slash == std::string::npos)
        return;
    int found = 0;
    for (size_t pos = id.find('_', slash); pos != std::string::npos && found < 2;
         pos = id.find('_', pos + 1)) {
        char* end = nullptr;
        unsigned long value = strtoul(id.c_str() + pos + 1, &end, 16);
        // No hex digit follows this underscore, so it belongs to a name and does not use up one of
        // the two numbers.
        if (end == id.c_str() + pos + 1)
            continue;
        if (found == 0) {
            props->vid = static_cast<uint32_t>(value);
            props->pid = static_cast<uint32_t>(value);
        } else {
            props->pid = static_cast<uint32_t>(value);
        }
        ++found;
    }
}

// Finds the storage-enumerator id whose device node has this device as its
// first child or as one of that child's siblings.
const CombinedId* MatchStorageId(const std::vector<CombinedId>& combined, const std::string& instanceId) {
    for (const CombinedId& candidate : combined) {
        bool nodeFound = false;
        std::vector<std::string> children;
        DWORD cr = DeviceList().LocateChildren(candidate.id, &nodeFound, children);
        if (!nodeFound) {
            DiskLog("Could not locate device node for '%s'", candidate.id.c_str());
            continue;
        }
        if (cr != 0 || children.empty()) {
            DiskLog("Could not get children of '%s'", candidate.id.c_str());
            continue;
        }
        if (_stricmp(children[0].c_str(), instanceId.c_str()) == 0)
            return &candidate;
        for (size_t i = 1; i < children.size(); ++i) {
            if (_stricmp(children[i].c_str(), instanceId.c_str()) == 0) {
                DiskLog("NOTE: Matched instance from sibling for '%s'", candidate.id.c_str());
                return &candidate;
            }
        }
    }
    return nullptr;
}

// What one interface means for its device. NextInterface tries the device's next path, NextDevice
// drops the device for good, and Listed says the record is filled and can be added.
enum class Outcome { NextInterface, NextDevice, Listed };

}  // namespace

// Looks for the product names anywhere in the id, with case and padding underscores exactly as in
// the table. A null id is not virtual.
bool IsVirtualDiskId(const char* hardwareId) {
    if (hardwareId == nullptr)
        return false;
    for (const char* product : kVirtualDiskProducts)
        if (strstr(hardwareId, product) != nullptr)
            return true;
    return false;
}

bool IsRemovablePolicy(DWORD policy) {
    return policy == CM_REMOVAL_POLICY_EXPECT_ORDERLY_REMOVAL ||
           policy == CM_REMOVAL_POLICY_EXPECT_SURPRISE_REMOVAL;
}

// Only sets flags and never clears them, so props must start fresh for each device. Both tables
// are searched in full, without regard to case. For example "RTSUER" at index 1 sets isUsb and
// isCard, "UASPSTOR" at index 4 sets only isUsb, and "SD" at index 1 of the generic table sets
// isScsi and isCard.
void ClassifyEnumerator(const char* enumerator, UsbDeviceProps* props) {
    for (size_t i = 0; i < std::size(kUsbStorageEnumerators); ++i) {
        if (_stricmp(enumerator, kUsbStorageEnumerators[i]) == 0) {
            props->isUsb = true;
            if (i >= 1 && i < kFirstUasEnumerator)
                props->isCard = true;
        }
    }
    for (size_t i = 0; i < std::size(kGenericStorageEnumerators); ++i) {
        if (_stricmp(enumerator, kGenericStorageEnumerators[i]) == 0) {
            props->isScsi = true;
            if (i >= 1)
                props->isCard = true;
        }
    }
}

bool HasCardMarker(const char* hardwareId) {
    if (hardwareId == nullptr || _strnicmp(hardwareId, "SCSI\\Disk", 9) != 0)
        return false;
    for (const char* marker : kCardMarkers) {
        if (strstr(hardwareId, marker) != nullptr)
            return true;
        // The marker may also end a field of the id, where '&' takes the place of the last
        // underscore: "_SD_" is tried again as "_SD&".
        std::string amp = marker;
        amp[amp.size() - 1] = '&';
        if (strstr(hardwareId, amp.c_str()) != nullptr)
            return true;
    }
    return false;
}

namespace {

// The one walk over the drive letters: each letter of the logical-drive mask,
// A to Z, whose type `keep` accepts, handed to `visit` as its root ("X:\\")
// and type.
template <class Keep, class Visit>
void ForEachDrive(IVolumeNamespace& ns, Keep keep, Visit visit) {
    const DWORD mask = ns.GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        // Bit 0 is A and bit 25 is Z, so a mask of 0xC visits C and D.
        if ((mask & (1u << i)) == 0)
            continue;
        // A fresh, writable copy for each letter; the '#' is only a placeholder. The visitor gets
        // a pointer to this local, so it must copy the text to keep it.
        char root[] = "#:\\";
        root[0] = static_cast<char>('A' + i);
        const UINT type = ns.GetDriveTypeA(root);
        if (keep(type))
            visit(root, type);
    }
}

// A drive's letter, root, type and its total and free bytes (0 when they
// cannot be read).
CFixedDriveInfo DriveWithSpace(IVolumeNamespace& ns, const char* root, UINT type) {
    CFixedDriveInfo drive;
    drive.letter = root[0];
    drive.root = root;
    drive.driveType = type;
    // `available` is what the caller's quota allows and is not kept; freeBytes takes the volume's
    // whole free space.
    ULARGE_INTEGER available{}, total{}, free{};
    if (ns.GetDiskFreeSpaceExA(root, &available, &total, &free)) {
        drive.totalBytes = total.QuadPart;
        drive.freeBytes = free.QuadPart;
    }
    return drive;
}

}  // namespace

// Appends to `drives` without clearing it. The result is 1 even when nothing was found, so callers
// have to look at the list itself.
int EnumFixedDrives(std::vector<CFixedDriveInfo>& drives) {
    IVolumeNamespace& ns = Volumes();
    ForEachDrive(
        ns, [](UINT type) { return type == DRIVE_FIXED; },
        [&](const char* root, UINT type) {
            CFixedDriveInfo drive = DriveWithSpace(ns, root, type);
            // Only the fixed drives' list carries the file system's name.
            wchar_t wideRoot[] = L"#:\\";
            wideRoot[0] = static_cast<wchar_t>(root[0]);
            wchar_t fs[261] = {};
            // A volume whose name cannot be read is still listed, with fileSystem left empty. The
            // name is queried as wide text and converted to the ANSI code page for the narrow
            // field.
            if (ns.GetVolumeInformationW(wideRoot, nullptr, 0, nullptr, nullptr, nullptr, fs, 261))
                codepage_detail::WideToMultiByteEx(L"EnumFixedDrives", CP_ACP, fs, drive.fileSystem, nullptr);
            drives.push_back(std::move(drive));
        });
    return 1;
}

int EnumFixedAndRemovableDrives(std::vector<CFixedDriveInfo>& drives) {
    IVolumeNamespace& ns = Volumes();
    ForEachDrive(
        ns, [](UINT type) { return type == DRIVE_FIXED || type == DRIVE_REMOVABLE; },
        [&](const char* root, UINT type) { drives.push_back(DriveWithSpace(ns, root, type)); });
    return 1;
}

// Takes each drive type except unknown ones and roots that do not exist, so optical, network and
// RAM drives are included here.
std::vector<std::string> ListDriveRoots() {
    std::vector<std::string> roots;
    ForEachDrive(
        Volumes(), [](UINT type) { return type != DRIVE_UNKNOWN && type != DRIVE_NO_ROOT_DIR; },
        [&](const char* root, UINT) { roots.emplace_back(root); });
    return roots;
}

// Asks the hub about the port the device sits on. True means the hub gave a non-zero vendor or
// product id, and only then are vid and pid replaced. On false, props can still have changed: the
// port is stored before the hub is opened, and the second query may set a speed after the first
// found no ids.
bool GetUsbHubPortInfo(const char* hubPath, const char* deviceId, UsbDeviceProps* props) {
    if (hubPath == nullptr || deviceId == nullptr || props == nullptr || *hubPath == '\0' ||
        *deviceId == '\0')
        return false;
    DWORD port = 0;
    bool locateFailed = false;
    DWORD cr = DeviceList().GetDeviceAddress(deviceId, &port, &locateFailed);
    if (locateFailed) {
        DiskLog("Could not get device instance handle for '%s': CR error %d", deviceId, static_cast<int>(cr));
        return false;
    }
    if (cr != 0) {
        DiskLog("Could not get port for '%s': CR error %d", deviceId, static_cast<int>(cr));
        return false;
    }
    props->port = port;
    IDeviceIo& io = Devices();
    DeviceHandle hub(
        io.CreateFileA(hubPath, GENERIC_WRITE, FILE_SHARE_WRITE, OPEN_EXISTING, FILE_FLAG_OVERLAPPED));
    if (!hub.valid()) {
        DiskLog("Could not open hub %s: %s", hubPath, GetLastErrorText());
        return false;
    }
    // The connection information without pipes (35 bytes).
    constexpr DWORD kConnectionSize = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
    // The buffer has the size of the whole structure and its alignment, while both lengths passed
    // to the driver stop before the pipe list.
    alignas(8) BYTE buffer[sizeof(USB_NODE_CONNECTION_INFORMATION_EX)] = {};
    auto* connection = reinterpret_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(buffer);
    connection->ConnectionIndex = port;
    DWORD returned = 0;
    if (!io.DeviceIoControl(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX, buffer, kConnectionSize,
                            buffer, kConnectionSize, &returned)) {
        DiskLog("Could not get node connection information for '%s': %s", deviceId, GetLastErrorText());
        return false;
    }
    bool result = false;
    if (connection->DeviceDescriptor.idVendor != 0 || connection->DeviceDescriptor.idProduct != 0) {
        props->vid = connection->DeviceDescriptor.idVendor;
        props->pid = connection->DeviceDescriptor.idProduct;
        // The driver counts from 0 for low speed, while the name table keeps 0 for unknown. High
        // speed, 2, becomes 3 and reads "USB 2.0".
        props->speed = static_cast<uint32_t>(connection->Speed) + 1;
        result = true;
    }
    USB_NODE_CONNECTION_INFORMATION_EX_V2 v2{};
    v2.ConnectionIndex = port;
    v2.Length = sizeof(v2);
    // The request has to say which protocol the caller asks about, or the hub cannot report the
    // SuperSpeed flags.
    v2.SupportedUsbProtocols.Usb300 = 1;
    // This second query only refines the speed, so its failure is logged and does not change the
    // result. The tests run from the highest speed down and operating comes before capable, so
    // lowerSpeed is set only for a device that is running below what it can do.
    if (!io.DeviceIoControl(hub.get(), IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2, &v2, sizeof(v2), &v2,
                            sizeof(v2), &returned)) {
        DiskLog("Could not get node connection information (V2) for device '%s': %s", deviceId,
                GetLastErrorText());
    } else if (v2.Flags.DeviceIsOperatingAtSuperSpeedPlusOrHigher) {
        props->speed = 5;
    } else if (v2.Flags.DeviceIsOperatingAtSuperSpeedOrHigher) {
        props->speed = 4;
    } else if (v2.Flags.DeviceIsSuperSpeedPlusCapableOrHigher) {
        props->lowerSpeed = 2;
    } else if (v2.Flags.DeviceIsSuperSpeedCapableOrHigher) {
        props->lowerSpeed = 1;
    }
    return result;
}

namespace {

// What the walk learns of one disk device before it looks at its interfaces.
struct DeviceFacts {
    UsbDeviceProps props;
    std::string instanceId;
    std::string nameAsRead;  // the friendly name as read (the display text shows it)
    std::string name;        // with a UAS disk's "SCSI Disk Device" ending replaced
    // Set only when the hub answered for the device; an empty path means the port is not to be
    // used.
    std::string hubPath;
    // Shown in the log after the ids: "[ID]" when they were read from the id text, "[GP]" when the
    // parent's id was used, and empty when the hub itself supplied them.
    const char* tag = "";
};

// The disk number behind a disk interface path, or -1 (a failed open is logged when asked).
int DiskNumberOfInterface(const std::string& path, bool logOpenFailure) {
    DeviceHandle h(Devices().CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING,
                                         FILE_ATTRIBUTE_NORMAL));
    if (!h.valid()) {
        if (logOpenFailure)
            DiskLog("Could not open '%s': %s", path.c_str(), GetLastErrorText());
        return -1;
    }
    return GetDiskNumberOfHandle(h.get(), path.c_str());
}

// Matches the device to a storage id of the combined list and, through the
// hub map, to its hub port (vendor and product id, speed, port).
void MatchToHub(const std::vector<CombinedId>& combined, const std::map<std::string, std::string>& hubMap,
                DeviceFacts& f) {
    const CombinedId* match = MatchStorageId(combined, f.instanceId);
    if (match == nullptr)
        return;
    // Decided by the enumerator alone, so it holds even if no hub is found below.
    f.props.isUas = match->enumerator >= kFirstUasEnumerator;
    std::string id = Upper(match->id);
    DiskLog("  Matched with ID: %s", id.c_str());
    // A first estimate from the text of the id. The hub's own values replace it if the query
    // further down succeeds.
    ParseVidPid(id, &f.props);
    if (f.props.vid != 0)
        f.tag = "[ID]";
    // The storage id itself may not hang on a known hub. Its parent is tried then, and from here
    // on `id` names the parent, which is also the device whose port is asked for.
    if (hubMap.find(id) == hubMap.end()) {
        std::string parent;
        if (DeviceList().GetParentId(match->id, parent) == 0 && !parent.empty()) {
            id = Upper(parent);
            f.tag = "[GP]";
            DiskLog("  Matched with (GP) ID: %s", id.c_str());
        }
    }
    auto hub = hubMap.find(id);
    if (hub != hubMap.end()) {
        DiskLog("  Matched with Hub: '%s'", hub->second.c_str());
        if (GetUsbHubPortInfo(hub->second.c_str(), id.c_str(), &f.props)) {
            f.tag = "";
            f.hubPath = hub->second;
        }
    }
}

// Steps 1 to 5 of the walk for one device: enumerator, hardware id, instance
// id, removal policy, friendly name and the hub match. False when the device
// is not a kind the list takes.
bool DescribeDevice(const DiskDeviceRecord& device, const std::vector<CombinedId>& combined,
                    const std::map<std::string, std::string>& hubMap, DeviceFacts& f) {
    // The record keeps the error of the failed call. It is put back as the thread's last error so
    // that GetLastErrorText describes that failure and not a later one.
    if (device.enumeratorError != 0) {
        ::SetLastError(device.enumeratorError);
        DiskLog("SetupDiGetDeviceRegistryProperty (Enumerator Name) failed: %s", GetLastErrorText());
        return false;
    }
    ClassifyEnumerator(device.enumerator.c_str(), &f.props);
    DiskLog("Processing '%s' device:", device.enumerator.c_str());
    if (!f.props.isUsb && !f.props.isScsi) {
        DiskLog("  Unsupported or disabled by policy");
        return false;
    }
    f.props.isVhd = IsVirtualDiskId(device.hardwareId.c_str());
    if (!f.props.isCard && HasCardMarker(device.hardwareId.c_str()))
        f.props.isCard = true;
    DiskLog("  Hardware ID: '%s'", device.hardwareId.c_str());

    f.instanceId = device.instanceId;
    if (device.instanceIdError != 0) {
        ::SetLastError(device.instanceIdError);
        DiskLog("SetupDiGetDeviceInstanceId failed: %s", GetLastErrorText());
        // A placeholder that equals no real id, so the hub match below finds nothing for this
        // device.
        f.instanceId = "<N/A>";
    }
    f.props.isRemovable = IsRemovablePolicy(device.removalPolicy);

    // Without a friendly name the device stays in the list under a generic one, but the hub match
    // is skipped, so its ids, speed and UAS flag stay unset.
    if (device.friendlyNameError != 0) {
        ::SetLastError(device.friendlyNameError);
        DiskLog("SetupDiGetDeviceRegistryProperty (Friendly Name) failed: %s", GetLastErrorText());
        f.nameAsRead = "USB Storage Device (Generic)";
    } else {
        f.nameAsRead = device.friendlyName;
        // A virtual disk has no USB port to look for.
        if (!f.props.isVhd && !combined.empty())
            MatchToHub(combined, hubMap, f);
    }
    f.name = f.nameAsRead;
    // "Fast SCSI Disk Device" becomes "Fast UAS Device". nameAsRead keeps the system's wording for
    // the display text.
    if (f.props.isUas && EndsWith(f.name, "SCSI Disk Device"))
        f.name = f.name.substr(0, f.name.size() - strlen("SCSI Disk Device")) + "UAS Device";
    return true;
}

// Step 6: logs what the device is; false when a non-USB fixed disk is dropped.
bool LogDeviceKind(const DeviceFacts& f) {
    const UsbDeviceProps& props = f.props;
    if (props.isVhd) {
        DiskLog("Found VHD device '%s'", f.name.c_str());
        return true;
    }
    if (props.isCard && (!props.isUsb || (props.vid == 0 && props.pid == 0))) {
        DiskLog("Found card reader device '%s'", f.name.c_str());
        return true;
    }
    if (!props.isUsb && !props.isUas && props.isRemovable) {
        DiskLog("Found non-USB removable device '%s'", f.name.c_str());
        return true;
    }
    char idText[16];
    if (props.vid == 0 && props.pid == 0) {
        if (!props.isUsb) {
            DiskLog("Found non-USB non-removable device '%s' => Eliminated", f.name.c_str());
            return false;
        }
        strcpy(idText, "????:????");
    } else {
        // ParseVidPid can store more than 16 bits, so the mask holds each id to four digits.
        // "0781:5581" takes 10 bytes with its terminator.
        snprintf(idText, sizeof(idText), "%04X:%04X", props.vid & 0xFFFF, props.pid & 0xFFFF);
    }
    // An index beyond the table falls back to the plain "USB" name.
    const uint32_t speed = props.speed < std::size(kSpeedNames) ? props.speed : 0;
    DiskLog("Found %s%s%s device '%s' (%s) %s", props.isUas ? "UAS (" : "", kSpeedNames[speed],
            props.isUas ? ")" : "", f.name.c_str(), idText, f.tag);
    if (props.lowerSpeed != 0)
        DiskLog("NOTE: This device is a USB 3.%c device operating at lower speed...",
                props.lowerSpeed == 1 ? '0' : '1');
    return true;
}

// A SCSI volume the list must not offer: not removable (dropped without a
// line), or with a letter that is not removable.
bool IsFixedScsiDisk(const UsbDeviceProps& props, const char* letters) {
    if (!props.isScsi || props.isUas || props.isVhd)
        return false;
    if (!props.isRemovable)
        return true;
    for (const char* p = letters; *p != '\0'; ++p) {
        char root[] = "#:\\";
        root[0] = *p;
        if (Volumes().GetDriveTypeA(root) != DRIVE_REMOVABLE) {
            DiskLog("Device eliminated because it contains a mounted partition that is set as non-removable");
            return true;
        }
    }
    return false;
}

// Step 7 for one interface of a device: the disk behind it, the eliminations
// and, for a disk that stays, its record.
Outcome SettleInterface(const std::string& path, const DeviceFacts& f, char windowsLetter,
                        CUsbDiskInfo* record) {
    if (path.empty())
        return Outcome::NextInterface;  // its detail could not be read (logged by the walk)
    const int number = DiskNumberOfInterface(path, true);
    if (number < 0)
        return Outcome::NextInterface;
    const DWORD driveIndex = static_cast<DWORD>(number) + kFirstDriveIndex;
    if (!HasMediaInDrive(driveIndex)) {
        DiskLog("Device eliminated because it appears to contain no media");
        return Outcome::NextDevice;
    }
    const uint64_t size = GetDiskSizeBytes(driveIndex);
    if (size < kMinDiskSize) {
        // Prints as "8.00MB": 8388608 bytes divided by the megabyte unit.
        DiskLog("Device eliminated because it is smaller than %s",
                ByteSize{kMinDiskSize, 1ull << 20}.ToString(2).c_str());
        return Outcome::NextDevice;
    }
    // Room for 26 letters and the terminator. The checks below need both letters and label, so
    // GetDiskLabel has to come before them.
    char letters[27] = {};
    const char* label = nullptr;
    if (!GetDiskLabel(driveIndex, letters, &label))
        return Outcome::NextInterface;
    if (IsFixedScsiDisk(f.props, letters))
        return Outcome::NextDevice;
    // Only disks already recognised as virtual are opened for this test.
    if (f.props.isVhd && IsMicrosoftDevDrive(driveIndex)) {
        DiskLog("Device eliminated because it was detected as a Microsoft Dev Drive");
        return Outcome::NextDevice;
    }
    if (strcmp(label, "PortableBaseLayer") == 0) {
        DiskLog("Device eliminated because it is a Windows Sandbox VHD");
        return Outcome::NextDevice;
    }
    std::string display;
    for (const char* p = letters; *p != '\0'; ++p) {
        // A letter of 0 means the Windows drive is not known, and then no disk is held back here.
        // One matching letter drops the whole disk, since erasing it would take every volume on
        // it.
        if (windowsLetter != 0 && *p == windowsLetter) {
            DiskLog("Removing %c: from the list: This is the system disk!", *p);
            return Outcome::NextDevice;
        }
        record->letters.push_back(*p);
        display += *p;
        display += ':';
    }
    if (!display.empty())
        display += " | ";
    // A disk with letters E and F and 16000000000 bytes reads "E:F: | 14.90GB | " and then the
    // name; a disk without letters starts with its size.
    display += SizeText(size) + " | " + f.nameAsRead;
    if (display.size() > kMaxDisplayText)
        display.resize(kMaxDisplayText);
    record->instanceId = f.instanceId;
    record->name = f.name;
    record->displayText = display;
    record->label = label;
    record->hubPath = f.hubPath;
    record->driveIndex = driveIndex;
    // props.port may have been filled before the hub query failed, so it counts only together with
    // a hub path.
    record->port = f.hubPath.empty() ? 0 : f.props.port;
    record->size = size;
    return Outcome::Listed;
}

}  // namespace

// Appends to `disks` and returns 0 only when the devices cannot be listed; an empty result still
// returns 1. The hub map and the id list are built once and must live through the loop, as each
// device is matched against them.
int EnumUsbDisks(std::vector<CUsbDiskInfo>& disks) {
    const std::map<std::string, std::string> hubMap = BuildHubMap();
    const std::vector<CombinedId> combined = BuildCombinedIds();

    std::vector<DiskDeviceRecord> devices;
    if (!DeviceList().ListDiskDevices(devices)) {
        DiskLog("SetupDiGetClassDevs (Interface) failed: %s", GetLastErrorText());
        return 0;
    }
    const char windowsLetter = Volumes().WindowsDriveLetter();
    size_t added = 0;
    for (const DiskDeviceRecord& device : devices) {
        if (added >= kMaxUsbDisks)
            break;
        DeviceFacts facts;
        if (!DescribeDevice(device, combined, hubMap, facts) || !LogDeviceKind(facts))
            continue;
        // This start value also covers a device without interfaces. If it is unchanged after the
        // loop, no path settled the device and the reason is logged below.
        Outcome outcome = Outcome::NextInterface;
        for (const std::string& path : device.interfacePaths) {
            // A new record for each path, so letters gathered by an abandoned attempt cannot leak
            // into the next.
            CUsbDiskInfo record;
            outcome = SettleInterface(path, facts, windowsLetter, &record);
            if (outcome == Outcome::NextInterface)
                continue;
            if (outcome == Outcome::Listed) {
                disks.push_back(std::move(record));
                // The warning appears as the 64th disk goes in; the test at the top of the loop
                // then stops at the next device.
                if (++added == kMaxUsbDisks)
                    DiskLog("Warning: Found more than %d drives - ignoring remaining ones...",
                            static_cast<int>(kMaxUsbDisks));
            }
            break;
        }
        if (outcome == Outcome::NextInterface) {
            if (device.interfaceEnumError == ERROR_NO_MORE_ITEMS) {
                DiskLog("A device was eliminated because it didn't report itself as a disk");
            } else {
                ::SetLastError(device.interfaceEnumError);
                DiskLog("SetupDiEnumDeviceInterfaces failed: %s", GetLastErrorText());
            }
        }
    }
    return 1;
}

void LogUsbDiskCandidates() {
    std::vector<DiskDeviceRecord> devices;
    if (!DeviceList().ListDiskDevices(devices))
        return;
    size_t visited = 0;
    for (const DiskDeviceRecord& device : devices) {
        // Counts devices as they are visited, including those skipped below, whereas EnumUsbDisks
        // counts the disks it lists.
        if (visited++ >= kMaxUsbDisks)
            break;
        if (IsRemovablePolicy(device.removalPolicy))
            continue;
        for (const std::string& path : device.interfacePaths) {
            if (path.empty())
                continue;
            // Paths that cannot be opened are passed over without a log line here.
            const int number = DiskNumberOfInterface(path, false);
            if (number < 0)
                continue;
            const DWORD driveIndex = static_cast<DWORD>(number) + kFirstDriveIndex;
            if (!HasMediaInDrive(driveIndex))
                DiskLog("Device eliminated because it appears to contain no media");
            else if (GetDiskSizeBytes(driveIndex) < kMinDiskSize)
                DiskLog("Device eliminated because it is smaller than %s",
                        ByteSize{kMinDiskSize, 1ull << 20}.ToString(2).c_str());
        }
    }
}

}  // namespace disk
