/*
 * Turns a path, a drive index or ready device paths into a list of processes holding handles
 * there. The two front functions translate DOS names to device names and pass them to
 * SearchProcessesForDevices, which checks the native calls, takes one snapshot of the handle list
 * and runs a HandleScan over it. The scan filters each entry by rights, opens its process,
 * duplicates the handle and compares the object name, cheapest test first. Matches gather in one
 * pending result, which is emitted when the process id changes.
 */
#include "disk/BlockingProcess.h"

#include <cstring>
#include <stdexcept>

#include "Share/CodePage.h"
#include "disk/DiskPlatform.h"
#include "diskbase/DiskBase.h"
#include "disk/DriveAccess.h"
#include "disk/VolumeNames.h"

namespace disk {

namespace {

constexpr LONG kStatusAccessDenied = static_cast<LONG>(0xC0000022);
constexpr LONG kStatusBufferOverflow = static_cast<LONG>(0x80000005);
constexpr LONG kStatusInfoLengthMismatch = static_cast<LONG>(0xC0000004);
constexpr LONG kStatusBufferTooSmall = static_cast<LONG>(0xC0000023);
constexpr DWORD kProcessAccess = 0x450;  // duplicate handles, query information, read memory
constexpr int kMaxNameGrowth = 8;
constexpr size_t kMaxDevicePaths = 16;

// Null selects the Win32 table, so no installation is needed before the first search.
IHandleTable* g_table = nullptr;

IHandleTable& Table() {
    return g_table != nullptr ? *g_table : Win32HandleTable();
}

// Cuts UTF-8 text to at most max bytes without splitting a character.
void CopyName(const std::string& text, char (&field)[260]) {
    size_t n = text.size() < sizeof(field) - 1 ? text.size() : sizeof(field) - 1;
    // Steps back while the first byte left out is a UTF-8 continuation byte (10xxxxxx). If a
    // three-byte character starts at byte 258, n goes from 259 to 258 and the whole character is
    // dropped.
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

uint8_t AccessBits(uint32_t mask) {
    // An execute right sets all three result bits: 0x1200A9 contains 0x20 and gives 7, while
    // 0x120089 does not and gives 1.
    if (mask & 0x20)
        mask |= 0x1 | 0x2 | 0x4;
    return static_cast<uint8_t>(mask & 0x7);
}

std::string DeviceOf(const std::string& name) {
    char target[1024] = {};
    if (Volumes().QueryDosDeviceA(name.c_str(), target, sizeof(target)) == 0)
        return std::string();
    // QueryDosDevice fills a list of null-terminated strings with the current mapping first; the
    // conversion stops at the first null and so keeps just that one.
    return target;
}

[[noreturn]] void ThrowMissing(const char* function) {
    char message[1024];
    snprintf(message, sizeof(message), "Unable to locate %s() in '%s.dll': %s", function, "NtDll",
             GetLastErrorText());
    throw std::runtime_error(message);
}

}  // namespace

IHandleTable* InstallHandleTable(IHandleTable* table) {
    IHandleTable* previous = g_table;
    g_table = table;
    return previous;
}

namespace {

bool NameUnder(const std::wstring& name, const std::vector<std::wstring>& devicePaths) {
    for (const std::wstring& target : devicePaths) {
        if (name.size() >= target.size() && name.compare(0, target.size(), target) == 0)
            return true;
    }
    return false;
}

// One walk over the system's handle list, grouped by process: each process
// with a disk handle under one of the device paths becomes one result.
class HandleScan {
public:
    HandleScan(IHandleTable& table, const std::vector<std::wstring>& devicePaths)
        : table_(table), devicePaths_(devicePaths), self_(table.CurrentProcessId()) {}
    ~HandleScan() {
        CloseDuplicate();
        CloseProcess();
    }

    std::vector<BlockingProcess> Run(const std::vector<SystemHandleEntry>& entries) {
        uint64_t previous = kNone;
        for (const SystemHandleEntry& e : entries) {
            CloseDuplicate();
            // Grouping relies on the entries of one process being adjacent; an id that returns
            // after another process starts a fresh run and a separate result.
            if (e.processId != previous)
                NextProcess(previous);
            previous = e.processId;
            Look(e);
        }
        CloseDuplicate();
        // No later entry ends the last run, so it is flushed here.
        NextProcess(previous);
        return std::move(result_);
    }

private:
    static constexpr uint64_t kNone = static_cast<uint64_t>(-1);

    // Ends the run of entries of the previous process.
    void NextProcess(uint64_t previous) {
        // On the first call nothing has matched yet, so the kNone id is not recorded.
        if (matched_) {
            pending_.ProcessId = previous;
            result_.push_back(pending_);
        }
        pending_ = BlockingProcess{};
        matched_ = false;
        CloseProcess();
        openTried_ = false;
    }

    void Look(const SystemHandleEntry& e) {
        // Tests the rights before any system call: a mask such as 0x100080 has none of the three
        // bits and costs nothing further.
        if (e.processId == refused_ || (e.grantedAccess & (0x1 | 0x2 | 0x20)) == 0)
            return;
        if (process_ == nullptr && !OpenProcessOnce(e))
            return;
        if (e.processId == self_)
            return;
        // Negative NTSTATUS values are errors. The pointer is reset so that CloseDuplicate does
        // not act on a handle that was not made.
        if (table_.DuplicateHandle(process_, e.handle, &duplicate_) < 0 || duplicate_ == nullptr) {
            duplicate_ = nullptr;
            return;
        }
        // Must come before the name query, which can block on a synchronous pipe; other handle
        // types stop here.
        if (table_.GetFileType(duplicate_) != FILE_TYPE_DISK)
            return;
        std::wstring name;
        if (!QueryName(&name) || !NameUnder(name, devicePaths_))
            return;
        Record(e);
    }

