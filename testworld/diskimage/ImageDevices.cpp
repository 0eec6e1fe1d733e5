// Device I/O of the image machine: disks, volumes (positioned at their
// partition), hubs and host drives over handles of the image files.
#include "testworld/diskimage/WorldState.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include <usbioctl.h>
#include <winioctl.h>

namespace diskimage {
namespace {

// Reports the customary translated geometry of 255 heads and 63 sectors. Cylinders are rounded
// down: with 512-byte sectors one cylinder is 8,225,280 bytes, so a 1 GiB disk gives 130 and the
// remainder is not represented. The exact size is available from the extended query instead. The
// 255ull factor keeps the product in 64 bits.
void FillGeometry(const DiskState& d, DISK_GEOMETRY* g) {
    g->BytesPerSector = d.spec.sectorSize;
    g->SectorsPerTrack = 63;
    g->TracksPerCylinder = 255;
    g->MediaType = d.spec.removable ? RemovableMedia : FixedMedia;
    g->Cylinders.QuadPart = static_cast<LONGLONG>(d.size / (255ull * 63 * d.spec.sectorSize));
}

// Fills one extended partition record. Everything is zeroed first, so for a style that is neither
// MBR nor GPT the union stays zero. The caller must have checked that p has room for the whole
// structure.
void FillPartitionInfo(PARTITION_STYLE style, const LayoutEntry& e, PARTITION_INFORMATION_EX* p) {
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
        p->Mbr.PartitionId = e.id;
    } else if (style == PARTITION_STYLE_GPT) {
        p->Gpt.PartitionType = e.type;
        p->Gpt.PartitionId = e.id;
        p->Gpt.Attributes = e.attributes;
        memcpy(p->Gpt.Name, e.name, sizeof(e.name));
    }
}

// The drive geometry queries (the old one and the extended one with the size).
BOOL GeometryControl(const DiskState& d, DWORD code, void* out, DWORD outSize, DWORD* returned) {
    // An empty drive fails before the buffer is looked at, so a caller with a short buffer still
    // learns that there is no medium.
    if (!d.spec.hasMedia)
        return Fail(ERROR_NOT_READY);
    // The extended reply ends where Data begins: 24 bytes of geometry plus 8 bytes of size make
    // 32. A caller need not leave room for the partition and detection records that can follow.
    const DWORD need =
        code == IOCTL_DISK_GET_DRIVE_GEOMETRY ? sizeof(DISK_GEOMETRY) : offsetof(DISK_GEOMETRY_EX, Data);
    if (outSize < need)
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    memset(out, 0, need);
    // The cast serves both queries because DISK_GEOMETRY is the first member of DISK_GEOMETRY_EX.
    FillGeometry(d, static_cast<DISK_GEOMETRY*>(out));
    if (code == IOCTL_DISK_GET_DRIVE_GEOMETRY_EX)
        static_cast<DISK_GEOMETRY_EX*>(out)->DiskSize.QuadPart = static_cast<LONGLONG>(d.size);
    *returned = need;
    return TRUE;
}

// The volume's extent and the storage queries (device number, descriptor, hot-plug).
BOOL StorageControl(const HandleInfo& info, const DiskState& d, DWORD code, void* out, DWORD outSize,
                    DWORD* returned) {
    // Each case checks its buffer size before it writes, and sets the returned count only on
    // success; DeviceIoControl has already set it to zero for the failures.
    switch (code) {
        case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS: {
            // Extents are a property of a volume, so a whole-disk handle is turned away.
            if (info.kind != Kind::Volume)
                return Fail(ERROR_INVALID_FUNCTION);
            // A short buffer gives ERROR_MORE_DATA here, unlike the other queries in this switch,
            // which give ERROR_INSUFFICIENT_BUFFER.
            if (outSize < sizeof(VOLUME_DISK_EXTENTS))
                return Fail(ERROR_MORE_DATA);
            auto* v = static_cast<VOLUME_DISK_EXTENTS*>(out);
            memset(v, 0, sizeof(*v));
            // A volume here is exactly one partition, so the single extent declared in the
            // structure is enough. Its start and length are those recorded when the handle was
            // opened.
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
            // The three assignments cover the whole structure, so no clearing is needed first.
            n->DeviceType = FILE_DEVICE_DISK;
            n->DeviceNumber = static_cast<DWORD>(info.disk);
            // A volume reports its partition number; a whole-disk handle reports 0xFFFFFFFF,
            // meaning no partition.
            n->PartitionNumber = info.kind == Kind::Volume ? info.number : static_cast<DWORD>(-1);
            *returned = sizeof(STORAGE_DEVICE_NUMBER);
            return TRUE;
        }
        case IOCTL_STORAGE_QUERY_PROPERTY: {
            if (outSize < sizeof(STORAGE_DEVICE_DESCRIPTOR))
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            auto* s = static_cast<STORAGE_DEVICE_DESCRIPTOR*>(out);
            // The string offsets stay zero after this, which tells the caller that no vendor,
            // product or serial text follows the descriptor.
            memset(s, 0, sizeof(*s));
            s->Version = sizeof(*s);
            s->Size = sizeof(*s);
            s->RemovableMedia = d.spec.removable;
            // The bus type is derived from the enumerator name: an exact USBSTOR gives USB, and
            // every other value is reported as SCSI.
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
            // Hot-plug is a separate setting from removable media, so a USB hard disk can be
            // described as fixed media in a device that can be unplugged.
            s->DeviceHotplug = d.spec.hotplug;
            *returned = sizeof(*s);
            return TRUE;
        }
        default:
            return Fail(ERROR_INVALID_FUNCTION);
    }
}

// Maps device calls onto image files. Open recognises device paths and records a HandleInfo for
// the handle it returns; the other methods find that record with Lookup and act on its kind, base
// and length. Read, write, seek, control and flush calls on an unrecorded handle go straight to
// Win32. The real file pointer of a volume handle counts from the start of the image, so it
// includes the partition's base. Shared state lives in the world object and is guarded by its
// recursive mutex.
class ImageDevices final : public disk::IDeviceIo {
public:
    explicit ImageDevices(Impl& w) : w_(w) {}

    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        std::wstring wide;
        // Each byte becomes one wide character. The cast to unsigned char stops sign extension:
        // byte 0xE4 becomes 0x00E4, not 0xFFE4. A null path leaves the string empty.
        for (const char* p = path; p && *p; ++p)
            wide += static_cast<unsigned char>(*p);
        return Open(path ? path : "", wide, access, share, disposition, flags);
    }
    HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override {
        // The narrow copy is used to recognise device names; the wide original is what reaches the
        // system when the path turns out to be an ordinary file.
        return Open(Narrow(path), path ? path : L"", access, share, disposition, flags);
    }
    // Behaves like a raw device: reads must cover whole sectors from a sector boundary.
    BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read) override {
        HandleInfo info;
        if (!Lookup(h, &info))
            return ::ReadFile(h, buffer, size, read, nullptr);
        // Cleared up front so that the refusals below report zero bytes.
        if (read)
            *read = 0;
        if (info.kind != Kind::Disk && info.kind != Kind::Volume)
            return Fail(ERROR_INVALID_FUNCTION);
        if (!Aligned(h, info, size))
            return Fail(ERROR_INVALID_PARAMETER);
        // No base is added here, because the handle's own file pointer was placed inside the
        // partition at open and is kept there by SetFilePointerEx.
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
        // Aligned hands back the position in the image file, not the one relative to the volume,
        // which is why it can be compared with base plus length below.
        uint64_t pos = 0;
        if (!Aligned(h, info, size, &pos))
            return Fail(ERROR_INVALID_PARAMETER);
        // Stops a write from spilling into the next partition or growing the image. With base and
        // length both 1,048,576, a 512-byte write at 2,096,640 ends exactly at 2,097,152 and
        // passes; 1024 bytes there fail.
        if (pos + size > info.base + info.length)
            return Fail(ERROR_SECTOR_NOT_FOUND);
        return ::WriteFile(h, buffer, size, written, nullptr);
    }
    // Translates between positions relative to the partition, which callers use, and positions in
    // the image file. For a partition at 1,048,576 a seek to 512 moves the file to 1,049,088 and
    // reports 512.
    BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                          DWORD method) override {
        HandleInfo info;
        const bool known = Lookup(h, &info);
        // With no base there is nothing to shift, so disks, partitions at offset zero and
        // unrecorded handles share this path.
        if (!known || info.base == 0) {
            // The end is taken from the recorded length and not from the file, so the image file's
            // own size does not matter. The seek then becomes one from the beginning.
            if (known && method == FILE_END) {
                distance.QuadPart += static_cast<LONGLONG>(info.length);
                method = FILE_BEGIN;
            }
            return ::SetFilePointerEx(h, distance, newPosition, method);
        }
        LARGE_INTEGER target = distance;
        if (method == FILE_BEGIN)
            target.QuadPart += static_cast<LONGLONG>(info.base);
        // The end of a volume is the end of its partition: with base and length both 1,048,576, a
        // distance of -512 lands at 2,096,640 and is reported as 1,048,064.
        if (method == FILE_END)
            target.QuadPart += static_cast<LONGLONG>(info.base + info.length);
        LARGE_INTEGER real{};
        // A relative move needs no shift, since the pointer already includes the base. An
        // end-relative target was made absolute above, so it is passed as FILE_BEGIN.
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
        // Stands in for a missing count, so that the helpers can store through the pointer without
        // testing it.
        DWORD dummy = 0;
        if (returned == nullptr)
            returned = &dummy;
        *returned = 0;
        // Held for the whole request so that the disk state and the table in the image do not
        // change between steps. The mutex is recursive, so code called below may take it again.
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // Hub and host drive handles are dealt with before the disk list is indexed, because their
        // records are opened without a disk number.
        if (info.kind == Kind::Hub)
            return HubControl(info, code, in, inSize, out, outSize, returned);
        if (info.kind == Kind::HostDrive)
            return Fail(ERROR_INVALID_FUNCTION);
        DiskState& d = w_.disks[info.disk];
        switch (code) {
            case IOCTL_DISK_GET_DRIVE_GEOMETRY:
            case IOCTL_DISK_GET_DRIVE_GEOMETRY_EX:
                return GeometryControl(d, code, out, outSize, returned);
            case IOCTL_DISK_GET_DRIVE_LAYOUT_EX: {
                if (!d.spec.hasMedia)
                    return Fail(ERROR_NOT_READY);
                return FillLayoutInformation(w_.LayoutOf(info.disk), out, outSize, returned);
            }
            case IOCTL_DISK_SET_DRIVE_LAYOUT_EX:
                // The partition table belongs to the whole disk, so a volume handle may not
                // replace it.
                if (info.kind != Kind::Disk)
                    return Fail(ERROR_INVALID_FUNCTION);
                // The size is tested inside before the buffer is read, so a null buffer of size
                // zero fails with an error and is not dereferenced.
                return WriteLayoutInformation(w_.Image(info.disk),
                                              static_cast<DRIVE_LAYOUT_INFORMATION_EX*>(in), inSize);
            case IOCTL_DISK_CREATE_DISK:
                // The size test has to come before the dereference below.
                if (info.kind != Kind::Disk || inSize < sizeof(CREATE_DISK))
                    return Fail(ERROR_INVALID_PARAMETER);
                return CreateDisk(w_.Image(info.disk), *static_cast<CREATE_DISK*>(in));
            case FSCTL_DISMOUNT_VOLUME:
                // The base identifies which partition is being dismounted. On a whole-disk handle
                // the request succeeds without doing anything.
                if (info.kind == Kind::Volume)
                    w_.FlushRealDrivesAt(info.disk, info.base);
                return TRUE;
            // Accepted as no-ops: no lock or cached geometry is tracked here that they would have
            // to change.
            case IOCTL_DISK_UPDATE_PROPERTIES:
            case FSCTL_ALLOW_EXTENDED_DASD_IO:
            case FSCTL_UNLOCK_VOLUME:
                return TRUE;
            case FSCTL_LOCK_VOLUME:
                // Lets a scenario play a volume that cannot be locked. A granted lock is not
                // recorded, so it does not keep other handles out.
                return d.lockRefused ? Fail(ERROR_ACCESS_DENIED) : TRUE;
            case IOCTL_DISK_GET_PARTITION_INFO:
            case IOCTL_DISK_GET_PARTITION_INFO_EX:
                return PartitionInfoControl(info, d, code, out, outSize, returned);
            case IOCTL_VOLUME_GET_VOLUME_DISK_EXTENTS:
            case IOCTL_STORAGE_GET_DEVICE_NUMBER:
            case IOCTL_STORAGE_QUERY_PROPERTY:
            case IOCTL_STORAGE_GET_HOTPLUG_INFO:
                return StorageControl(info, d, code, out, outSize, returned);
            default:
                return Fail(ERROR_INVALID_FUNCTION);
        }
    }
    BOOL FlushFileBuffers(HANDLE h) override {
        HandleInfo info;
        // Hub and host drive handles are event objects with no file behind them, so there is
        // nothing to flush.
        if (Lookup(h, &info) && info.kind != Kind::Disk && info.kind != Kind::Volume)
            return TRUE;
        return ::FlushFileBuffers(h);
    }
    BOOL CloseHandle(HANDLE h) override {
        {
            std::lock_guard<std::recursive_mutex> lock(w_.m);
            // The record must go before the handle is closed. Once closed, the value can be handed
            // out again to another thread, and a later erase would delete that thread's new
            // record. The inner scope also releases the mutex before the system call.
            w_.handles.erase(h);
        }
        return ::CloseHandle(h);
    }
    // Answers with an NTSTATUS and not with a last-error code. An unrecorded handle is refused
    // here, not passed on to the system.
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
        // The range test keeps a record without a disk number from indexing the list.
        if (info.disk >= 0 && w_.disks[info.disk].spec.removable)
            *characteristics = 0x1;
        return kStatusSuccess;
    }

