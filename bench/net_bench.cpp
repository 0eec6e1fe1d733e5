// Download benchmark against the network test server (see bench/net.sh). The
// anchor is the minimal libcurl program built with the project (net_anchor);
// Debian's curl is a second line.
// usage: net_bench <http port> <stats folder> <size> <curl bytes per second> <work folder>
//                  <anchor bytes per second>
#include "Share/MD5.h"
#include "Share/WinApi.h"
#include "net/CCurlHttpFile.h"
#include "net/HttpClient.h"

#include <psapi.h>
#include <winsock2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace async_http_client;

namespace {

// Downloads generated files from a local server through HttpClient and CCurlHttpFile, once whole
// for speed and once interrupted for resuming, and checks each result against an MD5 computed here
// from the server's byte formula. The port and size globals must be set before any measurement,
// since the URLs and rates are built from them. Each measurement uses a file of its own in the
// work folder, deletes it before and after, and returns how many checks failed; wmain adds these
// up for the exit code.
int g_port = 0;
uint64_t g_size = 0;

std::string Url(const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(g_port) + path;
}

// This is the high-water mark of the whole process and never falls, so a later measurement's
// figure includes whatever earlier ones needed.
double PeakMiB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof(pmc));
    return pmc.PeakWorkingSetSize / 1048576.0;
}

double WorkingMiB() {
    PROCESS_MEMORY_COUNTERS pmc{};
    pmc.cb = sizeof(pmc);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &pmc, sizeof(pmc));
    return pmc.WorkingSetSize / 1048576.0;
}

// The server's byte i (testworld/apiserver/apiserver/routes/testing.py).
std::string ExpectedMd5(uint64_t size) {
    MD5_CTX ctx;
    MD5Init(&ctx);
    // The server's bytes repeat with this period, so one block is built and hashed over and over
    // instead of generating the whole file.
    const uint64_t period = 1048573;
    std::string block(period, '\0');
    for (uint64_t i = 0; i < period; ++i)
        block[i] = static_cast<char>((i * 31 + (i >> 8) * 7) & 0xFF);
    for (uint64_t done = 0; done < size;) {
        // The last piece may be short: a size of 2097152 is hashed as 1048573 + 1048573 + 6 bytes.
        uint64_t n = std::min<uint64_t>(period, size - done);
        MD5Update(&ctx, reinterpret_cast<const unsigned char*>(block.data()), static_cast<unsigned>(n));
        done += n;
    }
    unsigned char digest[16];
    MD5Final(digest, &ctx);
    // Holds 32 hex digits and the terminating zero.
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof(hex), 0);
    return hex;
}

std::string FileMd5(const std::wstring& path) {
    unsigned char digest[16];
    MD5File(path.c_str(), digest);
    char hex[33] = {};
    MD5DigestToHex(digest, hex, sizeof(hex), 0);
    return hex;
}

// A missing file and an empty one both give 0, which SinkGet takes as the sign to start from the
// beginning.
uint64_t FileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The path as the flows use it: GET with a sink writing to the file, resume offset = its size.
CURLcode SinkGet(const std::string& url, const std::wstring& path) {
    const uint64_t have = FileSize(path);
    // The open mode and the resume offset must agree: a resumed body holds only the rest, so it
    // has to be appended, while a fresh one must replace the file.
    FILE* f = _wfopen(path.c_str(), have ? L"ab" : L"wb");
    if (!f)
        return CURLE_WRITE_ERROR;
    HttpClient client(url);
    client.SetConnectTimeoutMs(3000);
    if (have)
        client.SetResumeFrom(static_cast<int64_t>(have));
    auto result = client.Get(HeaderMap{{"User-Agent", "bench"}},
                             [f](const char* d, size_t n) { return fwrite(d, 1, n, f) == n; });
    // Closing flushes the buffered tail, so the size and MD5 the callers read next cover all that
    // was written.
    fclose(f);
    return result.GetCurlCode();
}

