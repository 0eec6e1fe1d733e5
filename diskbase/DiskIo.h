#pragma once
// The one way the boot-record library and the disk engine touch a device:
// every open, read, write, seek, I/O control and close of a disk, volume or
// hub goes through the installed IDeviceIo, and every wait of their retry
// loops through the installed IDiskClock. The Win32 implementations are
// installed by default; test programs and the demo build install the
// disk-image ones (testworld/diskimage), under which a volume handle counts
// its positions from the partition start, as on Windows.
#include <cstdint>

#include "Share/WinApi.h"

namespace diskbase {

// Device I/O on paths and handles: physical drives, volumes, hubs and files.
class IDeviceIo {
public:
    virtual ~IDeviceIo() = default;
    virtual HANDLE CreateFileA(const char* path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags) = 0;
    virtual HANDLE CreateFileW(const wchar_t* path, DWORD access, DWORD share, DWORD disposition,
                               DWORD flags) = 0;
    virtual BOOL ReadFile(HANDLE h, void* buffer, DWORD size, DWORD* read) = 0;
    virtual BOOL WriteFile(HANDLE h, const void* buffer, DWORD size, DWORD* written) = 0;
    virtual BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER distance, LARGE_INTEGER* newPosition,
                                  DWORD method) = 0;
    virtual BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                                 DWORD* returned) = 0;
    virtual BOOL FlushFileBuffers(HANDLE h) = 0;
    virtual BOOL CloseHandle(HANDLE h) = 0;
    // NtQueryVolumeInformationFile with FileFsDeviceInformation; an NTSTATUS.
    virtual LONG QueryFsDeviceInformation(HANDLE h, DWORD* deviceType, DWORD* characteristics) = 0;
};

// Time for the retry loops.
class IDiskClock {
public:
    virtual ~IDiskClock() = default;
    virtual ULONGLONG TickCount64() = 0;
    virtual void Sleep(DWORD milliseconds) = 0;
};

// The Win32 implementations (calls go to Windows unchanged).
IDeviceIo& Win32DeviceIo();
IDiskClock& Win32DiskClock();

// The installed implementations. Installing is meant for start-up (test
// programs, the demo build) before any worker uses them; null restores the
// Win32 one. Each returns the previous.
IDeviceIo& Devices();
IDiskClock& Clock();
IDeviceIo* InstallDeviceIo(IDeviceIo* devices);
IDiskClock* InstallDiskClock(IDiskClock* clock);

// Moves the handle's file pointer to an absolute position (through Devices()).
bool SeekTo(HANDLE h, uint64_t position);

// Closes a handle of the device layer when it goes out of scope.
class DeviceHandle {
public:
    DeviceHandle() = default;
    explicit DeviceHandle(HANDLE h) : h_(h) {}
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;
    DeviceHandle(DeviceHandle&& other) noexcept : h_(other.release()) {}
    DeviceHandle& operator=(DeviceHandle&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    ~DeviceHandle() { reset(); }
    HANDLE get() const { return h_; }
    bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE h = INVALID_HANDLE_VALUE) {
        if (valid())
            Devices().CloseHandle(h_);
        h_ = h;
    }
    HANDLE release() {
        HANDLE h = h_;
        h_ = INVALID_HANDLE_VALUE;
        return h;
    }

private:
    HANDLE h_ = INVALID_HANDLE_VALUE;
};

}  // namespace diskbase
