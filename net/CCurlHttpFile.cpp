/*
 * Downloads one URL into one local file through a libcurl easy handle, and works out a local name
 * for a remote file. A run goes through curPerform: curSetOptPre opens the file, asks for the
 * remote size with a separate header-only request and sets the resume offset. During the transfer
 * libcurl calls onWrite with the body and onProgress with the byte counts. onPerformEnd then
 * closes the file, and a transfer counts as successful only when downloaded_ equals total_. The
 * size and name lookups are requests of their own and block the calling thread until they end.
 */
#include "net/CCurlHttpFile.h"

#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "Share/UrlText.h"
#include "Share/WinApi.h"

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <regex>
#include <utility>

namespace {

// Free bytes for the caller on the volume of `path` (after an optional "\\?\").
bool HasFreeSpace(const std::wstring& path, uint64_t required) {
    std::wstring p = StripLongPathPrefix(path);
    if (p.size() < 3)
        return false;
    // The root is the first three characters, so "C:\data\a.bin" asks about "C:\". A shorter path
    // or a failed query counts as no space.
    ULARGE_INTEGER available{};
    if (!::GetDiskFreeSpaceExW(p.substr(0, 3).c_str(), &available, nullptr, nullptr))
        return false;
    return available.QuadPart >= required;
}

// A separate easy handle for the header-only probes; verified like the download.
int ProbeCancel(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero result makes libcurl abort the probe, so a cancel also ends the size lookup.
    return static_cast<const std::atomic<bool>*>(cancel)->load() ? 1 : 0;
}

// Returns a handle the caller must clean up, or null. libcurl copies string options, so the
// temporary URL may go at once, but it keeps only the pointer to the header list: `headers` and
// `cancel` must outlive the request.
CURL* MakeProbe(const std::string& url, curl_slist* headers, const std::string& caFile,
                const std::atomic<bool>* cancel = nullptr) {
    CURL* h = curl_easy_init();
    if (!h)
        return nullptr;
    curl_easy_setopt(h, CURLOPT_URL, UrlEncodeOnce(url, true).c_str());
    // NOBODY alone would send HEAD. Naming GET keeps the method of the real download while the
    // body is still left out.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.empty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.c_str());
    // Keeps libcurl from using signals, which do not mix with transfers on several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    if (headers)
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (cancel) {
        // libcurl calls the progress function only while NOPROGRESS is 0.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &ProbeCancel);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    }
    return h;
}

// libcurl hands over one header line per call, so the lines are collected into one text. Any
// result other than the full byte count would abort the request.
size_t AppendHeader(char* data, size_t size, size_t count, void* text) {
    static_cast<std::string*>(text)->append(data, size * count);
    return size * count;
}

bool IsDeviceName(std::wstring name) {
    // "CON", "nul.txt", "COM1.log": the stem before the first dot decides.
    name = name.substr(0, name.find(L'.'));
    // Trailing spaces do not make a device name ordinary: "nul .txt" has the stem "nul ", which
    // becomes "NUL" here.
    while (!name.empty() && (name.back() == L' '))
        name.pop_back();
    std::transform(name.begin(), name.end(), name.begin(), [](wchar_t c) { return std::towupper(c); });
    static const wchar_t* const kNames[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    for (const wchar_t* n : kNames)
        if (name == n)
            return true;
    // Exactly four characters with a last digit of 1 to 9: "COM1" matches, "COM0" and "COM10" do
    // not.
    if (name.size() == 4 && (name.compare(0, 3, L"COM") == 0 || name.compare(0, 3, L"LPT") == 0) &&
        name[3] >= L'1' && name[3] <= L'9')
        return true;
    return false;
}

}  // namespace

CCurlHttpFile::CCurlHttpFile() {
    initMember();
}

CCurlHttpFile::CCurlHttpFile(const std::wstring& localFile, const std::string& url, const std::string& caFile,
                             int connectTimeoutMs, int timeoutMs, bool verbose)
    : CCurlHttpBase(url, caFile, connectTimeoutMs, timeoutMs, verbose) {
    // The base constructor cannot reach this override, because virtual calls made there stop at
    // the base class. The fields of this class are therefore set here.
    CCurlHttpFile::initMember();
    localFile_ = localFile;
}

// Asks a running transfer to end, lifts a pause so that it can notice, then waits until busy_ is
// cleared. The members must not go away while another thread still uses them.
CCurlHttpFile::~CCurlHttpFile() {
    Cancel();
    stop_ = true;
    Resume();
    while (busy_)
        ::Sleep(200);
    closeLocalFile();
}

void CCurlHttpFile::initMember() {
    downloaded_ = total_ = startOffset_ = 0;
    stop_ = false;
    complete_ = resume_ = paused_ = false;
    progressSink_ = nullptr;
    userData_ = 0;
}

// Clears the state of one run only. Unlike initMember it keeps resume_, the progress sink and the
// user data, which are settings that hold for later runs.
void CCurlHttpFile::resetState() {
    CCurlHttpBase::resetState();
    downloaded_ = total_ = startOffset_ = 0;
    stop_ = false;
    complete_ = paused_ = false;
    closeLocalFile();
}

bool CCurlHttpFile::curPerform() {
    // A call during a running transfer starts nothing and answers true.
    if (performing_)
        return true;
    // A pause that outlived its transfer: the next Perform downloads again
    // instead of answering success for a transfer that never ran.
    paused_ = false;
    if (!curPrepare() || !curSetOptPre())
        return false;
    // curSetOptPre found the file already whole, so there is nothing to transfer.
    if (complete_)
        return true;
    if (!curSetOpt() || !curSetOptAfter())
        return false;
    performing_ = true;
    CURLcode code = curl_easy_perform(handle_);
    // Runs before the code is checked, so the file is closed after a failed transfer too.
    // appendCurlError then adds to a text left by the close instead of replacing it.
    bool ok = onPerformEnd(code);
    if (code != CURLE_OK) {
        appendCurlError(code);
        performing_ = false;
        return false;
    }
    if (ok && downloadChkFinish()) {
        performing_ = false;
        finished_ = true;
        return true;
    }
    performing_ = false;
    return false;
}

bool CCurlHttpFile::localFileInit() {
    // Without a path no file is opened, and onWrite passes the body to the base class.
    if (localFile_.empty())
        return true;
    closeLocalFile();
    // "ab" keeps the bytes already there and writes after them, "wb" starts from an empty file.
    file_ = openLocalFile(localFile_, resume_ ? L"ab" : L"wb");
    if (!file_) {
        FormatErrText(L"file can't open,%s,%s", localFile_.c_str(), L"CCurlHttpFile::localFileInit");
        return false;
    }
    return true;
}

FILE* CCurlHttpFile::openLocalFile(const std::wstring& path, const wchar_t* mode) {
    return _wfopen(path.c_str(), mode);
}

bool CCurlHttpFile::closeLocalFile() {
    if (!file_)
        return true;
    // The member is cleared first, so a second call finds nothing to close and returns true.
    FILE* f = std::exchange(file_, nullptr);
    // The last flush is checked by itself too: some C runtimes forget a failed
    // flush when the close that made it succeeds.
    const bool flushed = fflush(f) == 0 && !ferror(f);
    // fclose stands first in the condition so that the stream is released even when the flush
    // failed.
    return fclose(f) == 0 && flushed;
}

bool CCurlHttpFile::localFileResume() {
    if (!resume_ || localFile_.empty())
        return true;
    struct _stat64 st {};
    if (_wstat64(localFile_.c_str(), &st) == 0) {
        // The partial file's size is both the offset to continue from and the progress so far. It
        // is read after localFileInit, whose "ab" creates a missing file, so a first download
        // starts at 0.
        startOffset_ = static_cast<uint64_t>(st.st_size);
        downloaded_ = startOffset_;
    }
    return true;
}

// Prepares the run in a fixed order: file, local size, remote size, disk space, options. The
// options need downloaded_, and the space check needs both sizes.
bool CCurlHttpFile::curSetOptPre() {
    try {
        const std::string url = GetRequestUrl();
        if (!localFileInit() || !localFileResume())
            return false;
        int64_t remote = GetRemoteFileSize(url, headers_, caFile_, &cancel_);
        // 0 stands for an unknown size. Without a total neither the space check nor
        // downloadChkFinish could work, so the run ends here.
        if (remote <= 0) {
            FormatErrText(L"remote file size can't get,%s,%s", AnsiToWide(url).c_str(),
                          L"CCurlHttpFile::curSetOptPre");
            return false;
        }
        total_ = static_cast<uint64_t>(remote);
        if (downloaded_ == total_) {
            complete_ = true;
            closeLocalFile();
            return true;
        }
        // Only the part still missing has to fit.
        const uint64_t missing = total_ > downloaded_ ? total_ - downloaded_ : 0;
        if (!localFile_.empty() && !HasFreeSpace(localFile_, missing)) {
            FormatErrText(L"disk not enough space,%s,%s", localFile_.c_str(), L"CCurlHttpFile::curSetOptPre");
            return false;
        }
        if (!CCurlHttpBase::curSetOptPre())
            return false;
        // With 400 bytes on disk the server is asked for the rest from byte 400; 0 asks for the
        // whole file.
        setOpt(CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(downloaded_));
        // A handle has only one such callback, so onProgress has to watch cancel_ as well as
        // stop_.
        setOpt(CURLOPT_XFERINFOFUNCTION, &progressCallback);
        // The pointer passes through void*, so it must be stored as the same type that
        // progressCallback casts it back to.
        setOpt(CURLOPT_XFERINFODATA, static_cast<void*>(this));
        setOpt(CURLOPT_NOPROGRESS, 0L);
        setOpt(CURLOPT_TCP_KEEPALIVE, 1L);
        setOpt(CURLOPT_TCP_KEEPIDLE, 120L);
    } catch (const OptionError& e) {
        setCurlError(e.code);
        return false;
    } catch (const std::exception& e) {
        setErrText(AnsiToWide(e.what()));
        return false;
    }
    return true;
}

bool CCurlHttpFile::onPerformEnd(CURLcode) {
    // The last bytes reach the disk only at the close: a failed close is a
    // failed download.
    if (!closeLocalFile()) {
        FormatErrText(L"file can't close,%s,%s", localFile_.c_str(), L"CCurlHttpFile::onPerformEnd");
        return false;
    }
    return true;
}

size_t CCurlHttpFile::onWrite(char* data, size_t size, size_t count) {
    // Any result other than size * count makes libcurl end the transfer with a write error; -1
    // cannot be mistaken for a real count.
    if (!data || size == 0 || count == 0)
        return static_cast<size_t>(-1);
    // With a local file the body goes to disk only: it must not pile up in memory.
    if (!file_)
        return CCurlHttpBase::onWrite(data, size, count);
    if (fwrite(data, size, count, file_) != count) {
        FormatErrText(L"file down size is not match,%s", L"CCurlHttpFile::onWrite");
        return static_cast<size_t>(-1);
    }
    return size * count;
}

int CCurlHttpFile::onProgress(curl_off_t, curl_off_t dlNow, curl_off_t, curl_off_t) {
    if (stop_ || cancel_)
        return 1;
    // dlNow counts this transfer only. Resuming at 400 with dlNow 250 gives 650; while it is 0,
    // downloaded_ keeps its starting value.
    if (dlNow > 0)
        downloaded_ = startOffset_ + static_cast<uint64_t>(dlNow);
    return progressSink_ ? progressSink_->onProgress(this, downloaded_, total_) : 0;
}

int CCurlHttpFile::progressCallback(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                                    curl_off_t ulNow) {
    return static_cast<CCurlHttpFile*>(self)->onProgress(dlTotal, dlNow, ulTotal, ulNow);
}

// Compares the count from the progress callback with the announced size. A surplus fails just as a
// shortfall does.
bool CCurlHttpFile::downloadChkFinish() {
    if (downloaded_ == total_)
        return true;
    FormatErrText(L"file download not finish,%s", L"CCurlHttpFile::downloadChkFinish");
    return false;
}

bool CCurlHttpFile::Pause() {
    if (performing_ && handle_ && curl_easy_pause(handle_, CURLPAUSE_RECV) == CURLE_OK) {
        paused_ = true;
        return true;
    }
    return false;
}

// True also when the transfer was not paused, false when none is running. libcurl may deliver
// held-back data through onWrite before curl_easy_pause returns.
bool CCurlHttpFile::Resume() {
    if (!performing_)
        return false;
    if (!paused_)
        return true;
    if (!handle_ || curl_easy_pause(handle_, CURLPAUSE_CONT) != CURLE_OK)
        return false;
    paused_ = false;
    return true;
}

double CCurlHttpFile::GetDownloadSpeed() {
    if (!handle_)
        return 0;
    curl_off_t speed = 0;
    curl_easy_getinfo(handle_, CURLINFO_SPEED_DOWNLOAD_T, &speed);
    return static_cast<double>(speed);
}

int64_t CCurlHttpFile::GetRemoteFileSize(const std::string& url, curl_slist* headers,
                                         const std::string& caFile, const std::atomic<bool>* cancel) {
    CURL* h = MakeProbe(url, headers, caFile, cancel);
    if (!h)
        return 0;
    int64_t size = 0;
    if (curl_easy_perform(h) == CURLE_OK) {
        curl_off_t length = -1;
        curl_easy_getinfo(h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        // An unannounced length (-1) is no size either.
        size = length > 0 ? static_cast<int64_t>(length) : 0;
    }
    curl_easy_reset(h);
    curl_easy_cleanup(h);
    return size;
}

// Keeps what follows the last slash of either kind: "..\x\a.txt" gives "a.txt", and a name ending
// in a slash gives an empty one. A colon is refused because Windows reads it as a drive or a
// stream of another file.
std::wstring CCurlHttpFile::SafeFileName(const std::wstring& remoteName) {
    std::wstring name = remoteName;
    size_t slash = name.find_last_of(L"\\/");
    if (slash != std::wstring::npos)
        name = name.substr(slash + 1);
    if (name.empty() || name == L"." || name == L".." || name.find(L':') != std::wstring::npos ||
        IsDeviceName(name))
        return std::wstring();
    return name;
}

bool CCurlHttpFile::GetRemoteFileName(const std::string& url, curl_slist* headers, std::wstring& name,
                                      const std::string& caFile) {
    name.clear();
    if (url.empty())
        return false;
    const std::string encoded = UrlEncodeOnce(url, true);
    CURL* h = MakeProbe(url, headers, caFile);
    if (!h)
        return false;
    std::string headerText;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &AppendHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &headerText);
    bool fromHeader = false;
    if (curl_easy_perform(h) == CURLE_OK) {
        static const std::regex pattern("Content-Disposition:.+?filename=([^\\s]+)");
        std::smatch m;
        if (std::regex_search(headerText, m, pattern)) {
            // The order of the trims matters: "a.txt"; loses the semicolon first, and only then is
            // the closing quote the last character.
            std::wstring value = Utf8ToWide(m[1].str());
            if (!value.empty() && value.back() == L';')
                value.pop_back();
            if (!value.empty() && value.back() == L'"')
                value.pop_back();
            if (!value.empty() && value.front() == L'"')
                value.erase(0, 1);
            fromHeader = !value.empty();
            name = value;
        }
    }
    curl_easy_reset(h);
    curl_easy_cleanup(h);
    if (!fromHeader)
        name = GetFileNameFromPath(Utf8ToWide(UrlDecodeA(encoded)), false);
    // The server's name must not leave the chosen folder or name a device.
    name = SafeFileName(name);
    return !name.empty();
}

std::wstring CCurlHttpFile::GetLocalPathByUrl(const std::string& url, curl_slist* headers,
                                              const std::wstring& dir, const std::string& caFile) {
    std::wstring name;
    if (!GetRemoteFileName(url, headers, name, caFile))
        return std::wstring();
    std::wstring full;
    std::wstring base = dir.empty() ? L".\\" : dir;
    if (!GetFullPath(base.c_str(), full) || full.empty())
        return std::wstring();
    NormalizeDirPath(full);
    // No separator is added here, so `full` has to end in one by now.
    return full + name;
}

bool CCurlHttpFile::SetSaveDir(const std::string& url, const std::wstring& dir) {
    // The lookup sends headers_, so request headers must be set before this call.
    std::wstring path = GetLocalPathByUrl(url, headers_, dir, caFile_);
    if (path.empty())
        return false;
    std::wstring folder = dir.empty() ? GetParentDirectory(path) : dir;
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(folder), ec);
    // An error is ignored when the folder exists all the same, for example because another thread
    // created it meanwhile.
    if (ec && !std::filesystem::is_directory(std::filesystem::path(folder))) {
        FormatErrText(L"Create Dir Err,%s", folder.c_str());
        return false;
    }
    // Set last, so a failure leaves the former path in place.
    localFile_ = path;
    return true;
}
