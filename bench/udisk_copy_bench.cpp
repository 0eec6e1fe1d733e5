// The system-image copy onto the USB disk's main partition, as the making
// task does it (CopyFileExW without buffering, with its progress routine),
// against plain read and write loops of 1 MiB and of 64 KiB blocks. Each
// copy goes into a folder of its own, on a freshly made file system, so that
// none writes into blocks that an earlier one allocated. Prints the rates in
// MiB/s and the ratios.
//
// Usage: udisk_copy_bench.exe <source file> <folder for CopyFileExW>
//                             <folder for the 1 MiB loop> <folder for the 64 KiB loop>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "UI/udisk/UDiskMakeTask.h"

namespace {

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

uint64_t SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool PlainCopy(const std::wstring& source, const std::wstring& target, size_t blockBytes) {
    HANDLE in = ::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HANDLE out = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
    std::vector<char> block(blockBytes);
    while (ok) {
        DWORD got = 0, put = 0;
        if (!::ReadFile(in, block.data(), static_cast<DWORD>(block.size()), &got, nullptr)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        ok = ::WriteFile(out, block.data(), got, &put, nullptr) && put == got;
    }
    if (in != INVALID_HANDLE_VALUE)
        ::CloseHandle(in);
    if (out != INVALID_HANDLE_VALUE)
        ok = ::CloseHandle(out) && ok;
    return ok;
}

// Seconds the plain loop took to copy the whole source into `folder`; -1 when it failed.
double TimePlainCopy(const std::wstring& source, uint64_t size, const std::wstring& folder,
                     size_t blockBytes) {
    const std::wstring target = folder + L"\\plain_copy.bin";
    const auto start = std::chrono::steady_clock::now();
    const bool ok = PlainCopy(source, target, blockBytes);
    const double seconds = Seconds(start);
    const bool whole = SizeOf(target) == size;
    ::DeleteFileW(target.c_str());
    return ok && whole ? seconds : -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: udisk_copy_bench.exe <source file> <folder for CopyFileExW> "
                     "<folder for the 1 MiB loop> <folder for the 64 KiB loop>\n");
        return 2;
    }
    const std::wstring source = argv[1];
    const uint64_t size = SizeOf(source);
    if (size == 0) {
        std::fprintf(stderr, "no source file\n");
        return 1;
    }
    const double mib = static_cast<double>(size) / 1048576.0;

    const std::wstring productTarget = std::wstring(argv[2]) + L"\\image_copy.bin";
    std::atomic<int32_t> percent{0};
    udisk_make::CopyProgressBlock block{&percent, std::make_shared<task_scheduler::Context>(nullptr)};
    const auto start = std::chrono::steady_clock::now();
    const bool productOk =
        ::CopyFileExW(source.c_str(), productTarget.c_str(), udisk_make::CopyProgressRoutine, &block, nullptr,
                      COPY_FILE_NO_BUFFERING);
    const double productSeconds = Seconds(start);
    if (!productOk || SizeOf(productTarget) != size) {
        std::fprintf(stderr, "CopyFileExW failed: %lu\n", ::GetLastError());
        return 1;
    }
    ::DeleteFileW(productTarget.c_str());

    const double bigSeconds = TimePlainCopy(source, size, argv[3], 1 << 20);
    const double smallSeconds = TimePlainCopy(source, size, argv[4], 64 << 10);
    if (bigSeconds < 0 || smallSeconds < 0) {
        std::fprintf(stderr, "a plain copy failed\n");
        return 1;
    }

    const double productRate = mib / productSeconds;
    const double bigRate = mib / bigSeconds;
    const double smallRate = mib / smallSeconds;
    std::printf("CopyFileExW (no buffering, progress %d%%): %.1f MiB/s\n", percent.load(), productRate);
    std::printf("1 MiB read/write loop:                    %.1f MiB/s\n", bigRate);
    std::printf("64 KiB read/write loop:                   %.1f MiB/s\n", smallRate);
    std::printf("ratio (CopyFileExW / 1 MiB loop):  %.2f\n", productRate / bigRate);
    std::printf("ratio (CopyFileExW / 64 KiB loop): %.2f\n", productRate / smallRate);
    return 0;
}
