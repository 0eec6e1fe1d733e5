/*
 * Routes device I/O and waiting through two replaceable objects, so that tests can swap in a disk
 * image or a simulated clock without changing the callers. Two atomic pointers hold the
 * replacements, and null stands for the Win32 object. Devices() and Clock() read the pointer anew
 * on each call, fall back to the Win32 singleton and hand out a reference. Nothing here owns or
 * deletes an installed object, so it must outlive every caller that still holds such a reference.
 */
#include "diskbase/DiskIo.h"

#include <atomic>

namespace diskbase {
namespace {

// Installed once by a test program or the demo build before any worker runs;
// read by every call afterwards.
std::atomic<IDeviceIo*> g_devices{nullptr};
std::atomic<IDiskClock*> g_clock{nullptr};

// Stateless, so one instance serves all threads. The :: before each call matters: a plain
// CloseHandle(h) in here would find the member and recurse without end.
class Win32Devices final : public IDeviceIo {
public:
    HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition, DWORD flags) override {
        // Null security attributes give a handle that child processes do not inherit.
        return ::CreateFileA(path, access, share, nullptr, disposition, flags, nullptr);
    }
    HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                       DWORD flags) override {
        return ::CreateFileW(path, access, share, nullptr, disposition, flags, nullptr);
    }
    BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read) override {
        // The null OVERLAPPED makes the transfer synchronous at the handle's own file pointer,
        // which it then advances. Threads sharing one handle therefore share that position too.
        return ::ReadFile(h, buffer, size, read, nullptr);
    }
    BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written) override {
        return ::WriteFile(h, buffer, size, written, nullptr);
    }
    BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                          DWORD method) override {
        return ::SetFilePointerEx(h, distance, newPosition, method);
    }
    BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) override {
        return ::DeviceIoControl(h, code, in, inSize, out, outSize, returned, nullptr);
    }
    BOOL FlushFileBuffers(HANDLE h) override { return ::FlushFileBuffers(h); }
    BOOL CloseHandle(HANDLE h) override { return ::CloseHandle(h); }
    LONG QueryFsDeviceInformation(HANDLE h, DWORD* deviceType, DWORD* characteristics) override {
        using QueryFn = LONG(WINAPI*)(HANDLE, void*, void*, ULONG, int);
        // ntdll is in every process; looked up once, every thread finds the same address.
        static QueryFn query = [] {
            HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
            return ntdll ? reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
                               ::GetProcAddress(ntdll, "NtQueryVolumeInformationFile")))
                         : nullptr;
        }();
        // Without the export the two outputs stay untouched, just as on a failed query, so callers
        // have to test the status before reading them.
        if (query == nullptr)
            return static_cast<LONG>(0xC0000002);  // STATUS_NOT_IMPLEMENTED
        // Same layout as the native IO_STATUS_BLOCK: a pointer-sized status followed by a
        // pointer-sized count. ntdll writes into it, so it has to be passed although its content
        // is not used afterwards.
        struct {
            void* status;
            ULONG_PTR information;
        } ioStatus{};
        struct {
            DWORD deviceType;
            DWORD characteristics;
        } info{};
        constexpr int kFileFsDeviceInformation = 4;
        LONG status = query(h, &ioStatus, &info, sizeof(info), kFileFsDeviceInformation);
        if (status == 0) {
            *deviceType = info.deviceType;
            *characteristics = info.characteristics;
        }
        return status;
    }
};

class Win32Clock final : public IDiskClock {
public:
    ULONGLONG TickCount64() override { return ::GetTickCount64(); }
    void Sleep(DWORD milliseconds) override { ::Sleep(milliseconds); }
};

}  // namespace

// A function-local static is built on first use, so this also works when called during the
// start-up of other static objects.
IDeviceIo& Win32DeviceIo() {
    static Win32Devices devices;
    return devices;
}

IDiskClock& Win32DiskClock() {
    static Win32Clock clock;
    return clock;
}

IDeviceIo& Devices() {
    IDeviceIo* d = g_devices.load();
    return d != nullptr ? *d : Win32DeviceIo();
}

IDiskClock& Clock() {
    IDiskClock* c = g_clock.load();
    return c != nullptr ? *c : Win32DiskClock();
}

// The result is never null: with nothing installed before, it is the Win32 object. Passing it back
// later restores the earlier state, since installing the Win32 object explicitly acts the same as
// installing null.
IDeviceIo* InstallDeviceIo(IDeviceIo* devices) {
    IDeviceIo* previous = g_devices.exchange(devices);
    return previous != nullptr ? previous : &Win32DeviceIo();
}

IDiskClock* InstallDiskClock(IDiskClock* clock) {
    IDiskClock* previous = g_clock.exchange(clock);
    return previous != nullptr ? previous : &Win32DiskClock();
}

bool SeekTo(HANDLE h, uint64_t position) {
    LARGE_INTEGER where;
    where.QuadPart = static_cast<LONGLONG>(position);
    return Devices().SetFilePointerEx(h, where, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace diskbase
