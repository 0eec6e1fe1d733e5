// The volume namespace of the image machine: volume names, letters, mount
// points, labels and free space.
#include "testworld/diskimage/WorldState.h"
#include "testworld/diskimage/FatLabel.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace diskimage {
namespace {

// Answers the Windows volume calls from the state of the image machine. Its letter table ties a
// drive letter to a partition (disk and byte offset), to a raw device target or to a host drive,
// and the methods that define or remove letters keep that table in step with the real drives
// mounted for them. Volume facts come from the partition's boot sector, overlaid by labels kept in
// the disk state. Methods that use the shared state hold its mutex, while a volume search walks a
// list captured when it began.
bool ReadVolumeFacts(Impl& w, const PartitionRef& ref, std::wstring* fs, std::wstring* label, DWORD* serial) {
    const DWORD ss = w.disks[ref.disk].spec.sectorSize;
    std::vector<BYTE> sector(ss);
    if (!w.Image(ref.disk).Read(ref.entry.offset, sector.data(), ss))
        return false;
    // Turns a space-padded label field into text: the 11 bytes "DATA" plus seven spaces give
    // "DATA". The FAT placeholder "NO NAME" means no label and becomes empty, which is why the
    // padding has to be stripped before the comparison.
    auto text = [&](size_t at, size_t n) {
        std::wstring out;
        for (size_t i = 0; i < n; ++i)
            out += static_cast<wchar_t>(sector[at + i]);
        while (!out.empty() && out.back() == L' ')
            out.pop_back();
        return out == L"NO NAME" ? std::wstring() : out;
    };
    // Copies the bytes out because a field such as the one at 0x43 is not aligned for a DWORD
    // read.
    auto le32 = [&](size_t at) {
        DWORD v;
        memcpy(&v, &sector[at], 4);
        return v;
    };
    // The file system is recognised by its signature in the boot sector. NTFS and exFAT put theirs
    // at byte 3; FAT32 has its type text at 0x52 and the older FAT layout at 0x36, so label and
    // serial offsets differ with each branch. For NTFS only the low 32 bits of the serial are
    // taken.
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
        // No known signature, as on an unformatted partition; callers report this as an
        // unrecognized volume.
        return false;
    }
    // A label set through SetVolumeLabelW overrides the boot sector, even when it is empty. For
    // NTFS and exFAT this is the only source of a label here.
    auto stored = w.disks[ref.disk].labels.find(ref.entry.offset);
    if (stored != w.disks[ref.disk].labels.end())
        *label = stored->second;
    return true;
}

// Truncates to fit and always terminates; the size counts characters, not bytes. With size 4,
// "exFAT" comes out as "exF". A null or zero-sized buffer is skipped, since callers may leave out
// the label or file system name.
void CopyOut(const std::wstring& text, wchar_t* out, DWORD size) {
    if (out == nullptr || size == 0)
        return;
    size_t n = std::min<size_t>(text.size(), size - 1);
    memcpy(out, text.c_str(), n * sizeof(wchar_t));
    out[n] = 0;
}

