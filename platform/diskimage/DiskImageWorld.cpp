/*
 * Plays a Windows machine whose disks are image files: the disk, volume, device-list,
 * encryption-status, VDS and clock interfaces are answered here instead of by the system. The
 * small classes behind those interfaces hold a reference to one World::Impl, which keeps the
 * disks, drive letters, open handles and test switches under a single mutex. Partition tables are
 * read from the image at each question, so a change written through a handle shows in the next
 * answer. A World is filled with AddDisk first, since letters and switches refer to its disk
 * numbers, and an Installation then makes it the platform the program talks to until that object
 * is destroyed.
 */
#include "platform/diskimage/DiskImageWorld.h"
#include "platform/diskimage/FatLabel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "platform/diskimage/ImageLayout.h"

#include <usbioctl.h>
#include <winioctl.h>

namespace diskimage {
namespace {

constexpr char kDiskInterfaceSuffix[] = "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
constexpr char kDefaultHub[] = "\\\\?\\USB#ROOT_HUB30#IMAGEHUB#{f18a0e88-c30c-11d0-8815-00a0c906bed8}";
// The first field of a volume GUID is this value plus the disk index. VolumeGuid adds it and
// ParseVolumeGuid subtracts it, so both must use the same base.
constexpr uint32_t kVolumeGuidBase = 0x7E1D0000;
constexpr LONG kStatusSuccess = 0;
constexpr LONG kStatusInvalidHandle = static_cast<LONG>(0xC0000008);

// Gives one char per UTF-16 unit, with '?' for those outside ASCII; null gives an empty text. The
// result serves for matching names, which is why Open also receives the wide path for real files.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// The cast to unsigned char is required: tolower is undefined for negative values other than EOF,
// which a plain char above 0x7F can be.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return _strnicmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Disk and Volume handles are real file handles on the image, so reads and seeks can go to
// Windows. Hub and HostDrive handles are event objects that serve only as distinct handle values.
enum class Kind { Disk, Volume, Hub, HostDrive };

// Volume serial and file index name a file on the host independently of its path. Lookup compares
// them to notice that a handle value now belongs to another file.
struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity&) const = default;
};

bool IdentityOf(HANDLE h, FileIdentity* id) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(h, &info))
        return false;
    *id = FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
    return true;
}

// What the world remembers about a handle it gave out. The values are taken at open time, so a
// later change of the partition table does not move an open volume handle.
struct HandleInfo {
    FileIdentity identity;  // of the image file, for disk and volume handles
    Kind kind = Kind::Disk;
    int disk = -1;
    // First byte of the handle's range in the image: 0 for a disk, the partition offset for a
    // volume. Together with length it bounds writes and turns volume positions into image
    // positions.
    uint64_t base = 0;
    uint64_t length = 0;
    uint32_t number = 0;
    std::string hubPath;
    char hostLetter = 0;
};

// A letter takes one of three forms: an image partition named by disk and offset, a raw device
// path kept as text, or a drive of the pretended host. The offset is used rather than the
// partition number, so the letter still fits when partitions are renumbered.
struct LetterTarget {
    int disk = -1;
    uint64_t offset = 0;
    bool raw = false;  // defined by a raw device path
    std::string rawTarget;
    bool host = false;
    UINT hostType = DRIVE_FIXED;
    bool floppy = false;
    // The DOS name is gone but the entry stays in the map, so SetVolumeMountPointA still finds the
    // letter taken.
    bool dosRemoved = false;
};

// One image and its test switches; the position in Impl::disks is the disk number. The maps are
// keyed by the partition's byte offset.
struct DiskState {
    DiskSpec spec;
    HANDLE file = INVALID_HANDLE_VALUE;  // the world's own handle for table work
    // Whole sectors only: AddDisk drops a partial sector at the end of the image.
    uint64_t size = 0;
    // Makes opens without FILE_SHARE_WRITE fail with a sharing violation; heldEvenShared extends
    // that to opens that do share writing, and has no effect while held is false.
    bool held = false;
    bool heldEvenShared = false;
    DWORD openDelayMs = 0;
    bool lockRefused = false;
    int openAttempts = 0;
    // An offset without an entry counts as visible; HasVolume needs an entry that is true to hide
    // the volume.
    std::map<uint64_t, bool> hidden;
    // Labels set through SetVolumeLabelW. An entry wins over the label in the boot sector even
    // when its text is empty.
    std::map<uint64_t, std::wstring> labels;
    bool vdsListed = true;
    bool vdsAfterRescan = false;
    std::map<uint64_t, HRESULT> vdsFailures;
};

// The defaults are also the answer for a volume path nobody configured: success with a zero status
// word.
struct FveStatus {
    HRESULT result = S_OK;
    uint16_t word = 0;
};

}  // namespace

namespace {

// A partition found by one of the Parse or Letter helpers. The entry is a copy from the moment of
// the lookup and goes stale once the table is rewritten.
struct PartitionRef {
    int disk = -1;
    LayoutEntry entry;
};

class ImageDevices;
class ImageVolumes;
class ImageDeviceList;
class ImageFve;
class ImageVds;
class ImageClock;

}  // namespace

