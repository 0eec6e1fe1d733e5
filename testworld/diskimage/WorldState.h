#pragma once
// The state of the disk-image machine that its fakes share (one file each:
// ImageDevices, ImageVolumes, ImageDeviceList, ImageFve, ImageVds,
// ImageClock). Private to testworld/diskimage.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "disk/DiskPlatform.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "testworld/diskimage/ImageLayout.h"

namespace diskimage {

inline constexpr char kDiskInterfaceSuffix[] = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr char kDefaultHub[] = "\\\\?\\USB#ROOT_HUB30#IMAGEHUB#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
inline constexpr uint32_t kVolumeGuidBase = 0x7E1D0000;
inline constexpr LONG kStatusSuccess = 0;
inline constexpr LONG kStatusInvalidHandle = static_cast<LONG>(0xC0000008);

// Narrow ASCII copy of a wide text (others become "?").
std::string Narrow(const wchar_t* text);
std::string Lower(std::string s);
bool StartsWithNoCase(const std::string& text, const char* prefix);
// Sets the thread's last error and answers false.
bool Fail(DWORD error);

enum class Kind { Disk, Volume, Hub, HostDrive };

// The image file behind a handle: its file system's internal file id.
struct FileIdentity {
    int64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// The handle's file identity, cheap enough to ask on every call (no
// round trip for the volume serial, as GetFileInformationByHandle makes).
bool IdentityOf(HANDLE h, FileIdentity* id);

struct HandleInfo {
    FileIdentity identity;  // of the image file, for disk and volume handles
    Kind kind = Kind::Disk;
    int disk = -1;
    uint64_t base = 0;
    uint64_t length = 0;
    uint32_t number = 0;
    std::string hubPath;
    char hostLetter = 0;
};

struct LetterTarget {
    int disk = -1;
    uint64_t offset = 0;
    bool raw = false;  // defined by a raw device path
    std::string rawTarget;
    bool host = false;
    UINT hostType = DRIVE_FIXED;
    bool floppy = false;
    bool dosRemoved = false;
};

struct DiskState {
    DiskSpec spec;
    HANDLE file = INVALID_HANDLE_VALUE;  // the world's own handle for table work
    uint64_t size = 0;
    bool held = false;
    bool heldEvenShared = false;
    DWORD openDelayMs = 0;
    bool lockRefused = false;
    int openAttempts = 0;
    std::map<uint64_t, bool> hidden;
    std::map<uint64_t, std::wstring> labels;
    bool vdsListed = true;
    bool vdsAfterRescan = false;
    bool pulled = false;  // taken out: no device, no volumes, opens fail
    std::map<uint64_t, HRESULT> vdsFailures;
};

struct FveStatus {
    HRESULT result = S_OK;
    uint16_t word = 0;
};

struct PartitionRef {
    int disk = -1;
    LayoutEntry entry;
};

// A letter that is also a drive of the Wine prefix, made by the host bridge.
struct RealDrive {
    int disk = -1;
    uint64_t offset = 0;
};

struct World::Impl {
    std::recursive_mutex m;
    std::vector<DiskState> disks;
    std::map<HANDLE, HandleInfo> handles;
    std::map<char, LetterTarget> letters;
    char windowsLetter = 'C';
    bool fveAvailable = true;
    std::map<std::wstring, FveStatus> fve;
    bool vdsAvailable = true;
    int vdsRescans = 0;
    std::vector<disk::DiskDeviceRecord> rawDevices;
    ULONGLONG now = 1000000;
    DWORD slept = 0;
    int sleeps = 0;
    std::map<char, RealDrive> realDrives;
    std::string bridgeError;

    std::unique_ptr<disk::IDeviceIo> devices;
    std::unique_ptr<disk::IVolumeNamespace> volumes;
    std::unique_ptr<disk::IDeviceList> deviceList;
    std::unique_ptr<disk::IFveApi> fveApi;
    std::unique_ptr<disk::IVdsApi> vds;
    std::unique_ptr<disk::IDiskClock> clock;

