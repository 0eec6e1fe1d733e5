/*
 * Builds and changes the simulated machine and connects it to the disk engine. A World owns one
 * Impl holding the disks, letters and open handles, and the device, volume, VDS and clock objects
 * made from it all work on that same state. Most calls here take the Impl's recursive lock, change
 * or read a DiskState or letter entry, and leave the engine to see the result on its next query.
 * An Installation swaps those objects in as the engine's platform and publishes the world to the
 * format engine, then puts the earlier ones back when it dies. Installations must therefore end in
 * reverse order, each before its World.
 */
#include "testworld/diskimage/DiskImageWorld.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "testworld/diskimage/WorldState.h"

#include <winioctl.h>

namespace diskimage {

// Gives '?' for each UTF-16 unit outside ASCII, so a character stored as a surrogate pair turns
// into two of them. A null pointer gives an empty string.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != 0; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

// The unsigned char cast keeps bytes from 0x80 up from reaching tolower as negative values, for
// which its behaviour is undefined.
std::string Lower(std::string s) {
    for (char& c : s)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return s;
}

// Compares no further than the prefix's length. Text shorter than the prefix fails at its
// terminating zero, and an empty prefix matches everything.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    return _strnicmp(text.c_str(), prefix, strlen(prefix)) == 0;
}

// Lets a BOOL-style method set the last error and leave in one statement, as in "return
// Fail(code)".
bool Fail(DWORD error) {
    ::SetLastError(error);
    return false;
}

// Asks the file system for the file's internal index, which tells whether two handles name the
// same file on a volume. On false, id is left as it was.
bool IdentityOf(HANDLE h, FileIdentity* id) {
    using QueryFn = LONG(WINAPI*)(HANDLE, void* ioStatus, void* info, ULONG length, int infoClass);
    // ntdll is in every process; looked up once.
    static QueryFn query = [] {
        HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        return ntdll != nullptr ? reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
                                      ::GetProcAddress(ntdll, "NtQueryInformationFile")))
                                : nullptr;
    }();
    if (query == nullptr)
        return false;
    // Laid out like IO_STATUS_BLOCK: a pointer-sized status, then a pointer-sized count. The
    // system call writes into it, so the size and order must stay.
    struct {
        void* status;
        ULONG_PTR information;
    } ioStatus{};
    LARGE_INTEGER index{};
    constexpr int kFileInternalInformation = 6;
    if (query(h, &ioStatus, &index, sizeof(index), kFileInternalInformation) != 0)
        return false;
    id->index = index.QuadPart;
    return true;
}

// The Impl has to exist before the Make functions run, because each receives a reference to it. C
// starts as a host drive with no image behind it; AssignLetter can replace it.
World::World() : impl_(std::make_unique<Impl>()) {
    impl_->devices = MakeImageDevices(*impl_);
    impl_->volumes = MakeImageVolumes(*impl_);
    impl_->deviceList = MakeImageDeviceList(*impl_);
    impl_->fveApi = MakeImageFve(*impl_);
    impl_->vds = MakeImageVds(*impl_);
    impl_->clock = MakeImageClock(*impl_);
    AddHostDrive('C', DRIVE_FIXED);
}

// The loop depends on UnmountRealDrive removing its entry from realDrives. Image files are closed
// only afterwards.
World::~World() {
    // Real drives go first: a FAT drive's files are written into the image.
    while (!impl_->realDrives.empty())
        impl_->UnmountRealDrive(impl_->realDrives.begin()->first, true);
    for (DiskState& d : impl_->disks)
        if (d.file != INVALID_HANDLE_VALUE)
            ::CloseHandle(d.file);
    for (auto& [h, info] : impl_->handles)
        ::CloseHandle(h);
}

// CREATE_ALWAYS empties a file that already exists at the path. The result of the sparse request
// is not checked, so where the file system refuses it the image is still made with the right
// length, as an ordinary file.
bool World::CreateSparseImage(const std::wstring& path, uint64_t size) {
    handles::UniqueHandle h(::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h)
        return false;
    DWORD returned = 0;
    ::DeviceIoControl(h.get(), FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size);
    return ::SetFilePointerEx(h.get(), end, nullptr, FILE_BEGIN) && ::SetEndOfFile(h.get());
}