// The state shared by the interface objects. The helper methods below take no lock themselves;
// their callers hold m, and disk indexes must pass ValidDisk before they are used on disks.
struct World::Impl {
    std::recursive_mutex m;
    std::vector<DiskState> disks;
    // Handles opened through ImageDevices. CloseHandle removes an entry, Lookup drops one whose
    // file has changed, and the World destructor closes what is left.
    std::map<HANDLE, HandleInfo> handles;
    std::map<char, LetterTarget> letters;
    char windowsLetter = 'C';
    bool fveAvailable = true;
    std::map<std::wstring, FveStatus> fve;
    bool vdsAvailable = true;
    int vdsRescans = 0;
    std::vector<disk::DiskDeviceRecord> rawDevices;
    // Pretended milliseconds, moved forward by ImageClock::Sleep, so timeouts in the program pass
    // without real waiting.
    ULONGLONG now = 1000000;
    DWORD slept = 0;
    int sleeps = 0;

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
    bool ValidDisk(int disk) const { return disk >= 0 && disk < static_cast<int>(disks.size()); }
    // Reads the table from the image at each call and keeps no copy. A bad disk number and a drive
    // without media both give an empty layout, so loops over the entries simply find nothing.
    Layout LayoutOf(int disk) const {
        if (!ValidDisk(disk) || !disks[disk].spec.hasMedia)
            return Layout{};
        return ReadLayout(Image(disk));
    }
    // Finds a partition by its exact start offset. Number 0 is skipped because it marks a slot
    // that holds no partition; out may be null when only the existence matters.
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
    // The caller passes the layout it already read, which saves a second read of the image for
    // each entry. A partition hidden by SetVolumeHidden has no volume, though its table entry
    // remains.
    bool HasVolume(int disk, const LayoutEntry& e, const Layout& layout) const {
        auto h = disks[disk].hidden.find(e.offset);
        return IsVolumeEntry(layout, e) && !(h != disks[disk].hidden.end() && h->second);
    }
    // Packs disk and offset into the GUID, so a volume name needs no table to be resolved. Disk 1
    // at offset 1048576 gives {7e1d0001-0000-0000-0000-000000100000}. The last field has twelve
    // hex digits, room for offsets below 2^48.
    static std::string VolumeGuid(int disk, uint64_t offset) {
        char text[64];
        snprintf(text, sizeof(text), "{%08lx-0000-0000-0000-%012llx}",
                 static_cast<unsigned long>(kVolumeGuidBase + disk), static_cast<unsigned long long>(offset));
        return text;
    }
    // Disk 0, partition 2 gives HarddiskVolume1002. ParseVolumeDevice divides by 1000 to undo
    // this, so partition numbers have to stay below 1000.
    static std::string VolumeDevice(int disk, uint32_t number) {
        return "\\Device\\HarddiskVolume" + std::to_string((disk + 1) * 1000 + static_cast<int>(number));
    }
    // "{guid}" (with or without the rest of a volume path) back to a partition.
    bool ParseVolumeGuid(const std::string& guid, PartitionRef* out) const {
        unsigned long d1 = 0;
        unsigned long long offset = 0;
        // Two conversions are enough: sscanf does not report whether the closing brace matched,
        // and what follows it, such as the backslash of a volume path, is not looked at.
        if (sscanf(guid.c_str(), "{%8lx-0000-0000-0000-%12llx}", &d1, &offset) != 2)
            return false;
        // A GUID from outside this numbering gives a negative or too large index here, which
        // ValidDisk refuses.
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
    // Undoes VolumeDevice: 2003 gives disk 1 and partition 3. Unlike ParseVolumeGuid it does not
    // ask HasVolume, so a hidden partition can still be reached by its device path.
    bool ParseVolumeDevice(const std::string& device, PartitionRef* out) const {
        if (!StartsWithNoCase(device, "\\Device\\HarddiskVolume"))
            return false;
        // Without digits atoi gives 0, the disk becomes -1 and the name is refused.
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
        // A raw letter is resolved from its text at each use, so its target may name a partition
        // that does not exist yet or is gone.
        if (it->second.raw)
            return ParseVolumeDevice(it->second.rawTarget, out);
        LayoutEntry e;
        // The offset is looked up afresh, so a letter whose partition was removed from the table
        // no longer resolves.
        if (!FindPartition(it->second.disk, it->second.offset, &e))
            return false;
        out->disk = it->second.disk;
        out->entry = e;
        return true;
    }
    // Resolves "X:\", "\\?\Volume{...}\" and friends to a partition.
    bool RootPartition(const std::string& root, PartitionRef* out) const {
        // Only the first two characters matter here, so "x:", "X:\" and a longer path on that
        // drive all lead to the same partition.
        if (root.size() >= 2 && root[1] == ':')
            return LetterPartition(static_cast<char>(toupper(static_cast<unsigned char>(root[0]))), out);
        // Ten characters, "\\?\Volume", are cut off, which leaves the text from the opening brace
        // on.
        if (StartsWithNoCase(root, "\\\\?\\Volume"))
            return ParseVolumeGuid(root.substr(10), out);
        return false;
    }
    // An id given in the spec wins. The generated one ends in the disk number, as in IMG0&0 for
    // disk 0, so disks without ids of their own stay distinct.
    std::string InstanceId(int disk) const {
        const DeviceIdentity& id = disks[disk].spec.device;
        if (!id.instanceId.empty())
            return id.instanceId;
        return "USBSTOR\\DISK&VEN_VELMORA&PROD_IMAGE\\IMG" + std::to_string(disk) + "&0";
    }
    // The id of the USB device above the disk. Without one in the spec it is built from the port
    // data: vid 0x1234 and pid 0x5678 on disk 0 give USB\VID_1234&PID_5678\IMG0.
    std::string StorageId(int disk) const {
        const DeviceIdentity& id = disks[disk].spec.device;
        if (!id.storageId.empty())
            return id.storageId;
        char text[64];
        snprintf(text, sizeof(text), "USB\\VID_%04X&PID_%04X\\IMG%d", id.usb.vid, id.usb.pid, disk);
        return text;
    }
    // Disks without a hub path of their own share the default hub and are then told apart by their
    // port.
    std::string HubPath(int disk) const {
        const DeviceIdentity& id = disks[disk].spec.device;
        return id.hubPath.empty() ? kDefaultHub : id.hubPath;
    }
    std::string InterfacePath(int disk) const {
        std::string path = "\\\\?\\" + Lower(InstanceId(disk));
        // Starts at index 4 to keep the leading "\\?\" intact. An instance id A\B\C thus becomes
        // \\?\a#b#c before the suffix is added.
        std::replace(path.begin() + 4, path.end(), '\\', '#');
        return path + kDiskInterfaceSuffix;
    }
};

namespace {

using Impl = World::Impl;

// Lets a method set the last error and refuse in one return statement. In functions that return
// DWORD it is followed by a comma and 0.
bool Fail(DWORD error) {
    ::SetLastError(error);
    return false;
}

void FillGeometry(const DiskState& d, DISK_GEOMETRY* g) {
    g->BytesPerSector = d.spec.sectorSize;
    g->SectorsPerTrack = 63;
    g->TracksPerCylinder = 255;
    g->MediaType = d.spec.removable ? RemovableMedia : FixedMedia;
    // Rounds down to whole cylinders of 255 * 63 sectors. With 512-byte sectors a cylinder is
    // 8225280 bytes, so 1 GiB reports 130 cylinders, less than the real size; the exact size is in
    // the DiskSize of the extended query.
    g->Cylinders.QuadPart = static_cast<LONGLONG>(d.size / (255ull * 63 * d.spec.sectorSize));
}

void FillPartitionInfo(PARTITION_STYLE style, const LayoutEntry& e, PARTITION_INFORMATION_EX* p) {
    // Clears the MBR/GPT union too, so a disk that is neither style returns zeros there instead of
    // old buffer contents.
    memset(p, 0, sizeof(*p));
    p->PartitionStyle = style;
    p->StartingOffset.QuadPart = static_cast<LONGLONG>(e.offset);
    p->PartitionLength.QuadPart = static_cast<LONGLONG>(e.length);
    p->PartitionNumber = e.number;
    if (style == PARTITION_STYLE_MBR) {
        p->Mbr.PartitionType = e.mbrType;
        p->Mbr.BootIndicator = e.boot;
        p->Mbr.RecognizedPartition = TRUE;
        p->Mbr.HiddenSectors = e.hiddenSectors;
    } else if (style == PARTITION_STYLE_GPT) {
        p->Gpt.PartitionType = e.type;
        p->Gpt.PartitionId = e.id;
        p->Gpt.Attributes = e.attributes;
        // Copies as many bytes as the layout entry's name holds, so that array must not be larger
        // than the one in the Windows structure.
        memcpy(p->Gpt.Name, e.name, sizeof(e.name));
    }
}

// File and device calls of the program. Open decides whether a path belongs to the world; the
// other calls ask Lookup about the handle and pass those it does not know straight to Windows, so
// ordinary files keep working.
class ImageDevices final : public disk::IDeviceIo {
public:
    explicit ImageDevices(Impl& w) : w_(w) {}

    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        std::wstring wide;
        for (const char* p = path; p && *p; ++p)
            wide += static_cast<unsigned char>(*p);
        return Open(path ? path : "", wide, access, share, disposition, flags);
    }
    HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override {
        return Open(Narrow(path), path ? path : L"", access, share, disposition, flags);
    }
    BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read) override {
        HandleInfo info;
        if (!Lookup(h, &info))
            return ::ReadFile(h, buffer, size, read, nullptr);
        if (read)
            *read = 0;
        if (info.kind != Kind::Disk && info.kind != Kind::Volume)
            return Fail(ERROR_INVALID_FUNCTION);
        // A raw device takes whole sectors only, while the image is an ordinary file that would
        // accept any size and position, so the rule is enforced here.
        if (!Aligned(h, info, size))
            return Fail(ERROR_INVALID_PARAMETER);
        return ::ReadFile(h, buffer, size, read, nullptr);
    }
    BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written) override {
        HandleInfo info;
        if (!Lookup(h, &info))
            return ::WriteFile(h, buffer, size, written, nullptr);
        if (written)
            *written = 0;
        if (info.kind != Kind::Disk && info.kind != Kind::Volume)
            return Fail(ERROR_INVALID_FUNCTION);
        if (!Aligned(h, info, size))
            return Fail(ERROR_INVALID_PARAMETER);
        LARGE_INTEGER zero{}, pos{};
        ::SetFilePointerEx(h, zero, &pos, FILE_CURRENT);
        // The position is counted from the start of the image, hence base + length as the limit.
        // For a volume of 1 MiB that starts at 1 MiB, 512 bytes at 2 MiB - 512 pass and the same
        // at 2 MiB are refused. Without the test a write could run into the next partition or make
        // the image file grow.
        if (static_cast<uint64_t>(pos.QuadPart) + size > info.base + info.length)
            return Fail(ERROR_SECTOR_NOT_FOUND);
        return ::WriteFile(h, buffer, size, written, nullptr);
    }
    BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                          DWORD method) override {
        HandleInfo info;
        // Unknown handles and those starting at byte 0 need no shift. FILE_END is still translated
        // for the latter, because the end of the pretended disk can lie before the end of the
        // image file when the file has a partial last sector.
        if (!Lookup(h, &info) || info.base == 0) {
            if (Lookup(h, &info) && method == FILE_END) {
                distance.QuadPart += static_cast<LONGLONG>(info.length);
                method = FILE_BEGIN;
            }
            return ::SetFilePointerEx(h, distance, newPosition, method);
        }
        // Volume positions count from the partition start, file positions from the image start.
        // With base 0x100000, a seek to 512 from the beginning goes to 0x100200 in the file and
        // reports 512 back.
        LARGE_INTEGER target = distance;
        if (method == FILE_BEGIN)
            target.QuadPart += static_cast<LONGLONG>(info.base);
        if (method == FILE_END)
            target.QuadPart += static_cast<LONGLONG>(info.base + info.length);
        LARGE_INTEGER real{};
        // FILE_END was turned into an absolute position above, so Windows sees only FILE_CURRENT
        // or FILE_BEGIN.
        BOOL ok = ::SetFilePointerEx(h, target, &real, method == FILE_CURRENT ? FILE_CURRENT : FILE_BEGIN);
        if (ok && newPosition)
            newPosition->QuadPart = real.QuadPart - static_cast<LONGLONG>(info.base);
        return ok;
    }
    BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) override {
        HandleInfo info;
        if (!Lookup(h, &info))
            return ::DeviceIoControl(h, code, in, inSize, out, outSize, returned, nullptr);
        DWORD dummy = 0;
        // Windows demands this pointer for calls without an OVERLAPPED; here null is accepted and
        // the count is thrown away.
        if (returned == nullptr)
            returned = &dummy;
        *returned = 0;
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // Hub and host-drive handles have no disk (index -1), so they must leave before the disk
        // is looked up below.
        if (info.kind == Kind::Hub)
            return HubControl(info, code, in, inSize, out, outSize, returned);
        if (info.kind == Kind::HostDrive)
            return Fail(ERROR_INVALID_FUNCTION);
        DiskState& d = w_.disks[info.disk];
        switch (code) {
            case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX: {
                if (!d.spec.hasMedia)
                    return Fail(ERROR_NOT_READY);
                // The extended structure is asked for only up to Data. The partition and detection
                // blocks that can follow are not filled in, and the returned count says so.
                const DWORD need = code == IOCTL_DISK_GET_DRIVE_GEOMETRY ? sizeof(DISK_GEOMETRY)
                                                                         : offsetof(DISK_GEOMETRY_EX, Data);
                if (outSize < need)
                    return Fail(ERROR_INSUFFICIENT_BUFFER);
                memset(out, 0, need);
                FillGeometry(d, static_cast<DISK_GEOMETRY*>(out));
                if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)
                    static_cast<DISK_GEOMETRY_EX*>(out)->DiskSize.QuadPart = static_cast<LONGLONG>(d.size);
                *returned = need;
                return TRUE;
            }
            case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: {
                if (!d.spec.hasMedia)
                    return Fail(ERROR_NOT_READY);
                return FillLayoutInformation(w_.LayoutOf(info.disk), out, outSize, returned);
            }
            // Rewriting the table is a whole-disk operation, so a volume handle is refused. The
            // new table goes directly into the image and the next LayoutOf sees it.
            case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
                if (info.kind != Kind::Disk)
                    return Fail(ERROR_INVALID_FUNCTION);
                return WriteLayoutInformation(w_.Image(info.disk),
                                              static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(in), inSize);
            case IOCTL_DISK_CREATE_DISK:
                if (info.kind != Kind::Disk || inSize < sizeof(CREATE_DISK))
                    return Fail(ERROR_INVALID_PARAMETER);
                return CreateDisk(w_.Image(info.disk), *static_cast<CREATE_DISK*>(in));
            // These succeed without doing anything. No partition data is cached, so an update has
            // nothing to refresh, and a dismount leaves open handles usable.
            case IOCTL_DISK_UPDATE_PROPERTIES:
            case FSCTL_ALLOW_EXTENDED_DASD_IO:
            case FSCTL_DISMOUNT_VOLUME:
            case FSCTL_UNLOCK_VOLUME:
                return TRUE;
            case FSCTL_LOCK_VOLUME:
                // Success does not reserve the volume: no lock is recorded, and other handles can
                // still write. RefuseLock is what makes this call fail.
                return d.lockRefused ? Fail(ERROR_ACCESS_DENIED) : TRUE;
            case IOCTL_DISK_GET_PARTITION_INFO:
            case IOCTL_DISK_GET_PARTITION_INFO_EX: {
                Layout layout = w_.LayoutOf(info.disk);
                LayoutEntry e;
                // A disk handle describes the whole disk as one entry of the disk's size. A volume
                // handle is looked up by its base, which fails once the partition has left the
                // table.
                if (info.kind == Kind::Disk) {
                    e.length = d.size;
                } else if (!w_.FindPartition(info.disk, info.base, &e)) {
                    return Fail(ERROR_FILE_NOT_FOUND);
                }
                if (code == IOCTL_DISK_GET_PARTITION_INFO_EX) {
                    if (outSize < sizeof(PARTITION_INFORMATION_EX))
                        return Fail(ERROR_INSUFFICIENT_BUFFER);
                    FillPartitionInfo(layout.style, e, static_cast<PARTITION_INFORMATION_EX*>(out));
                    *returned = sizeof(PARTITION_INFORMATION_EX);
                    return TRUE;
                }
                // The old query knows MBR partitions only.
                if (layout.style != PARTITION_STYLE_MBR)
                    return Fail(ERROR_INVALID_FUNCTION);
                if (outSize < sizeof(PARTITION_INFORMATION))
                    return Fail(ERROR_INSUFFICIENT_BUFFER);
                auto* p = static_cast<PARTITION_INFORMATION*>(out);
                memset(p, 0, sizeof(*p));
                p->StartingOffset.QuadPart = static_cast<LONGLONG>(e.offset);
                p->PartitionLength.QuadPart = static_cast<LONGLONG>(e.length);
                p->PartitionNumber = e.number;
                p->PartitionType = e.mbrType;
                p->HiddenSectors = e.hiddenSectors;
                p->RecognizedPartition = TRUE;
                *returned = sizeof(PARTITION_INFORMATION);
                return TRUE;
            }
            case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
                if (info.kind != Kind::Volume)
                    return Fail(ERROR_INVALID_FUNCTION);
                if (outSize < sizeof(VOLUME_DISK_EXTENTS))
                    return Fail(ERROR_MORE_DATA);
                auto* v = static_cast<VOLUME_DISK_EXTENTS*>(out);
                memset(v, 0, sizeof(*v));
                // A volume here is one partition on one disk, so a single extent, which fits in
                // the structure itself, describes it completely.
                v->NumberOfDiskExtents = 1;
                v->Extents[0].DiskNumber = static_cast<DWORD>(info.disk);
                v->Extents[0].StartingOffset.QuadPart = static_cast<LONGLONG>(info.base);
                v->Extents[0].ExtentLength.QuadPart = static_cast<LONGLONG>(info.length);
                *returned = sizeof(VOLUME_DISK_EXTENTS);
                return TRUE;
            }
            case IOCTL_STORAGE_GET_DEVICE_NUMBER: {
                if (outSize < sizeof(STORAGE_DEVICE_NUMBER))
                    return Fail(ERROR_INSUFFICIENT_BUFFER);
                auto* n = static_cast<STORAGE_DEVICE_NUMBER*>(out);
                n->DeviceType = FILE_DEVICE_DISK;
                n->DeviceNumber = static_cast<DWORD>(info.disk);
                n->PartitionNumber = info.kind == Kind::Volume ? info.number : static_cast<DWORD>(-1);
                *returned = sizeof(STORAGE_DEVICE_NUMBER);
                return TRUE;
            }
            case IOCTL_STORAGE_QUERY_PROPERTY: {
                if (outSize < sizeof(STORAGE_DEVICE_DESCRIPTOR))
                    return Fail(ERROR_INSUFFICIENT_BUFFER);
                auto* s = static_cast<STORAGE_DEVICE_DESCRIPTOR*>(out);
                memset(s, 0, sizeof(*s));
                s->Version = sizeof(*s);
                s->Size = sizeof(*s);
                s->RemovableMedia = d.spec.removable;
                // Compared with letter case: exactly "USBSTOR" reports a USB bus, other
                // enumerators report SCSI.
                s->BusType = d.spec.device.enumerator == "USBSTOR" ? BusTypeUsb : BusTypeScsi;
                *returned = sizeof(*s);
                return TRUE;
            }
            case IOCTL_STORAGE_GET_HOTPLUG_INFO: {
                if (outSize < sizeof(STORAGE_HOTPLUG_INFO))
                    return Fail(ERROR_INSUFFICIENT_BUFFER);
                auto* s = static_cast<STORAGE_HOTPLUG_INFO*>(out);
                memset(s, 0, sizeof(*s));
                s->Size = sizeof(*s);
                s->MediaRemovable = d.spec.removable;
                s->DeviceHotplug = d.spec.hotplug;
                *returned = sizeof(*s);
                return TRUE;
            }
            default:
                return Fail(ERROR_INVALID_FUNCTION);
        }
    }
    BOOL FlushFileBuffers(HANDLE h) override {
        HandleInfo info;
        // Hub and host-drive handles are events, which FlushFileBuffers would reject, so they are
        // answered here.
        if (Lookup(h, &info) && info.kind != Kind::Disk && info.kind != Kind::Volume)
            return TRUE;
        return ::FlushFileBuffers(h);
    }
    BOOL CloseHandle(HANDLE h) override {
        {
            std::lock_guard<std::recursive_mutex> lock(w_.m);
            // Removed before the real close. In the other order a second thread could receive the
            // same handle value from a new open and lose its fresh entry here.
            w_.handles.erase(h);
        }
        return ::CloseHandle(h);
    }
    // Answers with an NTSTATUS, not a BOOL: 0 means success, and a handle the world does not know
    // gives the invalid-handle status.
    LONG QueryFsDeviceInformation(HANDLE h, DWORD* deviceType, DWORD* characteristics) override {
        HandleInfo info;
        if (!Lookup(h, &info))
            return kStatusInvalidHandle;
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        *deviceType = FILE_DEVICE_DISK;
        *characteristics = 0;
        if (info.kind == Kind::HostDrive) {
            const LetterTarget& t = w_.letters[info.hostLetter];
            if (t.floppy)
                *characteristics = 0x4 | 0x1;  // FILE_FLOPPY_DISKETTE | FILE_REMOVABLE_MEDIA
            return kStatusSuccess;
        }
        if (info.disk >= 0 && w_.disks[info.disk].spec.removable)
            *characteristics = 0x1;
        return kStatusSuccess;
    }

