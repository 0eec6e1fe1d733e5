/*
 * Turns drive indexes and partition offsets into device paths and opens them, waiting out other
 * programs that hold the device and locking the volume on request. The open routines for drives
 * and partitions only find a name; OpenDeviceHandle does the waiting and locking for all of them,
 * and its caller owns the handle. Device calls, name queries and waiting go through Devices(),
 * Volumes() and Clock(), while threads, modules and device properties use Windows directly.
 * Several routines save the last error and put it back, since callers read the reason for a
 * failure there.
 */
#include "disk/DriveAccess.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/SystemLibrary.h"
#include "disk/DiskPlatform.h"
#include "disk/VolumeNames.h"

#include <winioctl.h>

namespace disk {
namespace {

// There is no pause after the last try, so 149 pauses of 100 ms make about 14.9 s of waiting,
// besides the time the opens take.
constexpr int kOpenAttempts = 150;
constexpr DWORD kOpenRetryDelayMs = 100;
constexpr int kExclusiveAttempts = 52;  // after this many failures write sharing is allowed
// Counted from the moment the device is open, so a locked open can wait about 30 s in all.
constexpr ULONGLONG kLockTimeoutMs = 15000;

// Owns a UTF-16 copy made by Utf8ToWideAlloc.
struct WideCopy {
    // p is null when the conversion fails, and users test for that before they rely on it.
    explicit WideCopy(const char* text) : p(Utf8ToWideAlloc(text)) {}
    ~WideCopy() { free(p); }
    // A second owner of the same pointer would free it twice.
    WideCopy(const WideCopy&) = delete;
    WideCopy& operator=(const WideCopy&) = delete;
    wchar_t* p;
};

// Converts a wide result back into the caller's UTF-8 buffer of size bytes.
bool WideToUtf8Into(const wchar_t* wide, char* out, DWORD size) {
    if (out == nullptr || size == 0)
        return true;
    const std::string text = WideToUtf8(wide);
    // The terminator needs a byte too, so a text of 10 bytes needs a size of at least 11. A text
    // that does not fit is not cut, which could split a character; the caller gets an empty string
    // and an error.
    if (text.size() >= size) {
        out[0] = '\0';
        ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return false;
    }
    memcpy(out, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

HMODULE LoadSystemLibrary(const char* name) {
    if (name == nullptr || *name == '\0')
        return nullptr;
    WideCopy wide(name);
    // Passing null on would be wrong rather than harmless: GetModuleHandleW(null) returns the
    // program's own module.
    if (wide.p == nullptr)
        return nullptr;
    // This does not raise the module's reference count, so a caller must not free the result: it
    // cannot tell a module found here from one loaded below.
    HMODULE module = ::GetModuleHandleW(wide.p);
    if (module != nullptr)
        return module;
    // From the system folder only (by its full path where Windows 7 refuses
    // the search flag), never from the program's or the current folder.
    module = system_library::LoadFromSystemFolder(wide.p);
    if (module == nullptr)
        DiskLog("Unable to load '%S.dll': %s", wide.p, GetLastErrorText());
    return module;
}

std::string GetPhysicalDrivePath(DWORD driveIndex) {
    if (!IsValidDriveIndex(driveIndex))
        return {};
    char path[64];
    // The index minus 0x80 is the Windows disk number: 0x82 gives \\.\PhysicalDrive2.
    snprintf(path, sizeof(path), "\\\\.\\PhysicalDrive%lu",
             static_cast<unsigned long>(driveIndex - kFirstDriveIndex));
    return path;
}

HANDLE OpenDeviceHandle(const char* path, bool lock, bool writeAccess, bool writeShare) {
    if (path == nullptr || strlen(path) < 5 || path[0] != '\\' || path[1] != '\\' || path[3] != '\\')
        return INVALID_HANDLE_VALUE;

    // The volume device behind the path, for the notices only.
    std::string devicePath = "???";
    static const char kGlobalRoot[] = "\\\\?\\GLOBALROOT";
    // 14 is the length of the prefix without its terminator. What follows is already a device
    // path, so no query is needed.
    if (strncmp(path, kGlobalRoot, 14) == 0) {
        devicePath = path + 14;
    } else {
        char target[260] = {};
        if (Volumes().QueryDosDeviceA(path + 4, target, sizeof(target)) != 0)
            devicePath = target;
    }

    IDeviceIo& io = Devices();
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 1; attempt <= kOpenAttempts; ++attempt) {
        DWORD access = GENERIC_READ | (writeAccess ? GENERIC_WRITE : 0);
        // Built anew on each try, because writeShare can change during the loop.
        DWORD share = FILE_SHARE_READ | (writeShare ? FILE_SHARE_WRITE : 0);
        h = io.CreateFileA(path, access, share, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
        if (h != INVALID_HANDLE_VALUE)
            break;
        // Kept because logging and sleeping may change the last error. It is put back at the end
        // of the pass, so the message after the loop names the reason the open failed.
        DWORD error = ::GetLastError();
        // Only these two can pass when another program lets go of the device; for others, such as
        // a missing device, waiting is pointless.
        if (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED)
            break;
        if (attempt == 1) {
            DiskLog("Notice: Volume Device Path is %s", devicePath.c_str());
            DiskLog("Waiting for access on %s...", path);
        }
        // The 52nd failure sets this, so the 53rd try, some 5.2 s in, is the first that lets
        // others write. A caller that asked for exclusive access can therefore get a shared
        // handle, and only the log tells.
        if (!writeShare && attempt >= kExclusiveAttempts) {
            DiskLog("Warning: Could not obtain exclusive rights. Retrying with write sharing enabled...");
            writeShare = true;
        }
        if (attempt < kOpenAttempts)
            Clock().Sleep(kOpenRetryDelayMs);
        ::SetLastError(error);
    }
    if (h == INVALID_HANDLE_VALUE) {
        DiskLog("Could not open %s: %s", path, GetLastErrorText());
        return INVALID_HANDLE_VALUE;
    }
    if (writeAccess)
        DiskLog("Opened %s for %s write access", path, writeShare ? "shared" : "exclusive");

    if (lock) {
        DWORD returned = 0;
        // Without this the file system refuses access past the end of the volume as it knows it. A
        // failure is not fatal, and the lock is tried all the same.
        if (io.DeviceIoControl(h, FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned))
            DiskLog("I/O boundary checks disabled");
        ULONGLONG end = Clock().TickCount64() + kLockTimeoutMs;
        bool locked = false;
        for (;;) {
            if (io.DeviceIoControl(h, FSCTL_LOCK_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
                locked = true;
                break;
            }
            // Checked after a failed try, so at least one attempt is made and the last error is
            // still that of the lock.
            if (Clock().TickCount64() >= end)
                break;
            DWORD error = ::GetLastError();
            Clock().Sleep(kOpenRetryDelayMs);
            ::SetLastError(error);
        }
        if (!locked) {
            DiskLog("Could not lock access to %s: %s", path, GetLastErrorText());
            // The caller gets no handle to close, so it has to be closed here.
            io.CloseHandle(h);
            return INVALID_HANDLE_VALUE;
        }
    }
    return h;
}

HANDLE GetPhysicalHandle(DWORD driveIndex, bool lock, bool writeAccess, bool writeShare) {
    std::string path = GetPhysicalDrivePath(driveIndex);
    return OpenDeviceHandle(path.c_str(), lock, writeAccess, writeShare);
}

HANDLE GetLogicalHandle(DWORD driveIndex, uint64_t partitionOffset, bool lock, bool writeAccess,
                        bool writeShare) {
    std::string name = GetLogicalName(driveIndex, partitionOffset, false);
    if (name.empty()) {
        DiskLog("No logical drive found (unpartitioned?)");
        // Null stands for "no name", while a name that cannot be opened gives
        // INVALID_HANDLE_VALUE. Callers must test for both.
        return nullptr;
    }
    return OpenDeviceHandle(name.c_str(), lock, writeAccess, writeShare);
}

HANDLE GetPartitionDeviceHandle(DWORD driveIndex, uint64_t partitionOffset, bool lock, bool writeAccess,
                                bool writeShare) {
    std::string name = GetPartitionDevicePath(driveIndex, partitionOffset, false);
    if (name.empty()) {
        DiskLog("No logical drive found");
        return nullptr;
    }
    return OpenDeviceHandle(name.c_str(), lock, writeAccess, writeShare);
}

// Takes no lock of its own and leaves the handle open. A caller that wants the volume to itself
// opens it with lock set first.
bool DismountVolume(HANDLE volume) {
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(volume, FSCTL_DISMOUNT_VOLUME, nullptr, 0, nullptr, 0, &returned)) {
        DiskLog("Could not unmount drive: %s", GetLastErrorText());
        return false;
    }
    return true;
}

// Each try seeks again and writes the whole buffer, because a failed or short write leaves the
// file position uncertain. If 512 of 4096 bytes get written, the try counts as failed and the next
// one starts at offset with all 4096. On raw disks and volumes Windows expects offset and size in
// whole sectors; nothing is rounded here.
bool WriteFileAtOffset(HANDLE h, uint64_t offset, const void* buffer, DWORD size, DWORD* written,
                       DWORD attempts) {
    IDeviceIo& io = Devices();
    return diskbase::RetryWrite(attempts, false, [&](DWORD) {
        if (!diskbase::SeekTo(h, offset)) {
            DiskLog("WriteFileAtOffset SetFilePointerEx offset %llu: %s",
                    static_cast<unsigned long long>(offset), GetLastErrorText());
            return diskbase::WriteTry::Failed;
        }
        DWORD done = 0;
        BOOL ok = io.WriteFile(h, buffer, size, &done);
        // Holds the count of the latest try that reached the write; a failed seek leaves it alone.
        if (written != nullptr)
            *written = done;
        if (!ok) {
            DiskLog("WriteFileAtOffset offset %llu: %s", static_cast<unsigned long long>(offset),
                    GetLastErrorText());
            return diskbase::WriteTry::Failed;
        }
        if (done == size)
            return diskbase::WriteTry::Done;
        DiskLog("WriteFileAtOffset: wrote %lu, requested %lu", static_cast<unsigned long>(done),
                static_cast<unsigned long>(size));
        return diskbase::WriteTry::Failed;
    });
}

bool WriteZeroesAt(HANDLE h, uint64_t offset, DWORD count) {
    // calloc may return null for a size of 0, which would look like a lack of memory, so one byte
    // is asked for instead. The write still uses count.
    void* zeroes = calloc(count == 0 ? 1 : count, 1);
    if (zeroes == nullptr)
        return false;
    bool ok = false;
    if (diskbase::SeekTo(h, offset))
        ok = WriteFileWithRetry(h, zeroes, count, nullptr, 4);
    free(zeroes);
    return ok;
}

namespace {

// Shared by the caller and the opening thread without a lock: the inputs are set before the thread
// starts, and the results are settled only once it has ended.
struct TimeoutOpenRequest {
    const wchar_t* path;
    DWORD access;
    DWORD share;
    DWORD disposition;
    DWORD flags;
    HANDLE handle = INVALID_HANDLE_VALUE;
    DWORD error = ERROR_IO_PENDING;
};

DWORD WINAPI TimeoutOpenThread(void* param) {
    auto* request = static_cast<TimeoutOpenRequest*>(param);
    request->handle = Devices().CreateFileW(request->path, request->access, request->share,
                                            request->disposition, request->flags);
    // The last error belongs to the thread that made the call, so it must be copied here to reach
    // the caller.
    request->error = request->handle == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    return 0;
}

}  // namespace

HANDLE OpenFileWithTimeout(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/,
                           DWORD disposition, DWORD flags, HANDLE /*templateFile*/, DWORD timeoutMs) {
    WideCopy wide(path);
    TimeoutOpenRequest request{wide.p, access, share, disposition, flags};
    if (wide.p == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    handles::UniqueHandle thread(::CreateThread(nullptr, 0, TimeoutOpenThread, &request, 0, nullptr));
    if (!thread.valid()) {
        request.error = ::GetLastError();
    } else {
        // On a time-out the blocked open is cancelled, and the thread is then awaited without
        // limit, because request and the wide path live in this stack frame and the thread still
        // uses them. The call can therefore last longer than timeoutMs.
        if (::WaitForSingleObject(thread.get(), timeoutMs) == WAIT_TIMEOUT) {
            ::CancelSynchronousIo(thread.get());
            ::WaitForSingleObject(thread.get(), INFINITE);
            // A handle that arrived after all is of no use to the caller.
            if (request.handle != INVALID_HANDLE_VALUE)
                Devices().CloseHandle(request.handle);
            request.handle = INVALID_HANDLE_VALUE;
            // Replaces whatever the cancelled open reported, so the caller can tell a time-out
            // from an ordinary failure.
            request.error = WAIT_TIMEOUT;
        }
    }
    ::SetLastError(request.error);
    return request.handle;
}

uint64_t GetDiskSizeBytes(DWORD driveIndex) {
    // Read access with write sharing, so the query gets along with programs that are writing to
    // the drive. A drive held exclusively still costs the full wait of OpenDeviceHandle.
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return 0;
    // Larger than DISK_GEOMETRY_EX, because partition and detection data follow the fixed part.
    // The alignment suits the 64-bit size read from it.
    alignas(8) BYTE geometry[256] = {};
    DWORD returned = 0;
    if (!Devices().DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry,
                                   sizeof(geometry), &returned) ||
        returned == 0)
        return 0;
    return static_cast<uint64_t>(reinterpret_cast<DISK_GEOMETRY_EX*>(geometry)->DiskSize.QuadPart);
}

// False also covers a drive that cannot be opened, so it does not prove that the medium is
// missing.
bool HasMediaInDrive(DWORD driveIndex) {
    DeviceHandle h(GetPhysicalHandle(driveIndex, false, false, true));
    if (!h.valid())
        return false;
    alignas(8) BYTE geometry[128] = {};
    DWORD returned = 0;
    return Devices().DeviceIoControl(h.get(), IOCTL_DISK_GET_DRIVE_GEOMETRY_EX, nullptr, 0, geometry,
                                     sizeof(geometry), &returned) &&
           returned > 0;
}

HANDLE CreateFileUtf8(const char* path, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES /*security*/,
                      DWORD disposition, DWORD flags, HANDLE /*templateFile*/) {
    WideCopy wide(path);
    // No Windows call has failed yet at this point, so the last error is set by hand.
    if (wide.p == nullptr) {
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    return Devices().CreateFileW(wide.p, access, share, disposition, flags);
}

BOOL GetVolumeInformationUtf8(const char* root, char* label, DWORD labelSize, DWORD* serial,
                              DWORD* maxComponent, DWORD* flags, char* fsName, DWORD fsSize) {
    WideCopy wideRoot(root);
    // A null root is valid and stands for the root of the current directory. A failed conversion
    // must not pass for it, or the wrong volume would be described.
    if (root != nullptr && wideRoot.p == nullptr)
        return FALSE;
    // As many wide characters as the caller has bytes. Outputs that were not asked for get an
    // empty vector and go to Windows as null.
    std::vector<wchar_t> wideLabel(label != nullptr ? labelSize : 0);
    std::vector<wchar_t> wideFs(fsName != nullptr ? fsSize : 0);
    BOOL ok =
        Volumes().GetVolumeInformationW(wideRoot.p, label ? wideLabel.data() : nullptr, labelSize, serial,
                                        maxComponent, flags, fsName ? wideFs.data() : nullptr, fsSize);
    if (!ok)
        return FALSE;
    DWORD error = ::GetLastError();
    // UTF-8 can need more room than the wide text: seven characters "é" fit a labelSize of 8 as
    // wide text but take 14 bytes here. The call then returns FALSE although serial and the other
    // numbers are already filled in.
    if (label != nullptr && !WideToUtf8Into(wideLabel.data(), label, labelSize))
        return FALSE;
    if (fsName != nullptr && !WideToUtf8Into(wideFs.data(), fsName, fsSize))
        return FALSE;
    ::SetLastError(error);
    return TRUE;
}

// For text properties only: the data is converted as a string, so a number would come out garbled.
// required is handed to the wide call and so counts UTF-16 bytes.
BOOL SetupDiGetDeviceRegistryPropertyUtf8(HDEVINFO devices, PSP_DEVINFO_DATA device, DWORD property,
                                          DWORD* dataType, BYTE* buffer, DWORD size, DWORD* required) {
    // One character more than Windows is told about, so the text is terminated even if the data is
    // not: a size of 260 gives 261 characters, of which 520 bytes are offered.
    std::vector<wchar_t> wide(size + 1, L'\0');
    BOOL ok = ::SetupDiGetDeviceRegistryPropertyW(devices, device, property, dataType,
                                                  reinterpret_cast<BYTE*>(wide.data()),
                                                  size * sizeof(wchar_t), required);
    if (!ok)
        return FALSE;
    DWORD error = ::GetLastError();
    if (!WideToUtf8Into(wide.data(), reinterpret_cast<char*>(buffer), size))
        return FALSE;
    ::SetLastError(error);
    return TRUE;
}

}  // namespace disk
