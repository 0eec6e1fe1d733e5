// Times the file digests over one file and prints one line per digest:
//   <name> <bytes> <seconds> <MB/s> <hex digest>
// Usage: md5_bench.exe <file>
#include <cstdio>
#include <string>

#include "Share/MD5.h"
#include "Share/WinApi.h"

namespace {

double Now() {
    LARGE_INTEGER frequency, counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

long long FileSize(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void Report(const char* name, long long bytes, double seconds, const std::string& hex) {
    std::printf("%s %lld %.3f %.1f %s\n", name, bytes, seconds, bytes / seconds / 1e6, hex.c_str());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: md5_bench <file>\n");
        return 2;
    }
    const wchar_t* path = argv[1];
    const long long bytes = FileSize(path);
    if (bytes < 0) {
        std::fprintf(stderr, "cannot read the file\n");
        return 1;
    }

    unsigned char digest[16] = {};
    const double start = Now();
    MD5File(path, digest);
    const double seconds = Now() - start;
    char hex[260];
    MD5DigestToHex(digest, hex, sizeof(hex), 1);
    Report("MD5File", bytes, seconds, hex);
    return 0;
}