private:
    // Copies the entry out, so callers can use it after the lock is released. False means the
    // handle is not the world's.
    bool Lookup(HANDLE h, HandleInfo* info) {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        auto it = w_.handles.find(h);
        if (it == w_.handles.end())
            return false;
        // Hub and host-drive handles are events without a file identity, so the check applies to
        // image handles only.
        if (it->second.kind == Kind::Disk || it->second.kind == Kind::Volume) {
            // A handle closed behind the world's back may have been reused for another file.
            FileIdentity now;
            if (!IdentityOf(h, &now) || !(now == it->second.identity)) {
                w_.handles.erase(it);
                return false;
            }
        }
        *info = it->second;
        return true;
    }
    // With 512-byte sectors, 1024 bytes at position 512 pass and 100 bytes do not. The position is
    // the one in the image file; for a volume it agrees with the volume's own position as long as
    // the partition starts on a sector boundary.
    bool Aligned(HANDLE h, const HandleInfo& info, DWORD size) {
        const DWORD ss = w_.disks[info.disk].spec.sectorSize;
        LARGE_INTEGER zero{}, pos{};
        if (!::SetFilePointerEx(h, zero, &pos, FILE_CURRENT))
            return false;
        return size % ss == 0 && static_cast<uint64_t>(pos.QuadPart) % ss == 0;
    }
    // A failed open is handed back unregistered, with the last error left by the call that failed.
    HANDLE Register(HANDLE h, const HandleInfo& info) {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            w_.handles[h] = info;
        return h;
    }
    HANDLE OpenImage(int disk, const HandleInfo& info, DWORD access, DWORD share) {
        DiskState& d = w_.disks[disk];
        // Counted before the refusal below, so OpenAttempts also shows the retries a program makes
        // against a held disk.
        ++d.openAttempts;
        if (d.held && ((share & FILE_SHARE_WRITE) == 0 || d.heldEvenShared)) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        // Only the two generic bits reach the image file. An open with neither, as used for pure
        // device queries, becomes an attribute-only open that still yields a real handle.
        DWORD imageAccess = access & (GENERIC_READ | GENERIC_WRITE);
        if (imageAccess == 0)
            imageAccess = FILE_READ_ATTRIBUTES;
        // The caller's share mode is deliberately not used. The world's own handle has the image
        // open for writing, so an open that does not share writing would fail on it; the caller's
        // mode counts only in the test of held above.
        HANDLE h = ::CreateFileW(d.spec.imagePath.c_str(), imageAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return h;
        HandleInfo registered = info;
        // Recorded from the new handle; without it Lookup would see a mismatch and forget the
        // handle on first use.
        IdentityOf(h, &registered.identity);
        // Volume handles start at their partition.
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(info.base);
        ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        return Register(h, registered);
    }
    // Opens the whole image file and lets base and length narrow it to the partition.
    HANDLE OpenPartition(const PartitionRef& ref, DWORD access, DWORD share) {
        HandleInfo info;
        info.kind = Kind::Volume;
        info.disk = ref.disk;
        info.base = ref.entry.offset;
        info.length = ref.entry.length;
        info.number = ref.entry.number;
        return OpenImage(ref.disk, info, access, share);
    }
    // An unsignalled event costs little, gives a handle value that is unique while open, and can
    // be closed with the normal CloseHandle.
    HANDLE OpenToken(const HandleInfo& info) {
        return Register(::CreateEventW(nullptr, TRUE, FALSE, nullptr), info);
    }

    // Tries the names in a fixed order: physical drive, disk interface, volume device path, volume
    // GUID, letter, hub, and at last a real file on the host. A name that has the form of a world
    // object but matches none ends in file-not-found and is not tried on the host, so the
    // machine's real drives stay out of reach by these forms.
    HANDLE Open(const std::string& path, const std::wstring& wide, DWORD access, DWORD share,
                DWORD disposition, DWORD flags) {
        // The largest delay of the disks applies to each open, whatever its path. It is read under
        // the lock and slept after the lock is released, so other threads can work meanwhile.
        DWORD delay = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(w_.m);
            for (const DiskState& d : w_.disks)
                delay = std::max(delay, d.openDelayMs);
        }
        if (delay != 0)
            ::Sleep(delay);  // a drive that is slow to answer, in real time
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // Physical drives.
        if (StartsWithNoCase(path, "\\\\.\\PhysicalDrive")) {
            const char* digits = path.c_str() + strlen("\\\\.\\PhysicalDrive");
            // Without the digit test atoi would turn a name with no number into 0 and open the
            // first disk.
            int disk = isdigit(static_cast<unsigned char>(*digits)) ? atoi(digits) : -1;
            if (!w_.ValidDisk(disk)) {
                ::SetLastError(ERROR_FILE_NOT_FOUND);
                return INVALID_HANDLE_VALUE;
            }
            HandleInfo info;
            info.kind = Kind::Disk;
            info.disk = disk;
            info.length = w_.disks[disk].size;
            return OpenImage(disk, info, access, share);
        }
        // Compared with the same text that ListDiskDevices reports. A disk that is not listed
        // cannot be opened by this path, though its drive number still works.
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (_stricmp(path.c_str(), w_.InterfacePath(disk).c_str()) == 0 &&
                w_.disks[disk].spec.device.listed) {
                HandleInfo info;
                info.kind = Kind::Disk;
                info.disk = disk;
                info.length = w_.disks[disk].size;
                return OpenImage(disk, info, access, share);
            }
        }
        // Volumes by device path, GUID path or letter.
        PartitionRef ref;
        if (StartsWithNoCase(path, "\\\\?\\GLOBALROOT")) {
            // Cuts the 14 characters of "\\?\GLOBALROOT"; the rest starts with "\Device\", as
            // ParseVolumeDevice expects.
            if (w_.ParseVolumeDevice(path.substr(14), &ref))
                return OpenPartition(ref, access, share);
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        if (StartsWithNoCase(path, "\\\\?\\Volume{")) {
            if (w_.ParseVolumeGuid(path.substr(10), &ref))
                return OpenPartition(ref, access, share);
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        // Exactly six characters, as in "\\.\X:", mean the volume itself. With a trailing
        // backslash the name is not a volume open and falls through.
        if (path.size() == 6 && (StartsWithNoCase(path, "\\\\.\\") || StartsWithNoCase(path, "\\\\?\\")) &&
            path[5] == ':') {
            char letter = static_cast<char>(toupper(static_cast<unsigned char>(path[4])));
            auto it = w_.letters.find(letter);
            if (it == w_.letters.end() || it->second.dosRemoved) {
                ::SetLastError(ERROR_FILE_NOT_FOUND);
                return INVALID_HANDLE_VALUE;
            }
            // A host drive has no image behind it, so the caller gets a token that supports the
            // device-type query but no reading or writing.
            if (it->second.host) {
                HandleInfo info;
                info.kind = Kind::HostDrive;
                info.hostLetter = letter;
                return OpenToken(info);
            }
            if (w_.LetterPartition(letter, &ref))
                return OpenPartition(ref, access, share);
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (_stricmp(path.c_str(), w_.HubPath(disk).c_str()) == 0) {
                HandleInfo info;
                info.kind = Kind::Hub;
                info.hubPath = w_.HubPath(disk);
                return OpenToken(info);
            }
        }
        // Not registered, so Lookup fails for this handle and the later calls on it go to Windows.
        return ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }

    BOOL HubControl(const HandleInfo& info, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned) {
        if (in == nullptr || out == nullptr || inSize < sizeof(ULONG))
            return Fail(ERROR_INVALID_PARAMETER);
        // Both queries start with the port number. It is copied before the output is cleared,
        // because callers may pass one buffer as input and output.
        const ULONG port = *static_cast<ULONG*>(in);
        const DiskState* found = nullptr;
        // Goes through all disks without stopping, so of two devices on the same hub and port the
        // last one is used.
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (id.onHub && id.port == port && w_.HubPath(disk) == info.hubPath)
                found = &w_.disks[disk];
        }
        // A silent device fails, whereas an empty port goes on and gets a valid answer with
        // nothing connected.
        if (found != nullptr && !found->spec.device.usb.answers)
            return Fail(ERROR_GEN_FAILURE);
        if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX) {
            const DWORD need = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
            if (outSize < need)
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            auto* c = static_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(out);
            // The port number at the start is left out of the clearing and written separately; the
            // rest is zero, which is what an empty port reports.
            memset(reinterpret_cast<BYTE*>(c) + sizeof(ULONG), 0, need - sizeof(ULONG));
            c->ConnectionIndex = port;
            if (found != nullptr) {
                c->DeviceDescriptor.idVendor = found->spec.device.usb.vid;
                c->DeviceDescriptor.idProduct = found->spec.device.usb.pid;
                c->Speed = found->spec.device.usb.speed;
                c->ConnectionStatus = DeviceConnected;
            }
            *returned = need;
            return TRUE;
        }
        if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX_V2) {
            if (outSize < sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            auto* c = static_cast<USB_NODE_CONNECTION_INFORMATION_EX_V2*>(out);
            c->Flags.ul = 0;
            if (found != nullptr) {
                const UsbPort& u = found->spec.device.usb;
                c->Flags.DeviceIsOperatingAtSuperSpeedOrHigher = u.operatingSuperSpeed;
                c->Flags.DeviceIsSuperSpeedCapableOrHigher = u.superSpeedCapable;
                c->Flags.DeviceIsOperatingAtSuperSpeedPlusOrHigher = u.operatingSuperSpeedPlus;
                c->Flags.DeviceIsSuperSpeedPlusCapableOrHigher = u.superSpeedPlusCapable;
            }
            *returned = sizeof(USB_NODE_CONNECTION_INFORMATION_EX_V2);
            return TRUE;
        }
        return Fail(ERROR_INVALID_FUNCTION);
    }

    Impl& w_;
};

