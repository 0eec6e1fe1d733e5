// Times the file digests over one file and prints one line per digest:
//   <name> <bytes> <seconds> <MB/s> <hex digest>
// Usage: md5_bench.exe <file>
#include <cstdint>
#include <cstdio>
#include <string>

#include "Share/MD5.h"
#include "Share/WinApi.h"

// The unit Utility's digest with progress, once that unit is built in.
#if __has_include("Utility/DigestsAndEncodings.h")
#include "Utility/DigestsAndEncodings.h"
// Digests the same file through MD5File and, where its header is found, through
// Utility::MD5FileHex, and reports each with its own time. The file size is read once up front and
// serves both rates, and a file whose size can't be read ends the run before any timing. The
// result lines go to stdout, while errors and the count of progress calls go to stderr, so the two
// can be captured apart.
#define VELMORA_HAVE_MD5FILEHEX 1
#endif

namespace {

double Now() {
    LARGE_INTEGER frequency, counter;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    // The result is seconds from an arbitrary origin, so only the difference of two calls means
    // something.
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

long long FileSize(const wchar_t* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path, GetFileExInfoStandard, &data))
        return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

void Report(const char* name, long long bytes, double seconds, const std::string& hex) {
    // Dividing by 1e6 gives decimal megabytes: 50000000 bytes in 0.5 s print as 100.0.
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

#ifdef VELMORA_HAVE_MD5FILEHEX
    std::string text;
    unsigned long long calls = 0;
    const double startHex = Now();
    const bool ok = Utility::MD5FileHex(path, text, [&](uint64_t, uint64_t) {
        ++calls;
        return true;
    });
    const double secondsHex = Now() - startHex;
    if (!ok) {
        std::fprintf(stderr, "MD5FileHex failed\n");
        return 1;
    }
    // Folds A-F to a-f so that the printed digest is lower case whichever case MD5FileHex returns;
    // digits pass unchanged.
    for (char& c : text)
        c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
    Report("MD5FileHex", bytes, secondsHex, text);
    // Adding 8191 rounds the division up: 8192 bytes give 1 call, 8193 give 2 and an empty file
    // gives 0.
    std::fprintf(stderr, "MD5FileHex progress calls: %llu (one per 8192 bytes: %llu)\n", calls,
                 static_cast<unsigned long long>((bytes + 8191) / 8192));
#endif
    return 0;
}
