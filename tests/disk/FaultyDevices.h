#pragma once
// Device I/O that passes everything to the installed devices (the image
// world's) and fails what a test asks for. Installed for its lifetime.
#include <map>
#include <optional>

#include "disk/DiskPlatform.h"

#include <winioctl.h>

namespace disktest {

class FaultyDevices : public disk::IDeviceIo {
public:
    FaultyDevices() : inner_(&disk::Devices()) {
        previous_ = disk::InstallDiskPlatform(disk::DiskPlatform{this});
    }
    ~FaultyDevices() override { disk::InstallDiskPlatform(previous_); }
    FaultyDevices(const FaultyDevices&) = delete;
    FaultyDevices& operator=(const FaultyDevices&) = delete;

    bool failSeekToStart = false;        // a FILE_BEGIN seek to 0 fails with ERROR_SEEK
    std::optional<uint64_t> failSeekTo;  // a FILE_BEGIN seek to this position fails with ERROR_SEEK
    bool failReads = false;              // every read fails with ERROR_READ_FAULT
    std::map<DWORD, DWORD> refused;      // I/O control code -> the error it fails with
    bool dropLayout = false;             // IOCTL_DISK_SET_DRIVE_LAYOUT_EX succeeds without writing
    int seeks = 0;

    HANDLE CreateFileA(const char* p, DWORD a, DWORD s, DWORD d, DWORD f) override {
        return inner_->CreateFileA(p, a, s, d, f);
    }
    HANDLE CreateFileW(const wchar_t* p, DWORD a, DWORD s, DWORD d, DWORD f) override {
        return inner_->CreateFileW(p, a, s, d, f);
    }
    BOOL ReadFile(HANDLE h, void* b, DWORD n, DWORD* r) override {
        if (failReads) {
            if (r != nullptr)
                *r = 0;
            ::SetLastError(ERROR_READ_FAULT);
            return FALSE;
        }
        return inner_->ReadFile(h, b, n, r);
    }
    BOOL WriteFile(HANDLE h, const void* b, DWORD n, DWORD* w) override {
        return inner_->WriteFile(h, b, n, w);
    }
    BOOL SetFilePointerEx(HANDLE h, LARGE_INTEGER d, LARGE_INTEGER* n, DWORD m) override {
        ++seeks;
        const bool toStart = failSeekToStart && d.QuadPart == 0;
        const bool toPosition = failSeekTo && static_cast<uint64_t>(d.QuadPart) == *failSeekTo;
        if (m == FILE_BEGIN && (toStart || toPosition)) {
            ::SetLastError(ERROR_SEEK);
            return FALSE;
        }
        return inner_->SetFilePointerEx(h, d, n, m);
    }
    BOOL DeviceIoControl(HANDLE h, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                         DWORD* returned) override {
        auto refusal = refused.find(code);
        if (refusal != refused.end()) {
            ::SetLastError(refusal->second);
            return FALSE;
        }
        if (dropLayout && code == IOCTL_DISK_SET_DRIVE_LAYOUT_EX)
            return TRUE;
        return inner_->DeviceIoControl(h, code, in, inSize, out, outSize, returned);
    }
    BOOL FlushFileBuffers(HANDLE h) override { return inner_->FlushFileBuffers(h); }
    BOOL CloseHandle(HANDLE h) override { return inner_->CloseHandle(h); }
    LONG QueryFsDeviceInformation(HANDLE h, DWORD* t, DWORD* c) override {
        return inner_->QueryFsDeviceInformation(h, t, c);
    }

private:
    disk::IDeviceIo* inner_;
    disk::DiskPlatform previous_;
};

}  // namespace disktest