// Boot-sector facts of a volume: file-system name, label copy and serial.
bool ReadVolumeFacts(Impl& w, const PartitionRef& ref, std::wstring* fs, std::wstring* label, DWORD* serial) {
    // The boot sector is the first sector of the partition; a partition whose first sector cannot
    // be read has no facts.
    const DWORD ss = w.disks[ref.disk].spec.sectorSize;
    std::vector<BYTE> sector(ss);
    if (!w.Image(ref.disk).Read(ref.entry.offset, sector.data(), ss))
        return false;
    // FAT pads its 11-byte label with spaces: "USB DISK   " comes back as "USB DISK". "NO NAME" is
    // what formatters write for a volume without a label, so it gives an empty text.
    auto text = [&](size_t at, size_t n) {
        std::wstring out;
        for (size_t i = 0; i < n; ++i)
            out += static_cast<wchar_t>(sector[at + i]);
        while (!out.empty() && out.back() == L' ')
            out.pop_back();
        return out == L"NO NAME" ? std::wstring() : out;
    };
    auto le32 = [&](size_t at) {
        DWORD v;
        memcpy(&v, &sector[at], 4);
        return v;
    };
    // NTFS and exFAT carry their name at byte 3, FAT32 at 0x52 and the older FAT types at 0x36.
    // The NTFS serial is 64 bits long, of which Windows shows the low 32, the four bytes at 0x48.
    if (memcmp(&sector[3], "NTFS    ", 8) == 0) {
        *fs = L"NTFS";
        *label = L"";
        *serial = le32(0x48);
    } else if (memcmp(&sector[3], "EXFAT   ", 8) == 0) {
        *fs = L"exFAT";
        *label = L"";
        *serial = le32(0x64);
    } else if (memcmp(&sector[0x52], "FAT32   ", 8) == 0) {
        *fs = L"FAT32";
        *label = text(0x47, 11);
        *serial = le32(0x43);
    } else if (memcmp(&sector[0x36], "FAT", 3) == 0) {
        *fs = L"FAT";
        *label = text(0x2B, 11);
        *serial = le32(0x27);
    } else {
        // No known file system, as on a fresh or wiped partition; the callers turn this into an
        // unrecognized-volume error.
        return false;
    }
    // For NTFS and exFAT this is the only source of a label, since the boot sector holds none.
    auto stored = w.disks[ref.disk].labels.find(ref.entry.offset);
    if (stored != w.disks[ref.disk].labels.end())
        *label = stored->second;
    return true;
}

