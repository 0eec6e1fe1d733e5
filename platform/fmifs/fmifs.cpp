// FormatEx for the disk-image machine. The image world installs a resolver
// that names the image file and byte range behind a volume path; FormatEx
// writes the file system there and reports through the callback with the
// commands of the Windows engine: PROGRESS (0, DWORD percent), DONE (11,
// BOOLEAN success) and the error commands. NTFS and the other file systems
// are not made here: they are answered as incompatible.
#include <mutex>
#include <string>

#include "Share/WinApi.h"
#include "platform/fmifs/FatWriter.h"

namespace {

using Callback = BOOLEAN(__stdcall*)(int command, DWORD action, void* data);
using Resolver = BOOL(__stdcall*)(const wchar_t* volume, wchar_t* image, DWORD imageChars, ULONGLONG* offset,
                                  ULONGLONG* length, DWORD* sectorSize);

enum Command : int {
    kProgress = 0,
    kDone = 11,
    kIncompatibleFileSystem = 3,
    kAccessDenied = 6,
    kBadLabel = 12,
    kClusterSizeTooSmall = 16,
    kVolumeTooSmall = 18,
    kVolumeTooBig = 19,
    kDeviceNotReady = 24,
};

std::mutex g_lock;
Resolver g_resolver = nullptr;

void Done(Callback callback, bool ok) {
    BOOLEAN success = ok ? TRUE : FALSE;
    callback(kDone, 0, &success);
}

struct Caller {
    Callback callback;
};

bool Progress(void* context, DWORD percent) {
    return static_cast<Caller*>(context)->callback(kProgress, 0, &percent) != FALSE;
}

uint32_t NewVolumeId() {
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    const uint32_t hi = static_cast<uint32_t>((t.wHour << 8) + t.wMinute) + t.wYear;
    const uint32_t lo =
        static_cast<uint32_t>(((t.wMonth << 8) + t.wDay) + ((t.wSecond << 8) + t.wMilliseconds / 10));
    return (hi << 16) | (lo & 0xFFFF);
}

}  // namespace

// The image world's resolver; null removes it.
extern "C" void __stdcall ImageWorldSetResolver(Resolver resolver) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_resolver = resolver;
}

extern "C" void __stdcall FormatEx(wchar_t* driveRoot, int /*mediaType*/, wchar_t* format, wchar_t* label,
                                   BOOL /*quick*/, ULONG clusterSize, Callback callback) {
    if (callback == nullptr)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    if (format == nullptr || ::lstrcmpiW(format, L"FAT32") != 0) {
        callback(kIncompatibleFileSystem, 0, nullptr);
        return;
    }
    wchar_t image[MAX_PATH + 1] = {};
    ULONGLONG offset = 0, length = 0;
    DWORD sectorSize = 0;
    if (driveRoot == nullptr || g_resolver == nullptr ||
        !g_resolver(driveRoot, image, MAX_PATH, &offset, &length, &sectorSize)) {
        callback(kDeviceNotReady, 0, nullptr);
        return;
    }
    char oem[16] = {};
    if (label != nullptr && *label != L'\0') {
        // Upper case before the conversion: the trail byte of a double-byte
        // character may look like a lower-case letter.
        std::wstring upper(label);
        ::CharUpperBuffW(upper.data(), static_cast<DWORD>(upper.size()));
        BOOL lossy = FALSE;
        const int n = ::WideCharToMultiByte(CP_OEMCP, WC_NO_BEST_FIT_CHARS, upper.c_str(), -1, oem,
                                            sizeof(oem), nullptr, &lossy);
        if (n == 0 || n - 1 > 11 || lossy) {
            callback(kBadLabel, 0, nullptr);
            return;
        }
    }
    HANDLE file = ::CreateFileW(image, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        callback(kAccessDenied, 0, nullptr);
        return;
    }
    fmifs::FatVolume volume;
    volume.file = file;
    volume.offset = offset;
    volume.length = length;
    volume.sectorSize = sectorSize;
    volume.clusterSize = clusterSize;
    volume.label = oem;
    volume.volumeId = NewVolumeId();
    Caller caller{callback};
    const fmifs::FatResult result = fmifs::WriteFat32(volume, &Progress, &caller);
    ::CloseHandle(file);
    switch (result) {
        case fmifs::FatResult::Ok:
            Done(callback, true);
            break;
        case fmifs::FatResult::TooSmall:
            callback(kVolumeTooSmall, 0, nullptr);
            break;
        case fmifs::FatResult::TooBig:
            callback(kVolumeTooBig, 0, nullptr);
            break;
        case fmifs::FatResult::BadClusterSize:
            callback(kClusterSizeTooSmall, 0, nullptr);
            break;
        case fmifs::FatResult::IoError:
            Done(callback, false);
            break;
    }
}