private:
    // Copies the record out so that the caller can use it after the mutex is released. False means
    // the handle is not one of the world's, and most callers then fall through to Win32.
    bool Lookup(HANDLE h, HandleInfo* info) {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        auto it = w_.handles.find(h);
        if (it == w_.handles.end())
            return false;
        // Event handles are left out of this check because they have no file whose identity could
        // be compared.
        if (it->second.kind == Kind::Disk || it->second.kind == Kind::Volume) {
            // A handle closed behind the world's back may have been reused for another file.
            FileIdentity now;
            if (!IdentityOf(h, &now) || !(now == it->second.identity)) {
                // The stale record is dropped, so the handle is treated from now on as the
                // ordinary file it has become.
                w_.handles.erase(it);
                return false;
            }
        }
        *info = it->second;
        return true;
    }
    // Whole sectors at a whole-sector position; position (may be null) receives
    // the handle's position in the image file.
    bool Aligned(HANDLE h, const HandleInfo& info, DWORD size, uint64_t* position = nullptr) {
        // Callers have already limited the kind to disks and volumes, so the disk number is usable
        // as an index.
        const DWORD ss = w_.disks[info.disk].spec.sectorSize;
        LARGE_INTEGER zero{}, pos{};
        // A move by zero from the current place reads the pointer without changing it. The system
        // function is called directly, so the result counts from the start of the image.
        if (!::SetFilePointerEx(h, zero, &pos, FILE_CURRENT))
            return false;
        if (position != nullptr)
            *position = static_cast<uint64_t>(pos.QuadPart);
        // With 4096-byte sectors, 4096 bytes at 8192 pass, while 512 bytes at the same place do
        // not.
        return size % ss == 0 && static_cast<uint64_t>(pos.QuadPart) % ss == 0;
    }
    // Records a newly opened handle and returns it unchanged. Both failure values are let through
    // unrecorded, since CreateFileW fails with INVALID_HANDLE_VALUE and CreateEventW with null. It
    // takes no lock itself; Open holds it.
    HANDLE Register(HANDLE h, const HandleInfo& info) {
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            w_.handles[h] = info;
        return h;
    }
    HANDLE OpenImage(int disk, const HandleInfo& info, DWORD access, DWORD share) {
        DiskState& d = w_.disks[disk];
        // Counted before the refusal below, so refused attempts are included.
        ++d.openAttempts;
        // Simulates another program holding the disk. A caller that does not share writing is
        // refused; one that does gets through unless heldEvenShared is set.
        if (d.held && ((share & FILE_SHARE_WRITE) == 0 || d.heldEvenShared)) {
            ::SetLastError(ERROR_SHARING_VIOLATION);
            return INVALID_HANDLE_VALUE;
        }
        // Other access bits are dropped. An open with no read or write access, as used for control
        // requests alone, asks for attributes so that the file can still be opened and identified.
        DWORD imageAccess = access & (GENERIC_READ | GENERIC_WRITE);
        if (imageAccess == 0)
            imageAccess = FILE_READ_ATTRIBUTES;
        // The image is opened with full read and write sharing whatever the caller asked for, so
        // several disk and volume handles can be open on it together. Sharing conflicts come from
        // the held check above.
        HANDLE h = ::CreateFileW(d.spec.imagePath.c_str(), imageAccess, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE)
            return h;
        HandleInfo registered = info;
        // Lookup later compares this identity to notice that the handle value now belongs to
        // another file.
        IdentityOf(h, &registered.identity);
        // Volume handles start at their partition.
        LARGE_INTEGER at;
        at.QuadPart = static_cast<LONGLONG>(info.base);
        ::SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
        return Register(h, registered);
    }
    // The partition's place is copied into the handle record at open. A later change to the
    // partition table does not move handles that are already open.
    HANDLE OpenPartition(const PartitionRef& ref, DWORD access, DWORD share) {
        HandleInfo info;
        info.kind = Kind::Volume;
        info.disk = ref.disk;
        info.base = ref.entry.offset;
        info.length = ref.entry.length;
        info.number = ref.entry.number;
        return OpenImage(ref.disk, info, access, share);
    }
    // An unnamed event provides a unique, closable handle value for things that have no image file
    // to open.
    HANDLE OpenToken(const HandleInfo& info) {
        return Register(::CreateEventW(nullptr, TRUE, FALSE, nullptr), info);
    }

    // A volume by device path, GUID path or letter (a host drive's letter opens
    // a token); false when the path names no volume.
    bool OpenVolume(const std::string& path, DWORD access, DWORD share, HANDLE* opened) {
        PartitionRef ref;
        // Once a prefix matches, the function returns true even when the volume is missing, so
        // Open stops there and does not pass the name to the real system.
        if (StartsWithNoCase(path, "\\\\?\\GLOBALROOT")) {
            // The prefix is 14 characters long, so the part handed on starts at the backslash
            // after GLOBALROOT.
            if (w_.ParseVolumeDevice(path.substr(14), &ref)) {
                *opened = OpenPartition(ref, access, share);
                return true;
            }
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            *opened = INVALID_HANDLE_VALUE;
            return true;
        }
        if (StartsWithNoCase(path, "\\\\?\\Volume{")) {
            // Skips the 10 characters up to and including Volume, leaving the text from the
            // opening brace.
            if (w_.ParseVolumeGuid(path.substr(10), &ref)) {
                *opened = OpenPartition(ref, access, share);
                return true;
            }
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            *opened = INVALID_HANDLE_VALUE;
            return true;
        }
        // Six characters is the exact length of a drive path such as \\.\C: with the letter at
        // index 4. A trailing backslash makes it seven, and such a path is not taken as a volume
        // here.
        if (path.size() == 6 && (StartsWithNoCase(path, "\\\\.\\") || StartsWithNoCase(path, "\\\\?\\")) &&
            path[5] == ':') {
            // Letters are looked up in upper case, so c: and C: reach the same entry.
            char letter = static_cast<char>(toupper(static_cast<unsigned char>(path[4])));
            auto it = w_.letters.find(letter);
            // A letter whose DOS name was removed looks the same to the caller as one that does
            // not exist.
            if (it == w_.letters.end() || it->second.dosRemoved) {
                ::SetLastError(ERROR_FILE_NOT_FOUND);
                *opened = INVALID_HANDLE_VALUE;
                return true;
            }
            if (it->second.host) {
                HandleInfo info;
                info.kind = Kind::HostDrive;
                info.hostLetter = letter;
                *opened = OpenToken(info);
                return true;
            }
            if (w_.LetterPartition(letter, &ref)) {
                *opened = OpenPartition(ref, access, share);
                return true;
            }
            ::SetLastError(ERROR_FILE_NOT_FOUND);
            *opened = INVALID_HANDLE_VALUE;
            return true;
        }
        return false;
    }

    // Tries the path as a physical drive, a disk interface, a volume and a hub, in that order, and
    // falls back to a real file. A recognised drive or volume name that cannot be found fails at
    // once and does not reach the fallback.
    HANDLE Open(const std::string& path, const std::wstring& wide, DWORD access, DWORD share,
                DWORD disposition, DWORD flags) {
        // The longest delay among the disks applies to every open, whatever its path. It is read
        // under the lock but slept outside it, so other threads can go on using the world
        // meanwhile.
        DWORD delay = 0;
        {
            std::lock_guard<std::recursive_mutex> lock(w_.m);
            for (const DiskState& d : w_.disks)
                delay = std::max(delay, d.openDelayMs);
        }
        if (delay != 0)
            ::Sleep(delay);  // a drive that is slow to answer, in real time
        // Held to the end, because the helpers below change the disk state and the handle table
        // without locking.
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // Physical drives.
        if (StartsWithNoCase(path, "\\\\.\\PhysicalDrive")) {
            const char* digits = path.c_str() + strlen("\\\\.\\PhysicalDrive");
            // atoi gives 0 for text that is not a number, which would open disk 0. The digit test
            // turns such a name into -1 instead; PhysicalDrive2 gives 2.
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
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            // Path case is ignored. A disk that is not listed cannot be opened through its
            // interface path, and the search simply goes on.
            if (_stricmp(path.c_str(), w_.InterfacePath(disk).c_str()) == 0 &&
                w_.disks[disk].spec.device.listed) {
                HandleInfo info;
                info.kind = Kind::Disk;
                info.disk = disk;
                info.length = w_.disks[disk].size;
                return OpenImage(disk, info, access, share);
            }
        }
        HANDLE volume = INVALID_HANDLE_VALUE;
        if (OpenVolume(path, access, share, &volume))
            return volume;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            // Several disks may sit on one hub. The first match is enough, because HubControl
            // searches by port again on each request.
            if (_stricmp(path.c_str(), w_.HubPath(disk).c_str()) == 0) {
                HandleInfo info;
                info.kind = Kind::Hub;
                // Stores the world's own spelling and not the caller's, so that the exact
                // comparison in HubControl succeeds even if the caller used other letter case.
                info.hubPath = w_.HubPath(disk);
                return OpenToken(info);
            }
        }
        // This handle is not recorded, so later reads, writes and seeks on it go directly to the
        // system.
        return ::CreateFileW(wide.c_str(), access, share, nullptr, disposition, flags, nullptr);
    }

    // The partition a handle stands for; a disk handle answers as one
    // partition over the whole disk.
    BOOL PartitionInfoControl(const HandleInfo& info, const DiskState& d, DWORD code, void* out,
                              DWORD outSize, DWORD* returned) {
        Layout layout = w_.LayoutOf(info.disk);
        LayoutEntry e;
        if (info.kind == Kind::Disk) {
            // The other fields keep their defaults; only the length is known for a whole disk.
            e.length = d.size;
        } else if (!w_.FindPartition(info.disk, info.base, &e)) {
            // The partition is looked up again by its start, so a volume handle whose partition
            // has since gone from the table gets an error and not outdated values.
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

    // Answers for one port of a hub. The disk on that port is searched for first, and both queries
    // then describe either that disk or an empty port.
    BOOL HubControl(const HandleInfo& info, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                    DWORD* returned) {
        if (in == nullptr || out == nullptr || inSize < sizeof(ULONG))
            return Fail(ERROR_INVALID_PARAMETER);
        // The port number is the first field of both request structures. It is copied before
        // anything is written, since callers commonly pass the same buffer for input and output.
        const ULONG port = *static_cast<ULONG*>(in);
        const DiskState* found = nullptr;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            const DeviceIdentity& id = w_.disks[disk].spec.device;
            // The loop does not stop at a match, so if two disks claim the same port the later one
            // is reported.
            if (id.onHub && id.port == port && w_.HubPath(disk) == info.hubPath)
                found = &w_.disks[disk];
        }
        // A device that does not answer fails both queries. An empty port is not an error and goes
        // on.
        if (found != nullptr && !found->spec.device.usb.answers)
            return Fail(ERROR_GEN_FAILURE);
        if (code == IOCTL_USB_GET_NODE_CONNECTION_INFORMATION_EX) {
            // Pipes are not reported, so the caller needs room only for the part before the list.
            const DWORD need = offsetof(USB_NODE_CONNECTION_INFORMATION_EX, PipeList);
            if (outSize < need)
                return Fail(ERROR_INSUFFICIENT_BUFFER);
            auto* c = static_cast<USB_NODE_CONNECTION_INFORMATION_EX*>(out);
            // For an empty port the zeros are the answer: connection status 0 means that no device
            // is connected.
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
            // Just the flags are written. The other fields keep what the caller's output buffer
            // held.
            c->Flags.ul = 0;
            if (found != nullptr) {
                const UsbPort& u = found->spec.device.usb;
                // Capability and actual speed are set separately, so a USB 3 stick in a USB 2 port
                // can be shown as capable but not operating at SuperSpeed.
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

    // Held by reference, so the world must outlive this object.
    Impl& w_;
};

}  // namespace

std::unique_ptr<disk::IDeviceIo> MakeImageDevices(Impl& w) {
    return std::make_unique<ImageDevices>(w);
}

}  // namespace diskimage
