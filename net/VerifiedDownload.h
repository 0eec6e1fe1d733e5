#pragma once
// One download of one file over HTTP(S) that ends with a verified file or a
// reason why not. The online flow, the USB flow and the toolbox all fetch
// through here, so that every caller keeps the same rules:
//
// - A file is verified by its size and MD5. An expected digest that is empty
//   or not 32 hexadecimal digits matches no file: such a download ends at once
//   as kWrongDigest (logged), fetching nothing and leaving the path as it is.
//   Only a caller that has no digest for the file at all says so (sizeOnly).
// - A file already at the path is looked at first: the expected size and the
//   expected digest (with sizeOnly, the size alone) make it present and
//   nothing is fetched; a larger file, or one of the right size with another
//   digest, is deleted and fetched anew; a shorter one is continued from its
//   end (a Range request) unless the caller turned resuming off.
// - A continued transfer accepts only 206 (appended) or 200 (the whole body,
//   written from the start); a fresh one only 200. Any other answer writes
//   nothing. Only a refused resume (416) makes the next attempt ask for the
//   whole file, also in a later download of the same file, and in this one
//   even after its last attempt; the bytes already there stay until that
//   whole body begins to arrive. After any other error answer (a 5xx, 408 or
//   429 of a busy server) the next attempt resumes.
// - No byte beyond the expected size is written: a longer body is a wrong
//   file, deleted.
// - A transfer that brings no byte for `stallSeconds` ends as a failure; a
//   cancel ends it within about a second, also while the server is silent.
// - The download report goes out only after the file checked out.
//
// Sizes are unsigned and every difference is taken only where it cannot wrap.
#include <cstdint>
#include <optional>
#include <string>

#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "net/HttpTypes.h"

namespace verified_download {

inline constexpr uint64_t kSpareBytes = 1073741824ull;  // 1 GiB kept free beyond the missing bytes

// What the download asks and tells its caller, on the caller's thread.
class IEvents {
public:
    virtual ~IEvents() = default;
    // Polled before and after every step and every 100 ms during a transfer.
    virtual bool Cancelled() = 0;
    // The file holds `held` of `size` bytes (a resumed part included).
    virtual void OnProgress(uint64_t held, uint64_t size) {
        (void)held;
        (void)size;
    }
    // Asked after a transfer that libcurl ended with an error: true when the
    // PC has lost its network, which ends the download (kNetworkLost).
    virtual bool NetworkLost() { return false; }
    // The free bytes of the drive that holds `path`; nothing when unknown.
    virtual std::optional<uint64_t> FreeBytes(const std::wstring& path);
};

// When the download report ("http", status 200) is sent.
enum class Report {
    kNever,
    kWhenFetched,           // only after a file fetched by this download checked out
    kWhenFetchedOrPresent,  // also when a complete file was found
};

struct Request {
    std::string url;
    async_http_client::HeaderMap headers;
    std::wstring path;  // the file
    uint64_t size = 0;  // its expected length; 0 is refused (kIncomplete)
    std::string md5;    // its MD5 in hex, either case; empty or malformed: no file matches
    // No digest exists for the file (the toolbox's list carries none): the
    // size alone verifies it and `md5` is not read.
    bool sizeOnly = false;
    int attempts = 2;
    int64_t connectTimeoutMs = 3000;
    int32_t stallSeconds = 30;
    bool resume = true;
    uint64_t spareBytes = kSpareBytes;
    Report report = Report::kWhenFetched;
    // The verified file is handed back open for reading with writing and
    // deleting (renaming) refused to everyone, so that what runs later is
    // exactly what was checked.
    bool keepOpen = false;
    // Names the download in log lines, e.g. L"[在线资源]".
    std::wstring logTag;
    // A CA bundle to verify the server against instead of the system's roots.
    std::string caFile;
};

enum class Outcome {
    kPresent,       // a complete file was there; nothing was fetched
    kFetched,       // fetched by this download and verified
    kCancelled,     // cancelled; a partial file stays for a later resume
    kCannotCreate,  // the file could not be opened for writing (`error`)
    kNeedSpace,     // too little room left on the file's drive (`need`, `freeBytes`)
    kNetworkLost,   // a transfer failed and IEvents::NetworkLost answered yes
    kIncomplete,    // the attempts ended short of the size (a partial file may stay)
    kWrongDigest,   // the last complete file had another digest; it was deleted
};

struct Result {
    Outcome outcome = Outcome::kIncomplete;
    uint64_t held = 0;       // bytes of the file at the end
    uint64_t need = 0;       // kNeedSpace: missing bytes plus the spare
    uint64_t freeBytes = 0;  // kNeedSpace: what the drive had
    DWORD error = 0;         // the Windows error of a failed open or write
    CURLcode curl = CURLE_OK;
    int32_t status = 0;   // HTTP status of the last transfer (0: none made)
    int64_t started = 0;  // seconds since 1970
    int64_t ended = 0;
    handles::UniqueHandle file;  // with keepOpen, the verified file

    bool Ok() const { return outcome == Outcome::kPresent || outcome == Outcome::kFetched; }
};

// Never throws: set-up faults of the HTTP client count as a failed attempt.
Result Download(const Request& request, IEvents& events);

// What a file at a path is, before anything is fetched: the same check the
// download makes at the start of each attempt (the digest once the size is
// right; an empty or malformed `md5` is kWrongDigest). Changes nothing on disk.
enum class FileState { kMissing, kComplete, kShort, kLong, kWrongDigest, kUnreadable, kCancelled };
FileState CheckFile(const std::wstring& path, uint64_t size, const std::string& md5, IEvents& events);

// Text of an outcome for log lines.
const wchar_t* OutcomeText(Outcome outcome);

// Two hexadecimal digests compared without regard to letter case.
bool DigestEquals(const std::string& a, const std::string& b);

}  // namespace verified_download
