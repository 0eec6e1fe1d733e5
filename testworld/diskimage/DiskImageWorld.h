#pragma once
// A small machine made of disk-image files, for test programs and the demo
// build: each sparse image plays a physical disk (a removable USB disk unless
// said otherwise) with its volumes, drive letters, USB device records, hub
// port, BitLocker status and Virtual Disk Service objects. Install() puts it
// behind the disk engine's machine interfaces; the engine then runs its real
// routines on the image bytes. A disk handle is a real handle of the image
// file, so reads and writes land in the image; they must be whole sectors at
// whole-sector offsets, as on a real disk. Handles are closed through
// disk::Devices().CloseHandle (or disk::DeviceHandle); one closed with
// ::CloseHandle is recognised as gone when its value comes back for another
// file. Volume handles are image-file handles positioned at their partition:
// positions through the device interface count from the partition start.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "disk/DiskPlatform.h"

namespace diskimage {

struct UsbPort {
    uint16_t vid = 0x0781;
    uint16_t pid = 0x5567;
    uint8_t speed = 2;  // USB_DEVICE_SPEED: 0 low, 1 full, 2 high, 3 super
    bool superSpeedCapable = false;
    bool superSpeedPlusCapable = false;
    bool operatingSuperSpeed = false;
    bool operatingSuperSpeedPlus = false;
    bool answers = true;  // false: the hub refuses the connection query
};

// How the disk appears in the SetupAPI device walk.
struct DeviceIdentity {
    bool listed = true;  // present in the disk interface class
    std::string enumerator = "USBSTOR";
    std::string hardwareId = "USBSTOR\\DiskVelmora_Image_Disk____1.00";
    std::string instanceId;  // default: USBSTOR\DISK&VEN_VELMORA&PROD_IMAGE\IMG<n>&0
    std::string friendlyName = "Velmora Image USB Device";
    DWORD removalPolicy = 3;  // CM_REMOVAL_POLICY_EXPECT_SURPRISE_REMOVAL
    DWORD friendlyNameError = 0;
    DWORD instanceIdError = 0;
    // The USB device node that a storage service lists, parent of the disk
    // node; empty: none. Default: USB\VID_<vid>&PID_<pid>\IMG<n>.
    std::string storageId;
    std::string storageService = "USBSTOR";
    bool matchAsSibling = false;  // the disk node is the second child, not the first
    std::string parentId;         // parent of the storage node; set to hang the parent on the hub
    bool onHub = true;            // the hub lists the storage node (or parentId when set)
    std::string hubPath;          // default: \\?\USB#ROOT_HUB30#IMAGEHUB#{f18a0e88-...}
    DWORD port = 1;
    UsbPort usb;
};

struct DiskSpec {
    std::wstring imagePath;  // an existing image file
    DWORD sectorSize = 512;
    bool removable = true;  // RemovableMedia, else FixedMedia
    bool hasMedia = true;
    bool hotplug = true;
    // Letters of this disk's partitions become drives of the Wine prefix
    // through the host bridge (see World below); off: letters of the world only.
    bool realDrives = false;
    DeviceIdentity device;
};

class World;
// Installs the world behind the engine's interfaces until the object dies.
// While installed, the world also tells the image machine's format engine
// (fmifs.dll in the system folder, when present) which image file and byte
// range a volume path or drive letter names.
class Installation {
public:
    explicit Installation(World& world);
    ~Installation();
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

private:
    disk::DiskPlatform previous_;
    void* previousPublished_ = nullptr;
};

// Real drives. A disk added with DiskSpec::realDrives gets, for every letter
// set on one of its partitions (AssignLetter, and SetVolumeMountPoint or
// DefineDosDevice through the engine, as the format dialog does), a drive of
// the Wine prefix with that letter, so that files written to "E:\..." land in
// the image. The host bridge (testworld/hostbridge/hostbridge.py, started with
// --prefix <the prefix> and a --root holding the images; VELMORA_HOSTBRIDGE
// names its port) does the Linux side:
//   NTFS  a loop device over the partition's bytes, mounted with ntfs-3g;
//         written through at once.
//   FAT   a staging folder as big as the partition, holding its files; they
//         are written into the partition when the letter goes (removed by the
//         engine, or the world ends) or the volume is dismounted
//         (FSCTL_DISMOUNT_VOLUME), and on FlushDrive. A pulled disk's drives
//         go without writing anything, as on a surprise removal.
// Without a bridge, or when it refuses (the letter exists in the prefix,
// the partition holds no NTFS or FAT), setting the letter fails
// (ERROR_NOT_READY) and RealDriveError says why. Disks without the flag keep
// their letters inside the world only. The caller runs the bridge and its
// clean-up (testworld/hostbridge/bridge-session.sh does both for scripts).
class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Creates a sparse image file of that size (bytes) and returns its path.
    static bool CreateSparseImage(const std::wstring& path, uint64_t size);

