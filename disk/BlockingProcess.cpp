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

IHandleTable* g_table = nullptr;

IHandleTable& Table() {
    return g_table != nullptr ? *g_table : Win32HandleTable();
}

// Cuts UTF-8 text to at most max bytes without splitting a character.
void CopyName(const std::string& text, char (&field)[260]) {
    size_t n = text.size() < sizeof(field) - 1 ? text.size() : sizeof(field) - 1;
    while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
        --n;
    memcpy(field, text.data(), n);
    field[n] = '\0';
}

uint8_t AccessBits(uint32_t mask) {
    if (mask & 0x20)
        mask |= 0x1 | 0x2 | 0x4;
    return static_cast<uint8_t>(mask & 0x7);
}

std::string DeviceOf(const std::string& name) {
    char target[1024] = {};
    if (Volumes().QueryDosDeviceA(name.c_str(), target, sizeof(target)) == 0)
        return std::string();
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

std::vector<BlockingProcess> SearchProcessesForDevices(const std::vector<std::wstring>& devicePaths) {
    IHandleTable& table = Table();
    if (const char* missing = table.MissingFunction())
        ThrowMissing(missing);
    std::vector<BlockingProcess> result;
    std::vector<SystemHandleEntry> entries;
    if (table.QuerySystemHandles(entries) < 0)
        return result;

    const uint64_t self = table.CurrentProcessId();
    const uint64_t none = static_cast<uint64_t>(-1);
    uint64_t previous = none;
    uint64_t refused = none;
    HANDLE process = nullptr;
    bool openTried = false;  // the process of the current run was asked for once
    HANDLE duplicate = nullptr;
    ULONG nameBufferSize = 512;
    int growths = 0;
    BlockingProcess pending{};
    bool matched = false;
    for (size_t i = 0; i <= entries.size(); ++i) {
        if (duplicate != nullptr) {
            table.CloseDuplicate(duplicate);
            duplicate = nullptr;
        }
        const bool past = i == entries.size();
        const uint64_t current = past ? none : entries[i].processId;
        const bool changed = current != previous;
        if (changed) {
            if (matched) {
                pending.ProcessId = previous;
                result.push_back(pending);
            }
            pending = BlockingProcess{};
            matched = false;
            if (process != nullptr) {
                table.CloseProcess(process);
                process = nullptr;
            }
            openTried = false;
        }
        previous = current;
        if (past)
            break;
        const SystemHandleEntry& e = entries[i];
        if (e.processId == refused || (e.grantedAccess & (0x1 | 0x2 | 0x20)) == 0)
            continue;
        if (process == nullptr) {
            // A process is opened once, at its first entry that passes the
            // access filter (so a first handle without rights does not hide
            // the rest); when that fails its other entries are skipped.
            if (e.processId == self || openTried)
                continue;
            openTried = true;
            HANDLE opened = nullptr;
            LONG status = table.OpenProcessById(e.processId, kProcessAccess, &opened);
            if (status < 0 || opened == nullptr) {
                if (status == kStatusAccessDenied)
                    refused = e.processId;
                continue;
            }
            process = opened;
        }
        if (e.processId == self)
            continue;
        if (table.DuplicateHandle(process, e.handle, &duplicate) < 0 || duplicate == nullptr) {
            duplicate = nullptr;
            continue;
        }
        if (table.GetFileType(duplicate) != FILE_TYPE_DISK)
            continue;
        std::wstring name;
        LONG status;
        for (;;) {
            ULONG needed = 0;
            status = table.QueryObjectName(duplicate, nameBufferSize, &needed, &name);
            if (status != kStatusBufferOverflow && status != kStatusInfoLengthMismatch &&
                status != kStatusBufferTooSmall)
                break;
            if (growths >= kMaxNameGrowth)
                break;
            ++growths;
            nameBufferSize = needed;
        }
        if (status < 0 || name.empty())
            continue;
        bool hit = false;
        for (const std::wstring& target : devicePaths) {
            if (name.size() >= target.size() && name.compare(0, target.size(), target) == 0) {
                hit = true;
                break;
            }
        }
        if (!hit)
            continue;
        pending.Access = AccessBits(pending.Access | e.grantedAccess);
        matched = true;
        std::wstring processName;
        bool named = false;
        if (!table.HasProcessInformationQuery())
            ThrowMissing("NtQueryInformationProcess");
        for (int way = 0; way < 4 && !named; ++way)
            named = table.ProcessName(process, way, &processName);
        if (named) {
            CopyName(diskbase::WideToUtf8(processName), pending.Name);
        } else {
            snprintf(pending.Name, sizeof(pending.Name), "Unknown_Process_%llu",
                     static_cast<unsigned long long>(e.processId));
        }
    }
    return result;
}

std::vector<BlockingProcess> SearchProcessesByPath(std::string path) {
    if (path.size() >= 2 && path[1] == ':') {
        std::string device = DeviceOf(std::string(1, path[0]) + ":");
        if (!device.empty())
            path = device + "\\" + (path.size() > 3 ? path.substr(3) : std::string());
    }
    return SearchProcessesForDevices({Utf8ToWide(path)});
}

std::vector<BlockingProcess> SearchProcessesByDrive(DWORD driveIndex) {
    std::vector<std::wstring> paths;
    std::string physical = GetPhysicalDrivePath(driveIndex);
    if (physical.size() > 4) {
        std::string device = DeviceOf(physical.substr(4));
        if (!device.empty())
            paths.push_back(Utf8ToWide(device));
    }
    char letters[27] = {};
    if (FindDriveLetters(driveIndex, letters, nullptr)) {
        for (const char* l = letters; *l != '\0' && paths.size() < kMaxDevicePaths; ++l) {
            std::string device = DeviceOf(std::string(1, *l) + ":");
            if (!device.empty())
                paths.push_back(Utf8ToWide(device));
        }
    }
    return SearchProcessesForDevices(paths);
}

}  // namespace disk