// Returns the index in disks as the disk number, or -1 when the image cannot be opened. Numbers
// stay valid because pulling a disk only marks its slot.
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
    // Rounds down to whole sectors, so a tail shorter than a sector is not part of the disk:
    // 1,000,000 bytes at 512 give 1953 sectors, or 999,936 bytes. The sector size must not be
    // zero.
    d.size = static_cast<uint64_t>(size.QuadPart) / spec.sectorSize * spec.sectorSize;
    impl_->disks.push_back(std::move(d));
    return static_cast<int>(impl_->disks.size() - 1);
}

// Hands out a reference into the disks vector. Don't keep it across AddDisk, which may move the
// elements. An unknown disk number throws std::out_of_range.
DiskSpec& World::Spec(int disk) {
    return impl_->disks.at(disk).spec;
}
// The slot and its image handle stay, so other disks keep their numbers; the handle is closed by
// PlugDisk or the World's destructor. Host letters are left alone.
void World::PullDisk(int disk) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    DiskState& d = impl_->disks.at(disk);
    d.pulled = true;
    // Gone without warning: what a FAT drive had not written yet is lost.
    impl_->UnmountRealDrivesOf(disk, false);
    for (auto it = impl_->letters.begin(); it != impl_->letters.end();) {
        if (!it->second.host && it->second.disk == disk)
            it = impl_->letters.erase(it);
        else
            ++it;
    }
}

// Opens the new image before touching the slot, so a failure leaves the old disk state as it was.
// Letters are not given back; the caller assigns them again.
bool World::PlugDisk(int disk, const DiskSpec& spec) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    DiskState& d = impl_->disks.at(disk);
    HANDLE file = ::CreateFileW(spec.imagePath.c_str(), GENERIC_READ | GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    if (d.file != INVALID_HANDLE_VALUE)
        ::CloseHandle(d.file);
    // A new DiskState replaces the whole old one, so the pulled mark and settings such as held,
    // hidden volumes, VDS failures and the open delay return to their defaults.
    DiskState fresh;
    fresh.spec = spec;
    fresh.file = file;
    LARGE_INTEGER size{};
    ::GetFileSizeEx(file, &size);
    fresh.size = static_cast<uint64_t>(size.QuadPart) / spec.sectorSize * spec.sectorSize;
    d = std::move(fresh);
    return true;
}

bool World::IsPulled(int disk) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    return impl_->disks.at(disk).pulled;
}

void World::SetMedia(int disk, bool present) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).spec.hasMedia = present;
}

// Refuses when FindPartition finds nothing for the offset. The letter is stored in upper case, so
// 'e' and 'E' are the same drive.
bool World::AssignLetter(char letter, int disk, uint64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    if (!impl_->FindPartition(disk, offset, nullptr))
        return false;
    LetterTarget t;
    t.disk = disk;
    t.offset = offset;
    const char key = static_cast<char>(toupper(static_cast<unsigned char>(letter)));
    // A real drive already on this letter goes first, with its files written out. The new target
    // must be in letters before MountRealDrive, which is given only the key. If mounting fails the
    // letter ends up unset, even when it had a target before.
    impl_->UnmountRealDrive(key, true);
    impl_->letters[key] = t;
    if (!impl_->MountRealDrive(key)) {
        impl_->letters.erase(key);
        return false;
    }
    return true;
}

// Replaces whatever the letter pointed to. The host mark keeps PullDisk and LetterOf from treating
// it as a letter of disk 0 or any other image.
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

// Stored by byte offset without checking that a partition starts there, so it can be set before
// the image is partitioned.
void World::SetVolumeHidden(int disk, uint64_t offset, bool hidden) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).hidden[offset] = hidden;
}

// Needs a layout entry that starts at exactly this offset and that HasVolume accepts; otherwise
// the result is empty.
std::string World::VolumeName(int disk, uint64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    Layout layout = impl_->LayoutOf(disk);
    for (const LayoutEntry& e : layout.entries)
        if (e.offset == offset && impl_->HasVolume(disk, e, layout))
            return "\\\\?\\Volume" + Impl::VolumeGuid(disk, offset) + "\\";
    return {};
}

