// The download benchmark's anchor: the least a Windows program can do with the
// same libcurl to put a URL into a file. Same receive buffer as the HTTP
// clients (512 KiB), the body written with plain fwrite, nothing else.
// usage: net_anchor <url> <file>; prints "<bytes per second> <peak working set MiB>".
#include "Share/WinApi.h"

#include <curl/curl.h>
#include <psapi.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

size_t WriteToFile(char* data, size_t size, size_t count, void* file) {
    return fwrite(data, size, count, static_cast<FILE*>(file)) * size;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: net_anchor url file\n");
        return 2;
    }
    std::string url;
    for (const wchar_t* p = argv[1]; *p; ++p)
        url += static_cast<char>(*p);
    FILE* f = _wfopen(argv[2], L"wb");
    if (!f)
        return 3;
    curl_global_init(CURL_GLOBAL_WIN32);
    CURL* h = curl_easy_init();
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &WriteToFile);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, f);
    const auto t0 = std::chrono::steady_clock::now();
    const CURLcode code = curl_easy_perform(h);
    const bool closed = fclose(f) == 0;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    curl_off_t bytes = 0;
    curl_easy_getinfo(h, CURLINFO_SIZE_DOWNLOAD_T, &bytes);
    curl_easy_cleanup(h);
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof(pmc));
    if (code != CURLE_OK || !closed)
        return 1;
    std::printf("%.0f %.1f\n", static_cast<double>(bytes) / seconds, pmc.PeakWorkingSetSize / 1048576.0);
    return 0;
}
