// FormatEx for the disk-image machine. The image world installs a resolver
// that names the image file and byte range behind a volume path; FormatEx
// writes the file system there and reports through the callback with the
// commands of the Windows engine: PROGRESS (0, DWORD percent), DONE (11,
// BOOLEAN success) and the error commands. FAT32 is written here; NTFS and
// FAT (12 or 16 bits by the cluster count) are made on the host by the host
// bridge (testworld/hostbridge) when VELMORA_HOSTBRIDGE names its port on
// 127.0.0.1, and answered as incompatible without one. With the
// environment variable VELMORA_FMIFS_SILENT set, FormatEx returns at once
// without calling back (an engine that reports nothing).
#include <mutex>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "testworld/fmifs/FatWriter.h"
#include "testworld/hostbridge/BridgeClient.h"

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

std::string Utf8(const wchar_t* text) {
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 1 ? n - 1 : 0, '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

// NTFS (mkntfs) or FAT12/16 (mkfs.fat) made by the host bridge over the
// volume's byte range; without a bridge the file system is not offered.
void FormatOnHost(bool ntfs, const wchar_t* image, ULONGLONG offset, ULONGLONG length, DWORD sectorSize,
                  ULONG clusterSize, const wchar_t* label, Callback callback) {
    const unsigned short port = hostbridge::Port();
    if (port == 0) {
        callback(kIncompatibleFileSystem, 0, nullptr);
        return;
    }
    const std::string host = hostbridge::HostPath(image);
    const std::string name = label != nullptr ? Utf8(label) : std::string();
    if (!hostbridge::IsField(name) || (label != nullptr && wcslen(label) > 32)) {
        callback(kBadLabel, 0, nullptr);
        return;
    }
    if (host.empty() || !hostbridge::IsField(host)) {
        callback(kAccessDenied, 0, nullptr);
        return;
    }
    DWORD percent = 0;
    if (!callback(kProgress, 0, &percent))
        return;
    std::vector<std::string> request = {ntfs ? "NTFS" : "FAT",      host,
                                        std::to_string(offset),     std::to_string(length),
                                        std::to_string(sectorSize), std::to_string(clusterSize)};
    // FAT labels are kept in the DOS code page, as Windows' own format does.
    if (!ntfs)
        request.push_back(std::to_string(::GetOEMCP()));
    request.push_back(name);
    const std::string answer = hostbridge::Ask(port, request);
    if (answer == "ERR too big") {
        callback(kVolumeTooBig, 0, nullptr);
        return;
    }
    if (answer == "ERR too small") {
        callback(kVolumeTooSmall, 0, nullptr);
        return;
    }
    if (answer == "ERR bad label") {
        callback(kBadLabel, 0, nullptr);
        return;
    }
    const bool ok = answer == "OK";
    if (ok) {
        percent = 100;
        callback(kProgress, 0, &percent);
    }
    Done(callback, ok);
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
    // A test fault: an engine that returns without a single report.
    if (::GetEnvironmentVariableW(L"VELMORA_FMIFS_SILENT", nullptr, 0) != 0)
        return;
    std::lock_guard<std::mutex> hold(g_lock);
    const bool ntfs = format != nullptr && ::lstrcmpiW(format, L"NTFS") == 0;
    const bool fat = format != nullptr && ::lstrcmpiW(format, L"FAT") == 0;
    if (format == nullptr || (!ntfs && !fat && ::lstrcmpiW(format, L"FAT32") != 0)) {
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
    if (ntfs || fat) {
        FormatOnHost(ntfs, image, offset, length, sectorSize, clusterSize, label, callback);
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