    // A process is opened once, at its first entry that passes the access
    // filter (so a first handle without rights does not hide the rest); when
    // that fails its other entries are skipped.
    bool OpenProcessOnce(const SystemHandleEntry& e) {
        // The searching process is not opened, so its own handles are not reported.
        if (e.processId == self_ || openTried_)
            return false;
        openTried_ = true;
        HANDLE opened = nullptr;
        LONG status = table_.OpenProcessById(e.processId, kProcessAccess, &opened);
        if (status < 0 || opened == nullptr) {
            // Remembers just the latest refused id, which is enough while the entries of a process
            // are adjacent.
            if (status == kStatusAccessDenied)
                refused_ = e.processId;
            return false;
        }
        process_ = opened;
        return true;
    }

    // The duplicate's object name; the name buffer grows a bounded number of
    // times over the whole walk.
    bool QueryName(std::wstring* name) {
        LONG status;
        for (;;) {
            ULONG needed = 0;
            // A retry uses the size the failed call asked for. Since nameBufferSize_ and growths_
            // are members, later handles start with the enlarged buffer, and after eight growths a
            // name that is still too long counts as no match.
            status = table_.QueryObjectName(duplicate_, nameBufferSize_, &needed, name);
            if (status != kStatusBufferOverflow && status != kStatusInfoLengthMismatch &&
                status != kStatusBufferTooSmall)
                break;
            if (growths_ >= kMaxNameGrowth)
                break;
            ++growths_;
            nameBufferSize_ = needed;
        }
        return status >= 0 && !name->empty();
    }

    void Record(const SystemHandleEntry& e) {
        // Rights add up over the matching handles of a process: a read handle (1) followed by a
        // write handle (2) gives 3.
        pending_.Access = AccessBits(pending_.Access | e.grantedAccess);
        matched_ = true;
        std::wstring processName;
        bool named = false;
        // A throw from here leaves through the destructor, which closes the duplicate and the
        // process.
        if (!table_.HasProcessInformationQuery())
            ThrowMissing("NtQueryInformationProcess");
        // Tries the ways in order and stops at the first that yields a name; this runs again for
        // every matching handle.
        for (int way = 0; way < 4 && !named; ++way)
            named = table_.ProcessName(process_, way, &processName);
        if (named) {
            CopyName(diskbase::WideToUtf8(processName), pending_.Name);
        } else {
            snprintf(pending_.Name, sizeof(pending_.Name), "Unknown_Process_%llu",
                     static_cast<unsigned long long>(e.processId));
        }
    }

    void CloseDuplicate() {
        if (duplicate_ != nullptr) {
            table_.CloseDuplicate(duplicate_);
            duplicate_ = nullptr;
        }
    }
    void CloseProcess() {
        if (process_ != nullptr) {
            table_.CloseProcess(process_);
            process_ = nullptr;
        }
    }

    IHandleTable& table_;
    // Held by reference, so the caller's list must outlive the scan.
    const std::vector<std::wstring>& devicePaths_;
    const uint64_t self_;
    uint64_t refused_ = kNone;
    HANDLE process_ = nullptr;
    bool openTried_ = false;  // the process of the current run was asked for once
    HANDLE duplicate_ = nullptr;
    ULONG nameBufferSize_ = 512;
    int growths_ = 0;
    BlockingProcess pending_{};
    bool matched_ = false;
    std::vector<BlockingProcess> result_;
};

}  // namespace

std::vector<BlockingProcess> SearchProcessesForDevices(const std::vector<std::wstring>& devicePaths) {
    IHandleTable& table = Table();
    // Has to precede the walk, because the Win32 table calls these functions without checking the
    // pointers again.
    if (const char* missing = table.MissingFunction())
        ThrowMissing(missing);
    std::vector<SystemHandleEntry> entries;
    // A failed listing looks the same to the caller as a search without matches.
    if (table.QuerySystemHandles(entries) < 0)
        return {};
    return HandleScan(table, devicePaths).Run(entries);
}

std::vector<BlockingProcess> SearchProcessesByPath(std::string path) {
    if (path.size() >= 2 && path[1] == ':') {
        std::string device = DeviceOf(std::string(1, path[0]) + ":");
        // With C: mapped to \Device\HarddiskVolume3, "C:\Data" becomes
        // "\Device\HarddiskVolume3\Data" and "C:" becomes the device plus a backslash. Without a
        // mapping the path is searched as given.
        if (!device.empty())
            path = device + "\\" + (path.size() > 3 ? path.substr(3) : std::string());
    }
    return SearchProcessesForDevices({Utf8ToWide(path)});
}

std::vector<BlockingProcess> SearchProcessesByDrive(DWORD driveIndex) {
    std::vector<std::wstring> paths;
    std::string physical = GetPhysicalDrivePath(driveIndex);
    // Drops the four-character prefix, since QueryDosDevice takes the bare device name.
    if (physical.size() > 4) {
        std::string device = DeviceOf(physical.substr(4));
        if (!device.empty())
            paths.push_back(Utf8ToWide(device));
    }
    // Room for 26 letters and the terminator.
    char letters[27] = {};
    if (FindDriveLetters(driveIndex, letters, nullptr)) {
        // The physical drive's own path, if found, counts towards the limit of 16.
        for (const char* l = letters; *l != '\0' && paths.size() < kMaxDevicePaths; ++l) {
            std::string device = DeviceOf(std::string(1, *l) + ":");
            if (!device.empty())
                paths.push_back(Utf8ToWide(device));
        }
    }
    return SearchProcessesForDevices(paths);
}

}  // namespace disk