// Skips host letters, raw targets and letters marked dosRemoved. When several letters name the
// partition, the first one found is returned.
char World::LetterOf(int disk, uint64_t offset) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    for (const auto& [letter, t] : impl_->letters)
        if (!t.host && !t.raw && !t.dosRemoved && t.disk == disk && t.offset == offset)
            return letter;
    return 0;
}

// Both flags are set on every call, so releasing with held false and the default argument clears
// evenShared too.
void World::HoldWithoutWriteSharing(int disk, bool held, bool evenShared) {
    std::lock_guard<std::recursive_mutex> lock(impl_->m);
    impl_->disks.at(disk).held = held;
    impl_->disks.at(disk).heldEvenShared = evenShared;
}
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
// The path is lowered to form the key, so lookups must lower theirs the same way. A second call
// for the same path, in whatever case, replaces the first status.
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

// Guards g_published. ResolveVolume takes this lock first and the world's lock second; code that
// needs both must keep that order or it can deadlock.
std::mutex g_publishedLock;
World::Impl* g_published = nullptr;

BOOL __stdcall ResolveVolume(const wchar_t* volume, wchar_t* image, DWORD imageChars, ULONGLONG* offset,
                             ULONGLONG* length, DWORD* sectorSize) {
    // Held for the whole call, so an Installation that is ending waits here before it withdraws
    // the world in use.
    std::lock_guard<std::mutex> hold(g_publishedLock);
    if (g_published == nullptr || volume == nullptr || image == nullptr)
        return FALSE;
    const std::string root = WideToUtf8(volume);
    if (root.empty())
        return FALSE;
    World::Impl& w = *g_published;
    std::lock_guard<std::recursive_mutex> lock(w.m);
    PartitionRef ref;
    if (!w.RootPartition(root, &ref))
        return FALSE;
    const std::wstring& path = w.disks[ref.disk].spec.imagePath;
    // The terminating zero must fit as well: a path of 20 characters needs imageChars of at least
    // 21. Nothing has been written to the outputs at this point.
    if (path.size() + 1 > imageChars)
        return FALSE;
    std::copy(path.begin(), path.end(), image);
    image[path.size()] = L'\0';
    *offset = ref.entry.offset;
    *length = ref.entry.length;
    *sectorSize = w.disks[ref.disk].spec.sectorSize;
    return TRUE;
}

// Uses the engine if it is already loaded, else loads it from the system folder only. The module
// is not freed, so the returned function stays callable. Null means no engine or no such export.
SetResolverFn FormatEngineHook() {
    HMODULE engine = ::GetModuleHandleW(L"fmifs");
    if (engine == nullptr)
        engine = ::LoadLibraryExW(L"fmifs.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (engine == nullptr)
        return nullptr;
    return reinterpret_cast<SetResolverFn>(
        reinterpret_cast<void*>(::GetProcAddress(engine, "ImageWorldSetResolver")));
}

}  // namespace

// Keeps raw pointers to the world's objects, so the World must outlive this object.
Installation::Installation(World& world) {
    World::Impl& w = world.impl();
    previous_ = disk::InstallDiskPlatform(disk::DiskPlatform{
        w.devices.get(), w.volumes.get(), w.deviceList.get(), w.fveApi.get(), w.vds.get(), w.clock.get()});
    {
        std::lock_guard<std::mutex> hold(g_publishedLock);
        previousPublished_ = g_published;
        g_published = &w;
    }
    // Comes after g_published is set, so the engine's first question already finds this world.
    if (SetResolverFn hook = FormatEngineHook())
        hook(&ResolveVolume);
}

// ResolveVolume stays registered with the format engine. It then answers for the previous world,
// or returns FALSE when there was none.
Installation::~Installation() {
    disk::InstallDiskPlatform(previous_);
    std::lock_guard<std::mutex> hold(g_publishedLock);
    g_published = static_cast<World::Impl*>(previousPublished_);
}

}  // namespace diskimage