    ImageFile Image(int disk) const {
        const DiskState& d = disks[disk];
        return ImageFile(d.file, d.spec.sectorSize, d.size);
    }
    bool ValidDisk(int disk) const {
        return disk >= 0 && disk < static_cast<int>(disks.size()) && !disks[disk].pulled;
    }
    Layout LayoutOf(int disk) const {
        if (!ValidDisk(disk) || !disks[disk].spec.hasMedia)
            return Layout{};
        Layout layout = ReadLayout(Image(disk));
        // Windows gives MBR partitions a GUID of their own too; here it is the
        // one the volume name carries.
        if (layout.style == PARTITION_STYLE_MBR)
            for (LayoutEntry& e : layout.entries)
                if (e.number != 0)
                    e.id = VolumeGuidOf(disk, e.offset);
        return layout;
    }
    bool FindPartition(int disk, uint64_t offset, LayoutEntry* out) const {
        Layout layout = LayoutOf(disk);
        for (const LayoutEntry& e : layout.entries)
            if (e.number != 0 && e.offset == offset) {
                if (out)
                    *out = e;
                return true;
            }
        return false;
    }
    bool HasVolume(int disk, const LayoutEntry& e, const Layout& layout) const {
        auto h = disks[disk].hidden.find(e.offset);
        return IsVolumeEntry(layout, e) && !(h != disks[disk].hidden.end() && h->second);
    }
    static GUID VolumeGuidOf(int disk, uint64_t offset) {
        GUID g{};
        g.Data1 = static_cast<unsigned long>(kVolumeGuidBase + disk);
        for (int i = 0; i < 6; ++i)
            g.Data4[2 + i] = static_cast<unsigned char>(offset >> (8 * (5 - i)));
        return g;
    }
    static std::string VolumeGuid(int disk, uint64_t offset) {
        char text[64];
        snprintf(text, sizeof(text), "{%08lx-0000-0000-0000-%012llx}",
                 static_cast<unsigned long>(kVolumeGuidBase + disk), static_cast<unsigned long long>(offset));
        return text;
    }
    static std::string VolumeDevice(int disk, uint32_t number) {
        return "\\Device\\HarddiskVolume" + std::to_string((disk + 1) * 1000 + static_cast<int>(number));
    }
    // "{guid}" (with or without the rest of a volume path) back to a partition.
    bool ParseVolumeGuid(const std::string& guid, PartitionRef* out) const {
        unsigned long d1 = 0;
        unsigned long long offset = 0;
        if (sscanf(guid.c_str(), "{%8lx-0000-0000-0000-%12llx}", &d1, &offset) != 2)
            return false;
        int disk = static_cast<int>(d1 - kVolumeGuidBase);
        if (!ValidDisk(disk))
            return false;
        Layout layout = LayoutOf(disk);
        for (const LayoutEntry& e : layout.entries)
            if (e.offset == offset && HasVolume(disk, e, layout)) {
                out->disk = disk;
                out->entry = e;
                return true;
            }
        return false;
    }
    bool ParseVolumeDevice(const std::string& device, PartitionRef* out) const {
        if (!StartsWithNoCase(device, "\\Device\\HarddiskVolume"))
            return false;
        int k = atoi(device.c_str() + strlen("\\Device\\HarddiskVolume"));
        int disk = k / 1000 - 1;
        uint32_t number = static_cast<uint32_t>(k % 1000);
        if (!ValidDisk(disk))
            return false;
        Layout layout = LayoutOf(disk);
        for (const LayoutEntry& e : layout.entries)
            if (e.number == number && number != 0) {
                out->disk = disk;
                out->entry = e;
                return true;
            }
        return false;
    }
    // The partition behind a letter, if it is on an image.
    bool LetterPartition(char letter, PartitionRef* out) const {
        auto it = letters.find(letter);
        if (it == letters.end() || it->second.host)
            return false;
        if (it->second.raw)
            return ParseVolumeDevice(it->second.rawTarget, out);
        LayoutEntry e;
        if (!FindPartition(it->second.disk, it->second.offset, &e))
            return false;
        out->disk = it->second.disk;
        out->entry = e;
        return true;
    }
    // Resolves "X:\", "\\?\Volume{...}\" and friends to a partition.
    bool RootPartition(const std::string& root, PartitionRef* out) const {
        if (root.size() >= 2 && root[1] == ':')
            return LetterPartition(static_cast<char>(toupper(static_cast<unsigned char>(root[0]))), out);
        if (StartsWithNoCase(root, "\\\\?\\Volume"))
            return ParseVolumeGuid(root.substr(10), out);
        return false;
    }
    std::string InstanceId(int disk) const {
        const DeviceIdentity& id = disks[disk].spec.device;
        if (!id.instanceId.empty())
            return id.instanceId;
        return "USBSTOR\\DISK&VEN_VELMORA&PROD_IMAGE\\IMG" + std::to_string(disk) + "&0";
    }
    std::string StorageId(int disk) const {
        const DeviceIdentity& id = disks[disk].spec.device;
        if (!id.storageId.empty())
            return id.storageId;
        char text[64];
        snprintf(text, sizeof(text), "USB\\VID_%04X&PID_%04X\\IMG%d", id.usb.vid, id.usb.pid, disk);
        return text;
    }
    std::string HubPath(int disk) const {
        const DeviceIdentity& id = disks[disk].spec.device;
        return id.hubPath.empty() ? kDefaultHub : id.hubPath;
    }
    // Real drives (RealDrives.cpp). A letter of a disk whose spec asks for
    // them is mounted by the host bridge when the letter is set; false, with
    // bridgeError, when that fails (the caller then drops the letter).
    bool MountRealDrive(char letter);
    // Writes a FAT drive's files into its partition when write is set, then
    // unmounts; nothing when the letter is no real drive.
    void UnmountRealDrive(char letter, bool write);
    void UnmountRealDrivesOf(int disk, bool write);
    bool FlushRealDrive(char letter);
    // A dismount of the partition: its drives' files go into it.
    void FlushRealDrivesAt(int disk, uint64_t offset);
    std::string InterfacePath(int disk) const {
        std::string path = "\\\\?\\" + Lower(InstanceId(disk));
        std::replace(path.begin() + 4, path.end(), '\\', '#');
        return path + kDiskInterfaceSuffix;
    }
};

using Impl = World::Impl;

// The fakes, each in its own file.
std::unique_ptr<disk::IDeviceIo> MakeImageDevices(Impl& w);
std::unique_ptr<disk::IVolumeNamespace> MakeImageVolumes(Impl& w);
std::unique_ptr<disk::IDeviceList> MakeImageDeviceList(Impl& w);
std::unique_ptr<disk::IFveApi> MakeImageFve(Impl& w);
std::unique_ptr<disk::IVdsApi> MakeImageVds(Impl& w);
std::unique_ptr<disk::IDiskClock> MakeImageClock(Impl& w);

}  // namespace diskimage