void CopyOut(const std::wstring& text, wchar_t* out, DWORD size) {
    if (out == nullptr || size == 0)
        return;
    // Shortens the text to fit: "NTFS" into three characters gives "NT" and the terminator.
    // CopyOutA below refuses instead, because a shortened volume name would name nothing.
    size_t n = std::min<size_t>(text.size(), size - 1);
    memcpy(out, text.c_str(), n * sizeof(wchar_t));
    out[n] = 0;
}

bool CopyOutA(const std::string& text, char* out, DWORD size) {
    // The size must also cover the terminator. A volume name has 49 characters, so 49 is refused
    // and 50 is enough.
    if (out == nullptr || size <= text.size())
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// The names are collected when the search starts, so volumes that come or go during it do not
// change the result.
struct VolumeSearch {
    std::vector<std::string> names;
    size_t next = 0;
};

// Letters, volume names and file-system facts. The letter map is the only place a letter is kept,
// while what it points at is checked against the partition table at each call.
class ImageVolumes final : public disk::IVolumeNamespace {
public:
    explicit ImageVolumes(Impl& w) : w_(w) {}

    HANDLE FindFirstVolumeA(char* name, DWORD size) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        auto* search = new VolumeSearch;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            Layout layout = w_.LayoutOf(disk);
            for (const LayoutEntry& e : layout.entries)
                if (w_.HasVolume(disk, e, layout))
                    search->names.push_back("\\\\?\\Volume" + Impl::VolumeGuid(disk, e.offset) + "\\");
        }
        if (search->names.empty()) {
            delete search;
            ::SetLastError(ERROR_NO_MORE_FILES);
            return INVALID_HANDLE_VALUE;
        }
        CopyOutA(search->names[search->next++], name, size);
        // The handle is the address of the search object, not a kernel handle. It has to go to
        // FindVolumeClose, which deletes it; the general CloseHandle would not free it.
        return reinterpret_cast<HANDLE>(search);
    }
    BOOL FindNextVolumeA(HANDLE find, char* name, DWORD size) override {
        auto* search = reinterpret_cast<VolumeSearch*>(find);
        if (search->next >= search->names.size())
            return Fail(ERROR_NO_MORE_FILES);
        return CopyOutA(search->names[search->next++], name, size);
    }
    BOOL FindVolumeClose(HANDLE find) override {
        delete reinterpret_cast<VolumeSearch*>(find);
        return TRUE;
    }
    // Understands volume GUIDs, "HarddiskNPartitionM", "PhysicalDriveN" and letters. An empty
    // result after these branches means the name is unknown.
    DWORD QueryDosDeviceA(const char* device, char* target, DWORD size) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string name = device ? device : "";
        std::string result;
        PartitionRef ref;
        if (StartsWithNoCase(name, "Volume{")) {
            // Cuts "Volume" and keeps the brace, the form ParseVolumeGuid reads.
            if (w_.ParseVolumeGuid(name.substr(6), &ref))
                result = Impl::VolumeDevice(ref.disk, ref.entry.number);
        } else if (StartsWithNoCase(name, "Harddisk")) {
            int disk = -1, number = -1;
            // The digits start after "Harddisk", eight characters in. "Harddisk1Partition2" gives
            // disk 1 and partition 2, answered as \Device\HarddiskVolume2002.
            if (sscanf(name.c_str() + 8, "%dPartition%d", &disk, &number) == 2 && w_.ValidDisk(disk)) {
                Layout layout = w_.LayoutOf(disk);
                for (const LayoutEntry& e : layout.entries)
                    if (number > 0 && e.number == static_cast<uint32_t>(number))
                        result = Impl::VolumeDevice(disk, e.number);
            }
        } else if (StartsWithNoCase(name, "PhysicalDrive")) {
            int disk = atoi(name.c_str() + 13);
            if (w_.ValidDisk(disk))
                result = "\\Device\\Harddisk" + std::to_string(disk) + "\\DR" + std::to_string(disk);
        } else if (name.size() == 2 && name[1] == ':') {
            char letter = static_cast<char>(toupper(static_cast<unsigned char>(name[0])));
            auto it = w_.letters.find(letter);
            if (it != w_.letters.end() && !it->second.dosRemoved) {
                if (it->second.host)
                    result = it->second.floppy ? "\\Device\\Floppy0"
                                               : "\\Device\\HostVolume" + std::string(1, letter);
                else if (it->second.raw)
                    result = it->second.rawTarget;
                else if (w_.LetterPartition(letter, &ref))
                    result = Impl::VolumeDevice(ref.disk, ref.entry.number);
            }
        }
        if (result.empty())
            return Fail(ERROR_FILE_NOT_FOUND), 0;
        // The answer is a list of strings, so it ends with two null characters and both are
        // counted: the 26 characters of \Device\HarddiskVolume1002 need 28 and return 28.
        if (size < result.size() + 2)
            return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
        memcpy(target, result.c_str(), result.size() + 1);
        target[result.size() + 1] = '\0';
        return static_cast<DWORD>(result.size() + 2);
    }
    BOOL DefineDosDeviceA(DWORD flags, const char* device, const char* target) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (device == nullptr || strlen(device) != 2 || device[1] != ':')
            return Fail(ERROR_INVALID_PARAMETER);
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(device[0])));
        if (flags & DDD_REMOVE_DEFINITION) {
            auto it = w_.letters.find(letter);
            if (it == w_.letters.end() || it->second.dosRemoved)
                return Fail(ERROR_FILE_NOT_FOUND);
            // A raw letter exists only through its definition and disappears with it. Other
            // letters are just flagged, so the mount point stays on record until
            // DeleteVolumeMountPointA removes it.
            if (it->second.raw)
                w_.letters.erase(it);
            else
                it->second.dosRemoved = true;
            return TRUE;
        }
        if (target == nullptr)
            return Fail(ERROR_INVALID_PARAMETER);
        LetterTarget t;
        t.raw = true;
        t.rawTarget = target;
        // Replaces whatever the letter stood for before. The target is kept as text and not
        // checked here.
        w_.letters[letter] = t;
        return TRUE;
    }
    DWORD GetLogicalDrives() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        DWORD mask = 0;
        // Bit 0 is A, so C sets 1 << 2, which is 4. This relies on the keys being upper case,
        // which the methods that add letters see to.
        for (const auto& [letter, t] : w_.letters)
            if (!t.dosRemoved)
                mask |= 1u << (letter - 'A');
        return mask;
    }
    DWORD GetLogicalDriveStringsA(DWORD size, char* buffer) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string all;
        for (const auto& [letter, t] : w_.letters)
            if (!t.dosRemoved) {
                all += letter;
                all += ":\\";
                all += '\0';
            }
        // The two return values count differently, as in Windows. With C and D the text has 8
        // characters: a buffer of 9 is filled and returns 8, a smaller one is left alone and
        // returns 9.
        if (all.size() + 1 > size)
            return static_cast<DWORD>(all.size() + 1);
        memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return static_cast<DWORD>(all.size());
    }
    UINT GetDriveTypeA(const char* root) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = root ? root : "";
        if (r.size() >= 2 && r[1] == ':') {
            auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))));
            if (it == w_.letters.end() || it->second.dosRemoved)
                return DRIVE_NO_ROOT_DIR;
            // Answered before the partition lookup, because a host drive has no partition and
            // would come out as missing.
            if (it->second.host)
                return it->second.hostType;
        }
        PartitionRef ref;
        if (!w_.RootPartition(r, &ref))
            return DRIVE_NO_ROOT_DIR;
        return w_.disks[ref.disk].spec.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
    BOOL SetVolumeMountPointA(const char* root, const char* volume) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (root == nullptr || volume == nullptr || strlen(root) < 2 || root[1] != ':')
            return Fail(ERROR_INVALID_PARAMETER);
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
        // Also true for a letter whose DOS name was removed, since its entry is still there.
        if (w_.letters.count(letter))
            return Fail(ERROR_DIR_NOT_EMPTY);
        PartitionRef ref;
        std::string v = volume;
        if (!StartsWithNoCase(v, "\\\\?\\Volume") || !w_.ParseVolumeGuid(v.substr(10), &ref))
            return Fail(ERROR_INVALID_PARAMETER);
        LetterTarget t;
        t.disk = ref.disk;
        // Stores the offset from the table rather than the volume name, so the letter follows the
        // partition at that place.
        t.offset = ref.entry.offset;
        w_.letters[letter] = t;
        return TRUE;
    }
    BOOL DeleteVolumeMountPointA(const char* root) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (root == nullptr || strlen(root) < 2)
            return Fail(ERROR_INVALID_PARAMETER);
        auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(root[0]))));
        // Only letters mounted on an image partition can be unmounted. A raw letter is taken away
        // through DefineDosDeviceA, and a host drive stays.
        if (it == w_.letters.end() || it->second.host || it->second.raw)
            return Fail(ERROR_FILE_NOT_FOUND);
        w_.letters.erase(it);
        return TRUE;
    }
    BOOL GetVolumeNameForVolumeMountPointA(const char* root, char* volume, DWORD size) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = root ? root : "";
        if (r.size() < 2 || r[1] != ':')
            return Fail(ERROR_INVALID_PARAMETER);
        auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))));
        // A raw letter is a plain device link without a mount point, so it has no volume name even
        // when its target is a valid partition.
        if (it == w_.letters.end() || it->second.host || it->second.raw || it->second.dosRemoved)
            return Fail(ERROR_FILE_NOT_FOUND);
        PartitionRef ref;
        if (!w_.LetterPartition(it->first, &ref))
            return Fail(ERROR_FILE_NOT_FOUND);
        return CopyOutA("\\\\?\\Volume" + Impl::VolumeGuid(ref.disk, ref.entry.offset) + "\\", volume, size);
    }
    BOOL GetVolumeInformationW(const wchar_t* root, wchar_t* label, DWORD labelSize, DWORD* serial,
                               DWORD* maxComponent, DWORD* flags, wchar_t* fsName, DWORD fsSize) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = Narrow(root);
        if (r.size() >= 2 && r[1] == ':') {
            auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))));
            if (it != w_.letters.end() && it->second.host) {
                // A host drive that is not fixed behaves like a reader without a medium.
                if (it->second.hostType != DRIVE_FIXED)
                    return Fail(ERROR_NOT_READY);
                return Answer(L"NTFS", L"", 0x1234ABCD, label, labelSize, serial, maxComponent, flags, fsName,
                              fsSize);
            }
        }
        PartitionRef ref;
        if (!w_.RootPartition(r, &ref))
            return Fail(ERROR_PATH_NOT_FOUND);
        return Facts(ref, label, labelSize, serial, maxComponent, flags, fsName, fsSize);
    }
    BOOL GetVolumeInformationByHandleW(HANDLE h, wchar_t* label, DWORD labelSize, DWORD* serial,
                                       DWORD* maxComponent, DWORD* flags, wchar_t* fsName,
                                       DWORD fsSize) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        auto it = w_.handles.find(h);
        if (it == w_.handles.end() || it->second.kind != Kind::Volume)
            return Fail(ERROR_INVALID_HANDLE);
        PartitionRef ref;
        ref.disk = it->second.disk;
        // Looks the partition up again by the handle's start, so the answer follows the current
        // table and fails when the partition is gone.
        if (!w_.FindPartition(ref.disk, it->second.base, &ref.entry))
            return Fail(ERROR_FILE_NOT_FOUND);
        return Facts(ref, label, labelSize, serial, maxComponent, flags, fsName, fsSize);
    }
    BOOL SetVolumeLabelW(const wchar_t* root, const wchar_t* label) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        PartitionRef ref;
        if (!w_.RootPartition(Narrow(root), &ref))
            return Fail(ERROR_PATH_NOT_FOUND);
        // Kept in memory so that file systems whose boot sector has no label also report it; the
        // call after it writes the label to the image as well. Null counts as an empty label.
        w_.disks[ref.disk].labels[ref.entry.offset] = label ? label : L"";
        WriteFatVolumeLabel(w_.disks[ref.disk].file, w_.disks[ref.disk].spec.sectorSize, ref.entry.offset,
                            label);
        return TRUE;
    }
    BOOL GetDiskFreeSpaceExA(const char* root, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                             ULARGE_INTEGER* totalFree) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = root ? root : "";
        uint64_t size = 0, freeBytes = 0;
        auto it = r.size() >= 2
                      ? w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))))
                      : w_.letters.end();
        PartitionRef ref;
        if (it != w_.letters.end() && it->second.host) {
            if (it->second.hostType != DRIVE_FIXED)
                return Fail(ERROR_NOT_READY);
            // Fixed figures for the host drive, 100 GiB in size with 40 GiB free, independent of
            // the real machine.
            size = 100ull << 30;
            freeBytes = 40ull << 30;
        } else if (w_.RootPartition(r, &ref)) {
            std::wstring fs, label;
            DWORD serial = 0;
            if (!ReadVolumeFacts(w_, ref, &fs, &label, &serial))
                return Fail(ERROR_UNRECOGNIZED_VOLUME);
            // An image volume reports its whole partition as free, since no file system is
            // examined beyond its boot sector. An unformatted partition fails just above.
            size = ref.entry.length;
            freeBytes = ref.entry.length;
        } else {
            return Fail(ERROR_PATH_NOT_FOUND);
        }
        if (available)
            available->QuadPart = freeBytes;
        if (total)
            total->QuadPart = size;
        if (totalFree)
            totalFree->QuadPart = freeBytes;
        return TRUE;
    }
    char WindowsDriveLetter() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        return w_.windowsLetter;
    }

