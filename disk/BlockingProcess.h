#pragma once
// Which processes hold a disk, its volumes or something below a path open:
// the system-wide handle table is walked, each handle with read, write or
// execute rights is duplicated, and those on disk files or devices whose
// object names begin with a searched device path are reported per process.
// Only one search may run at a time.
#include <cstdint>
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace disk {

constexpr uint8_t kBlockRead = 1;
constexpr uint8_t kBlockWrite = 2;
constexpr uint8_t kBlockExecute = 4;  // append data or execute

struct BlockingProcess {
    uint64_t ProcessId;
    uint8_t Access;  // kBlockRead | kBlockWrite | kBlockExecute
    char Name[260];  // UTF-8
};

// One entry of the system handle list.
struct SystemHandleEntry {
    uint64_t processId;
    uint64_t handle;
    uint32_t grantedAccess;
};

// The native calls the search makes (the Win32 one is installed by default).
class IHandleTable {
public:
    virtual ~IHandleTable() = default;
    // Name of the first of NtQueryObject, NtDuplicateObject, NtClose that is missing, or null.
    virtual const char* MissingFunction() = 0;
    // NTSTATUS; the whole list.
    virtual LONG QuerySystemHandles(std::vector<SystemHandleEntry>& entries) = 0;
    virtual uint64_t CurrentProcessId() = 0;
    // NTSTATUS; the own process gives the current-process pseudo handle.
    virtual LONG OpenProcessById(uint64_t processId, DWORD access, HANDLE* process) = 0;
    virtual void CloseProcess(HANDLE process) = 0;
    // NTSTATUS; a duplicate in this process with no access rights.
    virtual LONG DuplicateHandle(HANDLE process, uint64_t handle, HANDLE* duplicate) = 0;
    virtual void CloseDuplicate(HANDLE duplicate) = 0;
    virtual DWORD GetFileType(HANDLE duplicate) = 0;
    // NTSTATUS of the object-name query into a buffer of size bytes; on a
    // too-small buffer needed receives the size asked for.
    virtual LONG QueryObjectName(HANDLE duplicate, ULONG size, ULONG* needed, std::wstring* name) = 0;
    // False when NtQueryInformationProcess, which the command-line way needs, is missing.
    virtual bool HasProcessInformationQuery() = 0;
    // The process's name by one of four ways (0 command line, 1 main module
    // path, 2 full image path, 3 image file name in device form); false when
    // that way gives nothing.
    virtual bool ProcessName(HANDLE process, int way, std::wstring* name) = 0;
};

IHandleTable& Win32HandleTable();
// Replaces the table for the process (null restores the Win32 one); returns the previous.
IHandleTable* InstallHandleTable(IHandleTable* table);

// Throw std::runtime_error when the native functions cannot be found
// (NtQueryInformationProcess: when a matching process is to be named).
// The next two have no caller in the program: kept as a named interface.
std::vector<BlockingProcess> SearchProcessesByPath(std::string path);
std::vector<BlockingProcess> SearchProcessesByDrive(DWORD driveIndex);

// The rest of the search on the given device paths (UTF-16).
std::vector<BlockingProcess> SearchProcessesForDevices(const std::vector<std::wstring>& devicePaths);

}  // namespace disk