// Unlike CopyOut this never truncates, because a shortened volume name would be useless. The
// buffer needs one character more than the text, so a size equal to the text length already fails.
bool CopyOutA(const std::string& text, char* out, DWORD size) {
    if (out == nullptr || size <= text.size())
        return Fail(ERROR_FILENAME_EXCED_RANGE);
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

// State of one volume enumeration. It lives on the heap and its address serves as the search
// handle, so it exists until FindVolumeClose deletes it.
struct VolumeSearch {
    std::vector<std::string> names;
    size_t next = 0;
};

class ImageVolumes final : public disk::IVolumeNamespace {
public:
    explicit ImageVolumes(Impl& w) : w_(w) {}

    HANDLE FindFirstVolumeA(char* name, DWORD size) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        // All names are gathered now, so later changes to disks or partitions do not disturb a
        // search already under way.
        auto* search = new VolumeSearch;
        for (int disk = 0; disk < static_cast<int>(w_.disks.size()); ++disk) {
            if (w_.disks[disk].pulled)
                continue;
            Layout layout = w_.LayoutOf(disk);
            for (const LayoutEntry& e : layout.entries)
                if (w_.HasVolume(disk, e, layout))
                    search->names.push_back("\\\\?\\Volume" + Impl::VolumeGuid(disk, e.offset) + "\\");
        }
        // The caller receives no handle to close in this case, so the search has to be freed here.
        if (search->names.empty()) {
            delete search;
            ::SetLastError(ERROR_NO_MORE_FILES);
            return INVALID_HANDLE_VALUE;
        }
        CopyOutA(search->names[search->next++], name, size);
        return reinterpret_cast<HANDLE>(search);
    }
    BOOL FindNextVolumeA(HANDLE find, char* name, DWORD size) override {
        // The handle is cast back without a check, so it must come from FindFirstVolumeA and not
        // have been closed yet. No lock is taken because only the search's own list is read.
        auto* search = reinterpret_cast<VolumeSearch*>(find);
        if (search->next >= search->names.size())
            return Fail(ERROR_NO_MORE_FILES);
        return CopyOutA(search->names[search->next++], name, size);
    }
    BOOL FindVolumeClose(HANDLE find) override {
        delete reinterpret_cast<VolumeSearch*>(find);
        return TRUE;
    }
    DWORD QueryDosDeviceA(const char* device, char* target, DWORD size) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string name = device ? device : "";
        std::string result;
        PartitionRef ref;
        // Device names are accepted in four forms: a volume GUID, a disk and partition pair, a
        // physical drive, or a letter with a colon. A form that matches but resolves to nothing
        // leaves result empty, which becomes the not-found error below.
        if (StartsWithNoCase(name, "Volume{")) {
            // Skipping the six characters of "Volume" leaves the text from the opening brace on,
            // the same form SetVolumeMountPointA passes to the parser.
            if (w_.ParseVolumeGuid(name.substr(6), &ref))
                result = Impl::VolumeDevice(ref.disk, ref.entry.number);
        } else if (StartsWithNoCase(name, "Harddisk")) {
            int disk = -1, number = -1;
            // Parsing starts after the eight characters of "Harddisk": "Harddisk1Partition2" gives
            // disk 1 and partition 2. Both numbers must be present.
            if (sscanf(name.c_str() + 8, "%dPartition%d", &disk, &number) == 2 && w_.ValidDisk(disk)) {
                Layout layout = w_.LayoutOf(disk);
                // Number 0 marks containers and empty slots, so a request for partition 0 must not
                // match one of them.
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
            // A letter whose DOS definition was removed keeps its table entry but no longer
            // resolves.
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
        // The answer is a list of strings closed by an extra null, hence the two added characters.
        // "\Device\Harddisk1\DR1" has 21 characters, so it needs a buffer of 23 and 23 is
        // returned.
        if (size < result.size() + 2)
            return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
        memcpy(target, result.c_str(), result.size() + 1);
        target[result.size() + 1] = '\0';
        return static_cast<DWORD>(result.size() + 2);
    }
    // Defines or removes the DOS name of a drive letter. Only the two-character form such as "X:"
    // is accepted, and the letter is stored in upper case so that lookups in the table match.
    BOOL DefineDosDeviceA(DWORD flags, const char* device, const char* target) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (device == nullptr || strlen(device) != 2 || device[1] != ':')
            return Fail(ERROR_INVALID_PARAMETER);
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(device[0])));
        if (flags & DDD_REMOVE_DEFINITION) {
            auto it = w_.letters.find(letter);
            if (it == w_.letters.end() || it->second.dosRemoved)
                return Fail(ERROR_FILE_NOT_FOUND);
            w_.UnmountRealDrive(letter, true);
            // A raw definition exists only through this call, so its entry goes. Other letters are
            // just flagged: they vanish from the drive lists, but their entry still occupies the
            // letter and SetVolumeMountPointA keeps refusing it.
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
        // Whatever real drive the letter had is unmounted before the new target replaces its
        // entry.
        w_.UnmountRealDrive(letter, true);
        w_.letters[letter] = t;
        // The entry must be in the table before mounting, since MountRealDrive is given only the
        // letter. If mounting fails, the entry is taken out again so that no letter is listed
        // without a drive.
        if (!w_.MountRealDrive(letter)) {
            w_.letters.erase(letter);
            return Fail(ERROR_NOT_READY);
        }
        return TRUE;
    }
    DWORD GetLogicalDrives() override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        DWORD mask = 0;
        // Bit 0 stands for A, so letters C and D alone give the mask 0xC.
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
        // Each drive takes four characters including its null, and one more null ends the list.
        // For two drives a buffer of 9 is needed: a smaller one gets 9 back, while success returns
        // 8, without the final null.
        if (all.size() + 1 > size)
            return static_cast<DWORD>(all.size() + 1);
        memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        return static_cast<DWORD>(all.size());
    }
    UINT GetDriveTypeA(const char* root) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = root ? root : "";
        // Host letters answer with their configured type here because no image partition stands
        // behind them. Roots that are not letters, and letters that belong to the image, go on to
        // RootPartition.
        if (r.size() >= 2 && r[1] == ':') {
            auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))));
            if (it == w_.letters.end() || it->second.dosRemoved)
                return DRIVE_NO_ROOT_DIR;
            if (it->second.host)
                return it->second.hostType;
        }
        PartitionRef ref;
        if (!w_.RootPartition(r, &ref))
            return DRIVE_NO_ROOT_DIR;
        // The type follows the disk's removable setting, so every partition on one disk reports
        // the same.
        return w_.disks[ref.disk].spec.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    }
    BOOL SetVolumeMountPointA(const char* root, const char* volume) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (root == nullptr || volume == nullptr || strlen(root) < 2 || root[1] != ':')
            return Fail(ERROR_INVALID_PARAMETER);
        char letter = static_cast<char>(toupper(static_cast<unsigned char>(root[0])));
        // Any existing entry blocks the letter, including a host drive, a raw definition or one
        // flagged as removed from the DOS names.
        if (w_.letters.count(letter))
            return Fail(ERROR_DIR_NOT_EMPTY);
        PartitionRef ref;
        std::string v = volume;
        // The ten characters skipped are the "\\?\Volume" prefix; the parser gets the rest, from
        // the opening brace on.
        if (!StartsWithNoCase(v, "\\\\?\\Volume") || !w_.ParseVolumeGuid(v.substr(10), &ref))
            return Fail(ERROR_INVALID_PARAMETER);
        // The letter is bound to disk and byte offset rather than to a partition number, the same
        // key that labels and volume GUIDs use.
        LetterTarget t;
        t.disk = ref.disk;
        t.offset = ref.entry.offset;
        w_.letters[letter] = t;
        if (!w_.MountRealDrive(letter)) {
            w_.letters.erase(letter);
            return Fail(ERROR_NOT_READY);
        }
        return TRUE;
    }
    BOOL DeleteVolumeMountPointA(const char* root) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        if (root == nullptr || strlen(root) < 2)
            return Fail(ERROR_INVALID_PARAMETER);
        auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(root[0]))));
        // Only letters bound to an image partition count as mount points. Raw definitions are
        // removed through DefineDosDeviceA, and host letters cannot be deleted here.
        if (it == w_.letters.end() || it->second.host || it->second.raw)
            return Fail(ERROR_FILE_NOT_FOUND);
        // Unmounting comes first because it takes the letter from the entry that the next line
        // erases.
        w_.UnmountRealDrive(it->first, true);
        w_.letters.erase(it);
        return TRUE;
    }
    BOOL GetVolumeNameForVolumeMountPointA(const char* root, char* volume, DWORD size) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = root ? root : "";
        if (r.size() < 2 || r[1] != ':')
            return Fail(ERROR_INVALID_PARAMETER);
        auto it = w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))));
        if (it == w_.letters.end() || it->second.host || it->second.raw || it->second.dosRemoved)
            return Fail(ERROR_FILE_NOT_FOUND);
        PartitionRef ref;
        // The entry may name an offset where no partition resolves, so the partition is looked up
        // before a name is built from it.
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
            // Host drives have no boot sector in an image. A fixed one gets a constant NTFS answer
            // with no label, and other types behave like a drive without a medium.
            if (it != w_.letters.end() && it->second.host) {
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
        // Only a handle opened on a volume qualifies. Its stored base is the partition's byte
        // offset, which finds the layout entry again, so a partition deleted in the meantime
        // yields an error.
        if (it == w_.handles.end() || it->second.kind != Kind::Volume)
            return Fail(ERROR_INVALID_HANDLE);
        PartitionRef ref;
        ref.disk = it->second.disk;
        if (!w_.FindPartition(ref.disk, it->second.base, &ref.entry))
            return Fail(ERROR_FILE_NOT_FOUND);
        return Facts(ref, label, labelSize, serial, maxComponent, flags, fsName, fsSize);
    }
    BOOL SetVolumeLabelW(const wchar_t* root, const wchar_t* label) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        PartitionRef ref;
        if (!w_.RootPartition(Narrow(root), &ref))
            return Fail(ERROR_PATH_NOT_FOUND);
        // The stored label is what ReadVolumeFacts reports from now on. A null label is kept as an
        // empty string, which still hides an older label in the boot sector.
        w_.disks[ref.disk].labels[ref.entry.offset] = label ? label : L"";
        WriteFatVolumeLabel(w_.disks[ref.disk].file, w_.disks[ref.disk].spec.sectorSize, ref.entry.offset,
                            label);
        return TRUE;
    }
    // Picks the source of the figures in order: host drive, letter mounted as a real drive, then
    // image partition. The order matters because a mounted letter may also resolve to a partition,
    // whose figures are coarser.
    BOOL GetDiskFreeSpaceExA(const char* root, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                             ULARGE_INTEGER* totalFree) override {
        std::lock_guard<std::recursive_mutex> lock(w_.m);
        std::string r = root ? root : "";
        uint64_t size = 0, freeBytes = 0;
        // A root shorter than two characters skips the letter lookup. Longer roots are looked up
        // by their first character, so a volume path beginning with a backslash finds no letter
        // and reaches RootPartition.
        auto it = r.size() >= 2
                      ? w_.letters.find(static_cast<char>(toupper(static_cast<unsigned char>(r[0]))))
                      : w_.letters.end();
        PartitionRef ref;
        if (it != w_.letters.end() && it->second.host) {
            if (it->second.hostType != DRIVE_FIXED)
                return Fail(ERROR_NOT_READY);
            // Host fixed drives report set figures: 100 GiB in total with 40 GiB free.
            size = 100ull << 30;
            freeBytes = 40ull << 30;
        } else if (it != w_.letters.end() && w_.realDrives.count(it->first)) {
            // The drive's own file system knows what is left on it.
            const wchar_t drive[] = {static_cast<wchar_t>(it->first), L':', L'\\', 0};
            return ::GetDiskFreeSpaceExW(drive, available, total, totalFree);
        } else if (w_.RootPartition(r, &ref)) {
            std::wstring fs, label;
            DWORD serial = 0;
            // The facts themselves are not used; the read only makes sure that the partition holds
            // a recognised file system.
            if (!ReadVolumeFacts(w_, ref, &fs, &label, &serial))
                return Fail(ERROR_UNRECOGNIZED_VOLUME);
            // Without a mounted file system to ask, the whole partition length is given as both
            // total and free space.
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
    // Shared last step of both volume information calls. Each output pointer may be null, and
    // names too long for their buffers are cut short instead of failing the call.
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
    // Joins the boot sector reading to Answer, so a lookup by root and a lookup by handle give the
    // same results for the same partition.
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

}  // namespace

std::unique_ptr<disk::IVolumeNamespace> MakeImageVolumes(Impl& w) {
    return std::make_unique<ImageVolumes>(w);
}

}  // namespace diskimage