private:
    BOOL Answer(const std::wstring& fs, const std::wstring& label, DWORD serialValue, wchar_t* labelOut,
                DWORD labelSize, DWORD* serial, DWORD* maxComponent, DWORD* flags, wchar_t* fsOut,
                DWORD fsSize) {
        CopyOut(label, labelOut, labelSize);
        CopyOut(fs, fsOut, fsSize);
        if (serial)
            *serial = serialValue;
        if (maxComponent)
            *maxComponent = 255;
        if (flags)
            *flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
        ::SetLastError(0);
        return TRUE;
    }
    BOOL Facts(const PartitionRef& ref, wchar_t* label, DWORD labelSize, DWORD* serial, DWORD* maxComponent,
               DWORD* flags, wchar_t* fsName, DWORD fsSize) {
        std::wstring fs, text;
        DWORD serialValue = 0;
        if (!ReadVolumeFacts(w_, ref, &fs, &text, &serialValue))
            return Fail(ERROR_UNRECOGNIZED_VOLUME);
        return Answer(fs, text, serialValue, label, labelSize, serial, maxComponent, flags, fsName, fsSize);
    }

    Impl& w_;
};

// Device-tree answers made from the DeviceIdentity of each disk. The ids given by one method are
// the keys of the next, so the methods have to build them through the same StorageId, InstanceId
// and HubPath helpers.
class ImageDeviceList final : public disk::IDeviceList {
public:
    explicit ImageDeviceList(Impl& w) : w_(w) {}

