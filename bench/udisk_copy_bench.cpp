// The system-image copy onto the USB disk's main partition, as the making
// task does it (CopyFileExW without buffering, with its progress routine),
// against a plain read and write loop of 1 MiB blocks to the same folder.
// Prints both rates in MiB/s and their ratio.
//
// Usage: udisk_copy_bench.exe <source file> <destination folder>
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

bool PlainCopy(const std::wstring& source, const std::wstring& target) {
    HANDLE in = ::CreateFileW(source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    HANDLE out = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    bool ok = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE;
    std::vector<char> block(1 << 20);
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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: udisk_copy_bench.exe <source file> <destination folder>\n");
        return 2;
    }
    const std::wstring source = argv[1];
    const std::wstring folder = argv[2];
    const uint64_t size = SizeOf(source);
    if (size == 0) {
        std::fprintf(stderr, "no source file\n");
        return 1;
    }
    const double mib = static_cast<double>(size) / 1048576.0;

    const std::wstring productTarget = folder + L"\\image_copy.bin";
    std::atomic<int32_t> percent{0};
    udisk_make::CopyProgressBlock block{&percent, std::make_shared<task_scheduler::Context>(nullptr)};
    auto start = std::chrono::steady_clock::now();
    const bool productOk =
        ::CopyFileExW(source.c_str(), productTarget.c_str(), udisk_make::CopyProgressRoutine, &block, nullptr,
                      COPY_FILE_NO_BUFFERING);
    const double productSeconds = Seconds(start);
    if (!productOk || SizeOf(productTarget) != size) {
        std::fprintf(stderr, "CopyFileExW failed: %lu\n", ::GetLastError());
        return 1;
    }
    ::DeleteFileW(productTarget.c_str());

    const std::wstring plainTarget = folder + L"\\plain_copy.bin";
    start = std::chrono::steady_clock::now();
    const bool plainOk = PlainCopy(source, plainTarget);
    const double plainSeconds = Seconds(start);
    if (!plainOk || SizeOf(plainTarget) != size) {
        std::fprintf(stderr, "the plain copy failed\n");
        return 1;
    }
    ::DeleteFileW(plainTarget.c_str());

    const double productRate = mib / productSeconds;
    const double plainRate = mib / plainSeconds;
    std::printf("CopyFileExW (no buffering, progress %d%%): %.1f MiB/s\n", percent.load(), productRate);
    std::printf("1 MiB read/write loop:                    %.1f MiB/s\n", plainRate);
    std::printf("ratio (CopyFileExW / loop): %.2f\n", productRate / plainRate);
    return 0;
}