// Bytes the server sent for ranged requests of a path.
uint64_t RangedBytesSent(const std::string& path) {
    // Searches the JSON as text instead of parsing it. It relies on each "range" key being
    // followed by the "sent" key of the same request; requests without a byte range don't match
    // and add nothing.
    HttpClient client(Url("/_stats?path=" + path));
    std::string json = client.Get().GetResponse().body;
    uint64_t total = 0;
    size_t pos = 0;
    while ((pos = json.find("\"range\": \"bytes=", pos)) != std::string::npos) {
        size_t sent = json.find("\"sent\": ", pos);
        // The 8 skips the searched key with its quotes, colon and space, so the conversion starts
        // at the number.
        total += std::strtoull(json.c_str() + sent + 8, nullptr, 10);
        pos = sent;
    }
    return total;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The median of three runs of a rate.
template <class Run>
double Median3(Run run) {
    // The braces run the three calls one after another, left to right, so the downloads never
    // overlap. Rates of 80, 100 and 90 give 90, and a single outlier can't shift the result far.
    double r[3] = {run(), run(), run()};
    std::sort(r, r + 3);
    return r[1];
}

// What every measurement compares against.
struct Reference {
    std::wstring work;     // folder for the downloaded files
    std::string sizeText;  // the file size as the server's paths spell it
    std::string expected;  // MD5 of the server's file
    double anchorBps = 0;  // the minimal libcurl program
    double curlBps = 0;    // Debian's curl
};

// 1. The flows' GET with a sink. Answers the failed checks.
int MeasureSinkGet(const Reference& ref) {
    const std::wstring path = ref.work + L"\\sink.bin";
    const double before = WorkingMiB();
    CURLcode code = CURLE_OK;
    // Each run deletes the file first; otherwise SinkGet would find the previous download and ask
    // for a resume instead of the whole body.
    const double bps = Median3([&] {
        ::DeleteFileW(path.c_str());
        auto t0 = std::chrono::steady_clock::now();
        CURLcode c = SinkGet(Url("/file/" + ref.sizeText + "/sink.bin"), path);
        // Keeps a failure from any of the three runs; a later success doesn't clear it.
        if (c != CURLE_OK)
            code = c;
        return g_size / Seconds(t0);
    });
    std::printf(
        "HttpClient GET+sink: code %d, %.1f MiB/s, ratio to anchor %.2f, to curl %.2f, working set %.1f -> "
        "peak %.1f MiB\n",
        code, bps / 1048576.0, bps / ref.anchorBps, bps / ref.curlBps, before, PeakMiB());
    // Checks the file of the third run, as each run has deleted the one before it.
    bool md5ok = FileMd5(path) == ref.expected;
    std::printf("  MD5 %s\n", md5ok ? "matches" : "DIFFERS");
    ::DeleteFileW(path.c_str());
    return (code != CURLE_OK) + !md5ok;
}

// 2. The resumable download object.
int MeasureHttpFile(const Reference& ref) {
    const std::wstring path = ref.work + L"\\file.bin";
    bool ok = true;
    size_t kept = 0;
    const double bps = Median3([&] {
        ::DeleteFileW(path.c_str());
        CCurlHttpFile file(path, Url("/file/" + ref.sizeText + "/file.bin"), "", 3000, 0, false);
        auto t0 = std::chrono::steady_clock::now();
        // Perform stands on the left of && so that it still runs after an earlier run has failed.
        ok = file.Perform() && ok;
        const double rate = g_size / Seconds(t0);
        // Adds up over all three runs, after the rate is taken so that it stays out of the timing.
        kept += file.GetResponseSize();
        return rate;
    });
    std::printf(
        "CCurlHttpFile: ok %d, %.1f MiB/s, ratio to anchor %.2f, to curl %.2f, peak working set %.1f MiB, "
        "body kept %zu\n",
        ok, bps / 1048576.0, bps / ref.anchorBps, bps / ref.curlBps, PeakMiB(), kept);
    bool md5ok = FileMd5(path) == ref.expected;
    std::printf("  MD5 %s\n", md5ok ? "matches" : "DIFFERS");
    ::DeleteFileW(path.c_str());
    return !ok + !md5ok;
}

// 3. Cut at 50 % and resume: only the missing half crosses the wire again.
int MeasureSinkResume(const Reference& ref) {
    const uint64_t half = g_size / 2;
    const std::wstring path = ref.work + L"\\cut1.bin";
    ::DeleteFileW(path.c_str());
    const std::string p = "/file/" + ref.sizeText + "/cut-sink";
    CURLcode first = SinkGet(Url(p + "?cutonce=" + std::to_string(half)), path);
    // Must be read between the two requests: it is the offset the second one resumes from, and the
    // resumed bytes are judged against it.
    uint64_t have = FileSize(path);
    CURLcode second = SinkGet(Url(p + "?cutonce=" + std::to_string(half)), path);
    // The first request found no file and so carried no range, which leaves only the resumed part
    // in this sum.
    uint64_t resent = RangedBytesSent(p);
    bool md5ok = FileMd5(path) == ref.expected;
    std::printf(
        "HttpClient cut/resume: first code %d with %llu bytes, resume code %d, ranged bytes sent %llu "
        "(missing %llu), MD5 %s\n",
        first, (unsigned long long)have, second, (unsigned long long)resent,
        (unsigned long long)(g_size - have), md5ok ? "matches" : "DIFFERS");
    ::DeleteFileW(path.c_str());
    // With a size of 1000, the first request must leave 500 bytes and the ranged one must send
    // exactly 500. The first code is printed but not judged, since that transfer is meant to break
    // off.
    return (second != CURLE_OK) + (resent != g_size - have) + !md5ok + (have != half);
}

// The same cut and resume with CCurlHttpFile, where one object performs both transfers with
// resuming switched on. How much the first one left is only printed; the check is that the ranged
// bytes equal whatever was still missing then.
int MeasureHttpFileResume(const Reference& ref) {
    const uint64_t half = g_size / 2;
    const std::wstring path = ref.work + L"\\cut2.bin";
    ::DeleteFileW(path.c_str());
    const std::string p = "/file/" + ref.sizeText + "/cut-file";
    CCurlHttpFile file(path, Url(p + "?cutonce=" + std::to_string(half) + "&cutn=2"), "", 3000, 0, false);
    file.SetResume(true);
    bool first = file.Perform();
    uint64_t have = FileSize(path);
    bool second = file.Perform();
    uint64_t resent = RangedBytesSent(p);
    bool md5ok = FileMd5(path) == ref.expected;
    std::printf(
        "CCurlHttpFile cut/resume: first ok %d with %llu bytes, resume ok %d, ranged bytes sent %llu "
        "(missing %llu), MD5 %s\n",
        first, (unsigned long long)have, second, (unsigned long long)resent,
        (unsigned long long)(g_size - have), md5ok ? "matches" : "DIFFERS");
    ::DeleteFileW(path.c_str());
    return !second + (resent != g_size - have) + !md5ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 7) {
        std::fprintf(stderr, "usage: net_bench port statsdir size curl_bps workdir anchor_bps\n");
        return 2;
    }
    g_port = _wtoi(argv[1]);
    g_size = _wcstoui64(argv[3], nullptr, 10);
    Reference ref;
    ref.curlBps = _wtof(argv[4]);
    ref.work = argv[5];
    ref.anchorBps = _wtof(argv[6]);
    // Spelled from the parsed number, so the size in the URLs is the one the rates and the
    // expected MD5 use.
    ref.sizeText = std::to_string(g_size);
    ref.expected = ExpectedMd5(g_size);
    std::printf("file size %llu bytes, expected MD5 %s\n", (unsigned long long)g_size, ref.expected.c_str());
    std::printf("anchor (minimal libcurl program): %.1f MiB/s\n", ref.anchorBps / 1048576.0);
    std::printf("debian curl: %.1f MiB/s\n", ref.curlBps / 1048576.0);
    int failures = MeasureSinkGet(ref);
    failures += MeasureHttpFile(ref);
    failures += MeasureSinkResume(ref);
    failures += MeasureHttpFileResume(ref);
    std::printf("%s\n", failures ? "FAILED" : "all checks passed");
    return failures ? 1 : 0;
}