    bool ListUsbHubs(std::vector<disk::UsbHubRecord>& hubs) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::map<std::string, std::vector<std::string>> byHub;
        // The map alone would sort the hubs by name; this list keeps the order in which the disks
        // brought them in.
        std::vector<std::string> order;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (!id.onHub)
                continue;
            std::string hub = w_.HubPath(disk);
            if (!byHub.count(hub))
                order.push_back(hub);
            // A device behind a parent appears on the hub as that parent. GetDeviceAddress makes
            // the same choice, otherwise an id listed here could not be asked for its port.
            byHub[hub].push_back(id.parentId.empty() ? w_.StorageId(disk) : id.parentId);
        }
        for (const std::string& hub : order)
            hubs.push_back({hub, byHub[hub]});
        return true;
    }
    bool ListServiceDeviceIds(const char* service, std::vector<std::string>& ids) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (id.listed && !id.storageService.empty() && _stricmp(id.storageService.c_str(), service) == 0)
                ids.push_back(w_.StorageId(disk));
        }
        // False when the list holds no id at all, counting those that were in it before the call.
        return !ids.empty();
    }
    bool ListDiskDevices(std::vector<disk::DiskDeviceRecord>& devices) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            if (!id.listed)
                continue;
            disk::DiskDeviceRecord record;
            record.enumerator = id.enumerator;
            record.hardwareId = id.hardwareId;
            record.instanceId = w_.InstanceId(disk);
            record.instanceIdError = id.instanceIdError;
            record.removalPolicy = id.removalPolicy;
            record.friendlyName = id.friendlyName;
            record.friendlyNameError = id.friendlyNameError;
            record.interfacePaths.push_back(w_.InterfacePath(disk));
            devices.push_back(record);
        }
        // Records added by AddRawDevice come last, unchanged and with no image behind them.
        devices.insert(devices.end(), w_.rawDevices.begin(), w_.rawDevices.end());
        return true;
    }
    DWORD LocateChildren(const std::string& deviceId, bool* nodeFound,
                         std::vector<std::string>& children) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        *nodeFound = false;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (_stricmp(w_.StorageId(disk).c_str(), deviceId.c_str()) != 0)
                continue;
            *nodeFound = true;
            // The extra child goes in front of the disk, so a caller that looks only at the first
            // child does not find the disk.
            if (w_.disks[disk].spec.device.matchAsSibling)
                children.push_back("USB\\VID_0000&PID_0000\\HIDDEN");
            children.push_back(w_.InstanceId(disk));
            return 0;
        }
        return 0x0D;  // CR_NO_SUCH_DEVNODE
    }
    DWORD GetParentId(const std::string& deviceId, std::string& parentId) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (_stricmp(w_.StorageId(disk).c_str(), deviceId.c_str()) != 0)
                continue;
            const std::string& parent = w_.disks[disk].spec.device.parentId;
            parentId = parent.empty() ? "USB\\ROOT_HUB30\\IMAGEHUB" : parent;
            return 0;
        }
        return 0x0D;
    }
    DWORD GetDeviceAddress(const std::string& deviceId, DWORD* address, bool* locateFailed) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            std::string hubChild = id.parentId.empty() ? w_.StorageId(disk) : id.parentId;
            if (_stricmp(hubChild.c_str(), deviceId.c_str()) != 0)
                continue;
            *locateFailed = false;
            *address = id.port;
            return 0;
        }
        *locateFailed = true;
        return 0x0D;
    }

private:
    Impl& w_;
};

class ImageFve final : public disk::IFveApi {
public:
    explicit ImageFve(Impl& w) : w_(w) {}
    HRESULT GetStatus(const wchar_t* volumePath, void* statusBlock, bool* available) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        *available = w_.fveAvailable;
        if (!w_.fveAvailable)
            return E_FAIL;
        std::wstring key = volumePath ? volumePath : L"";
        for (auto& c : key)
            c = towlower(c);
        // The key is the lower-case path, made the same way in SetFveStatus. Otherwise the text
        // must match exactly, so with and without a trailing backslash are two different keys.
        auto it = w_.fve.find(key);
        FveStatus status = it != w_.fve.end() ? it->second : FveStatus{};
        // The two-byte status goes to bytes 8 and 9 of the caller's block, which must therefore
        // hold at least 10 bytes. On failure the block is left as it was.
        if (status.result == S_OK)
            memcpy(static_cast<BYTE*>(statusBlock) + 8, &status.word, 2);
        return status.result;
    }

private:
    Impl& w_;
};

// One disk as the VDS service shows it. It holds only the index, so it reads the current table at
// each call and must not outlive the world.
class ImageVdsDisk final : public disk::IVdsDiskObject {
public:
    ImageVdsDisk(Impl& w, int disk) : w_(w), disk_(disk) {}
    HRESULT GetName(std::wstring& name) override {
        name = L"\\\\?\\PhysicalDrive" + std::to_wstring(disk_);
        return S_OK;
    }
    HRESULT QueryAdvancedDisk() override { return S_OK; }
    HRESULT QueryPartitions(std::vector<disk::VdsPartitionProp>& partitions) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        Layout layout = w_.LayoutOf(disk_);
        for (const LayoutEntry& e : layout.entries)
            if (e.number != 0)
                partitions.push_back({e.number, e.offset, e.length});
        return S_OK;
    }
    HRESULT DeletePartition(ULONGLONG offset, bool, bool) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        DiskState& d = w_.disks[disk_];
        // A failure set by the test comes first, so the table and the letters stay untouched.
        auto failure = d.vdsFailures.find(offset);
        if (failure != d.vdsFailures.end())
            return failure->second;
        Layout layout = w_.LayoutOf(disk_);
        bool found = false;
        for (LayoutEntry& e : layout.entries) {
            if (e.number != 0 && e.offset == offset) {
                // Emptying the slot instead of erasing it keeps the other entries at their places
                // in the table.
                e = LayoutEntry{};  // the slot stays, empty
                found = true;
            }
        }
        if (!found)
            return static_cast<HRESULT>(0x80042440);  // VDS_E_OBJECT_NOT_FOUND
        // Letters on the deleted partition go with it. A raw letter has disk -1 and therefore
        // stays, though it no longer resolves. erase returns the next element, which keeps the
        // loop valid.
        for (auto it = w_.letters.begin(); it != w_.letters.end();)
            it = (it->second.disk == disk_ && it->second.offset == offset && !it->second.host)
                     ? w_.letters.erase(it)
                     : std::next(it);
        return WriteLayout(w_.Image(disk_), layout) ? S_OK : E_FAIL;
    }

private:
    Impl& w_;
    int disk_;
};

class ImageVdsPack final : public disk::IVdsPackObject {
public:
    explicit ImageVdsPack(Impl& w) : w_(w) {}
    HRESULT QueryDisks(std::vector<std::shared_ptr<disk::IVdsDiskObject>>& disks) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            const DiskState& d = w_.disks[disk];
            // A disk with vdsAfterRescan appears only once Reenumerate has run, which lets a test
            // check that the program rescans and asks again.
            if (!d.vdsListed || (d.vdsAfterRescan && w_.vdsRescans == 0))
                continue;
            disks.push_back(std::make_shared<ImageVdsDisk>(w_, disk));
        }
        return S_OK;
    }

private:
    Impl& w_;
};

class ImageVdsProvider final : public disk::IVdsProviderObject {
public:
    explicit ImageVdsProvider(Impl& w) : w_(w) {}
    HRESULT QueryPacks(std::vector<std::shared_ptr<disk::IVdsPackObject>>& packs, const char**) override {
        packs.push_back(std::make_shared<ImageVdsPack>(w_));
        return S_OK;
    }

private:
    Impl& w_;
};

class ImageVdsService final : public disk::IVdsServiceObject {
public:
    explicit ImageVdsService(Impl& w) : w_(w) {}
    HRESULT Refresh() override { return S_OK; }
    // Only counts the call; QueryDisks reads the counter.
    HRESULT Reenumerate() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        ++w_.vdsRescans;
        return S_OK;
    }
    HRESULT QuerySoftwareProviders(
        std::vector<std::shared_ptr<disk::IVdsProviderObject>>& providers) override {
        providers.push_back(std::make_shared<ImageVdsProvider>(w_));
        return S_OK;
    }

private:
    Impl& w_;
};

// Entry to the pretended VDS: Connect gives a service, which leads to one provider, one pack and
// the disks in it. These objects are made new for each query and keep their state in the shared
// Impl.
class ImageVds final : public disk::IVdsApi {
public:
    explicit ImageVds(Impl& w) : w_(w) {}
    HRESULT Connect(std::shared_ptr<disk::IVdsServiceObject>& service, int* failedStep) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (!w_.vdsAvailable) {
            *failedStep = 1;
            return REGDB_E_CLASSNOTREG;
        }
        *failedStep = 0;
        service = std::make_shared<ImageVdsService>(w_);
        return S_OK;
    }

private:
    Impl& w_;
};

class ImageClock final : public disk::IDiskClock {
public:
    explicit ImageClock(Impl& w) : w_(w) {}
    ULONGLONG TickCount64() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        return w_.now;
    }
    // Returns at once and moves the pretended time forward. After Sleep(500), TickCount64 is 500
    // higher and Sleeps has grown by one.
    void Sleep(DWORD milliseconds) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        w_.now += milliseconds;
        w_.slept += milliseconds;
        ++w_.sleeps;
    }

private:
    Impl& w_;
};

}  // namespace

// The interface objects keep a reference to Impl, which lives on the heap, so its address does not
// depend on where the World object is.
World::World() : impl_(std::make_unique<Impl>()) {
    impl_->devices = std::make_unique<ImageDevices>(*impl_);
    impl_->volumes = std::make_unique<ImageVolumes>(*impl_);
    impl_->deviceList = std::make_unique<ImageDeviceList>(*impl_);
    impl_->fveApi = std::make_unique<ImageFve>(*impl_);
    impl_->vds = std::make_unique<ImageVds>(*impl_);
    impl_->clock = std::make_unique<ImageClock>(*impl_);
    AddHostDrive('C', DRIVE_FIXED);
}