    // Adds a disk; returns its disk number (PhysicalDrive<n>, drive index 0x80 + n).
    int AddDisk(const DiskSpec& spec);
    DiskSpec& Spec(int disk);
    // Takes the disk out while the program runs: it leaves the device list,
    // its letters go and opening it fails as for a disk that is not there.
    // The program learns of it only through the notices a test sends.
    void PullDisk(int disk);
    // Puts a disk into the slot of a pulled one, under the same number: the
    // same image again, or another one (a different disk that took the
    // number). False when the image cannot be opened.
    bool PlugDisk(int disk, const DiskSpec& spec);
    bool IsPulled(int disk);
    void SetMedia(int disk, bool present);

    // Mounts the partition of the disk that starts at offset at the letter.
    bool AssignLetter(char letter, int disk, uint64_t offset);
    // A letter with no image behind it (the PC's own drives, a CD, a floppy).
    void AddHostDrive(char letter, UINT type, bool floppy = false);
    // The Windows folder's drive letter (default C).
    void SetWindowsLetter(char letter);
    // The partition keeps its device path but has no volume GUID name.
    void SetVolumeHidden(int disk, uint64_t offset, bool hidden);
    // The volume name of a partition ("\\?\Volume{...}\"), or "".
    std::string VolumeName(int disk, uint64_t offset);
    // Letter of a partition, or 0.
    char LetterOf(int disk, uint64_t offset);
    // True when the letter is a drive of the Wine prefix made by the bridge.
    bool IsRealDrive(char letter);
    // Writes a FAT drive's files into its partition now (NTFS: nothing to
    // write); false when the letter is no real drive or the bridge fails.
    bool FlushDrive(char letter);
    // The bridge's answer to the last request that failed ("ERR ...").
    std::string RealDriveError();

    // Sharing and locking: opens without write sharing fail with a sharing
    // violation while held; the volume lock is refused while refused.
    void HoldWithoutWriteSharing(int disk, bool held, bool evenShared = false);
    void RefuseLock(int disk, bool refused);
    int OpenAttempts(int disk);
    // Handles of the world still open (disks, volumes, hubs, drives).
    int OpenHandles();
    // Every open of the disk or its volumes takes this long (real time).
    void SetOpenDelay(int disk, DWORD milliseconds);

    // FveGetStatusW of a volume path: missing library, result and the word at byte 8.
    void SetFveAvailable(bool available);
    void SetFveStatus(const std::wstring& volumePath, HRESULT result, uint16_t word);

    // The Virtual Disk Service.
    void SetVdsAvailable(bool available);
    void SetVdsListsDisk(int disk, bool listed);  // false: the service does not list it
    void SetVdsFindsAfterRescan(int disk);        // listed only once refreshed and re-enumerated
    void SetVdsDeleteFailure(int disk, uint64_t offset, HRESULT hr);
    int VdsRescans() const;

    // Extra device records of the disk interface class with no image behind them.
    void AddRawDevice(const disk::DiskDeviceRecord& record);

    // Virtual time for the engine's waits.
    ULONGLONG Now() const;
    DWORD SleptMs() const;
    int Sleeps() const;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace diskimage