// Handles the program left open are closed here and must not be used afterwards. An Installation
// has to end before its world does, since it hands out pointers to the interface objects.
World::~World() {
    for (DiskState& d : impl_->disks)
        if (d.file != INVALID_HANDLE_VALUE)
            ::CloseHandle(d.file);
    for (auto& [h, info] : impl_->handles)
        ::CloseHandle(h);
}

bool World::CreateSparseImage(const std::wstring& path, uint64_t size) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    // The result of the sparse request is not used: on a file system without sparse files the
    // image still gets its size, only with the space allocated.
    DWORD returned = 0;
    ::DeviceIoControl(h, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    // Sets the length without writing data; the unwritten part reads as zeros. A file that existed
    // under this path was already emptied by CREATE_ALWAYS.
    bool ok = ::SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h);
    ::CloseHandle(h);
    return ok;
}

// The image must exist. The result is the disk number used in PhysicalDriveN and by the other
// methods, or -1 when the file cannot be opened.
int World::AddDisk(const DiskSpec& spec) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    DiskState d;
    d.spec = spec;
    d.file = ::CreateFileW(spec.imagePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (d.file == INVALID_HANDLE_VALUE)
        return -1;
    LARGE_INTEGER size{};
    ::GetFileSizeEx(d.file, &size);
    // Rounds down to whole sectors: 1000000 bytes at 512 become 1953 sectors, 999936 bytes. The
    // sector size must not be 0.
    d.size = static_cast<uint64_t>(size.QuadPart) / spec.sectorSize * spec.sectorSize;
    impl_->disks.push_back(std::move(d));
    return static_cast<int>(impl_->disks.size() - 1);
}

// The reference points into the disk vector, so a later AddDisk may invalidate it. A bad index
// throws std::out_of_range.
DiskSpec& World::Spec(int disk) {
    return impl_->disks.at(disk).spec;
}
void World::SetMedia(int disk, bool present) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).spec.hasMedia = present;
}

bool World::AssignLetter(char letter, int disk, uint64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    // Only a partition that exists in the table can get a letter. An earlier meaning of the letter
    // is replaced.
    if (!impl_->FindPartition(disk, offset, nullptr))
        return false;
    LetterTarget t;
    t.disk = disk;
    t.offset = offset;
    impl_->letters[static_cast<char>(toupper(static_cast<unsigned char>(letter)))] = t;
    return true;
}

void World::AddHostDrive(char letter, UINT type, bool floppy) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    LetterTarget t;
    t.host = true;
    t.hostType = type;
    t.floppy = floppy;
    impl_->letters[static_cast<char>(toupper(static_cast<unsigned char>(letter)))] = t;
}

void World::SetWindowsLetter(char letter) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->windowsLetter = letter;
}

// Hides the volume from the volume search and from its GUID path. The partition stays in the
// table, and a letter on it still resolves.
void World::SetVolumeHidden(int disk, uint64_t offset, bool hidden) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).hidden[offset] = hidden;
}

std::string World::VolumeName(int disk, uint64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    Layout layout = impl_->LayoutOf(disk);
    for (const LayoutEntry& e : layout.entries)
        if (e.offset == offset && impl_->HasVolume(disk, e, layout))
            return "\\\\?\\Volume" + Impl::VolumeGuid(disk, offset) + "\\";
    return {};
}

// Gives the first match in alphabetical order, or 0 when no active letter points at this
// partition; raw letters do not count.
char World::LetterOf(int disk, uint64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    for (const auto& [letter, t] : impl_->letters)
        if (!t.host && !t.raw && !t.dosRemoved && t.disk == disk && t.offset == offset)
            return letter;
    return 0;
}

void World::HoldWithoutWriteSharing(int disk, bool held, bool evenShared) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).held = held;
    impl_->disks.at(disk).heldEvenShared = evenShared;
}
// Counts disk, volume, hub and host-drive handles still registered; ordinary files opened through
// the same interface are not included.
int World::OpenHandles() {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    return static_cast<int>(impl_->handles.size());
}
void World::SetOpenDelay(int disk, DWORD milliseconds) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).openDelayMs = milliseconds;
}
void World::RefuseLock(int disk, bool refused) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).lockRefused = refused;
}
int World::OpenAttempts(int disk) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    return impl_->disks.at(disk).openAttempts;
}
void World::SetFveAvailable(bool available) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->fveAvailable = available;
}
void World::SetFveStatus(const std::wstring& volumePath, HRESULT result, uint16_t word) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    std::wstring key = volumePath;
    for (auto& c : key)
        c = towlower(c);
    impl_->fve[key] = FveStatus{result, word};
}
void World::SetVdsAvailable(bool available) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->vdsAvailable = available;
}
void World::SetVdsListsDisk(int disk, bool listed) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).vdsListed = listed;
}
void World::SetVdsFindsAfterRescan(int disk) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).vdsAfterRescan = true;
}
void World::SetVdsDeleteFailure(int disk, uint64_t offset, HRESULT hr) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).vdsFailures[offset] = hr;
}
int World::VdsRescans() const {
    return impl_->vdsRescans;
}
void World::AddRawDevice(const disk::DiskDeviceRecord& record) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->rawDevices.push_back(record);
}
ULONGLONG World::Now() const {
    return impl_->now;
}
DWORD World::SleptMs() const {
    return impl_->slept;
}
int World::Sleeps() const {
    return impl_->sleeps;
}

namespace {

// The format engine of the image machine (fmifs.dll in the system folder)
// asks the installed world which image file and byte range a volume path
// names. Without that library in the system folder nothing is published.
using VolumeResolver = BOOL(__stdcall*)(const wchar_t* volume, wchar_t* image, DWORD imageChars,
                                        ULONGLONG* offset, ULONGLONG* length, DWORD* sectorSize);
using SetResolverFn = void(__stdcall*)(VolumeResolver resolver);

// Guards g_published. ResolveVolume takes this lock first and the world's lock second, so code
// holding a world's lock must not ask for this one.
std::mutex g_publishedLock;
// Not owned: the world of the newest Installation still in force, or null when there is none.
World::Impl* g_published = nullptr;

BOOL __stdcall ResolveVolume(const wchar_t* volume, wchar_t* image, DWORD imageChars, ULONGLONG* offset,
                             ULONGLONG* length, DWORD* sectorSize) {
    std::lock_guard<std::mutex> hold(g_publishedLock);
    if (g_published == nullptr || volume == nullptr || image == nullptr)
        return FALSE;
    int n = ::WideCharToMultiByte(CP_UTF8, 0, volume, -1, nullptr, 0, nullptr, nullptr);
    // The length includes the terminator, so 1 is an empty text and 0 a failed conversion.
    if (n <= 1)
        return FALSE;
    std::string root(n - 1, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, volume, -1, root.data(), n, nullptr, nullptr);
    World::Impl& w = *g_published;
    std::lock_guard<std::recursive_mutex> lock(w.m);
    PartitionRef ref;
    if (!w.RootPartition(root, &ref))
        return FALSE;
    const std::wstring& path = w.disks[ref.disk].spec.imagePath;
    // One more for the terminator. A path that does not fit is refused whole, since a cut path
    // would name another file.
    if (path.size() + 1 > imageChars)
        return FALSE;
    std::copy(path.begin(), path.end(), image);
    image[path.size()] = L'\0';
    *offset = ref.entry.offset;
    *length = ref.entry.length;
    *sectorSize = w.disks[ref.disk].spec.sectorSize;
    return TRUE;
}

SetResolverFn FormatEngineHook() {
    HMODULE engine = ::GetModuleHandleW(L"fmifs");
    // Searches the system folder only, so a library of the same name beside the program is not
    // picked up. The handle is not freed, which keeps the engine loaded while it holds the
    // resolver.
    if (engine == nullptr)
        engine = ::LoadLibraryExW(L"fmifs.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (engine == nullptr)
        return nullptr;
    // Null when the library lacks this export, and the constructor below then hands over nothing.
    return reinterpret_cast<SetResolverFn>(
        reinterpret_cast<void*>(::GetProcAddress(engine, "ImageWorldSetResolver")));
}

}  // namespace

// Makes a world the program's disk platform and remembers what was there before. Installations may
// be nested, but must then end in reverse order, because each one restores the state it found.
Installation::Installation(World& world) {
    World::Impl& w = world.impl();
    previous_ = disk::InstallDiskPlatform(disk::DiskPlatform{
        w.devices.get(), w.volumes.get(), w.deviceList.get(), w.fveApi.get(), w.vds.get(), w.clock.get()});
    {
        std::lock_guard<std::mutex> hold(g_publishedLock);
        previousPublished_ = g_published;
        // Set before the hook is handed over, so the engine's first question already finds this
        // world.
        g_published = &w;
    }
    if (SetResolverFn hook = FormatEngineHook())
        hook(&ResolveVolume);
}

Installation::~Installation() {
    // The engine keeps its resolver; once no world is published, ResolveVolume answers FALSE.
    // Taking the lock afterwards waits for an answer that is still being worked out.
    disk::InstallDiskPlatform(previous_);
    std::lock_guard<std::mutex> hold(g_publishedLock);
    g_published = static_cast<World::Impl*>(previousPublished_);
}

}  // namespace diskimage
