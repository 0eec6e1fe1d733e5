#include "net/VerifiedDownload.h"

#include <cctype>
#include <ctime>
#include <mutex>
#include <optional>
#include <set>

#include "Share/CodePage.h"
#include "Share/DigestText.h"
#include "Share/ProtectedFolder.h"
#include "Utility/DigestsAndEncodings.h"
#include "log/QMLog.h"
#include "net/DownloadLogHelper.h"
#include "net/HttpClient.h"
#include "net/TransferCancelWatch.h"

namespace verified_download {

std::optional<uint64_t> IEvents::FreeBytes(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? path : path.substr(0, slash + 1);
    ULARGE_INTEGER free{};
    if (!::GetDiskFreeSpaceExW(folder.c_str(), &free, nullptr, nullptr))
        return std::nullopt;
    return free.QuadPart;
}

namespace {

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

std::optional<uint64_t> SizeOf(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return std::nullopt;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Missing bytes plus the spare; never wraps, whatever the file holds.
uint64_t NeedFor(uint64_t size, uint64_t held, uint64_t spare) {
    const uint64_t missing = held < size ? size - held : 0;
    return missing > UINT64_MAX - spare ? UINT64_MAX : missing + spare;
}

// The one place a file leaves: read-only or not.
bool Remove(const std::wstring& path) {
    if (::DeleteFileW(path.c_str()))
        return true;
    if (::GetLastError() == ERROR_ACCESS_DENIED) {
        ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (::DeleteFileW(path.c_str()))
            return true;
    }
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        return true;
    QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", path, error);
    return false;
}

// A new file at the path, owned by Administrators from its creation (the
// folder's access list passed on): what the elevated program writes into a
// held folder never belongs to the signed-in account, not even between its
// write and its claim. Whatever stands at the path goes first, so that the
// file is always made anew with that owner.
handles::UniqueHandle CreateOwned(const std::wstring& path) {
    const protected_folder::LocalDescriptor sd = protected_folder::BuildFileDescriptor();
    if (!sd) {
        ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return {};
    }
    SECURITY_ATTRIBUTES owner{sizeof owner, sd.get(), FALSE};
    auto create = [&] {
        return handles::UniqueHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &owner,
                                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    };
    handles::UniqueHandle file = create();
    if (!file && ::GetLastError() == ERROR_FILE_EXISTS && Remove(path))
        file = create();
    if (file)
        protected_folder::TellCreated(path, sd.get());
    return file;
}

// The files whose resume a server refused. Their next transfer asks for the
// whole file, also in a later download of the same file (the toolbox's next
// click, a flow's retry): asking for the rest again would only be refused
// again. Kept for the life of the process; a whole body that began to arrive
// ends the mark.
class RefusedResumes {
public:
    static void Add(const std::wstring& path) {
        std::lock_guard<std::mutex> hold(lock_);
        paths_.insert(Key(path));
    }
    static void Forget(const std::wstring& path) {
        std::lock_guard<std::mutex> hold(lock_);
        paths_.erase(Key(path));
    }
    static bool Has(const std::wstring& path) {
        std::lock_guard<std::mutex> hold(lock_);
        return paths_.count(Key(path)) != 0;
    }

private:
    // Windows compares file names without regard to case.
    static std::wstring Key(std::wstring path) {
        if (!path.empty())
            ::CharUpperBuffW(path.data(), static_cast<DWORD>(path.size()));
        return path;
    }
    static inline std::mutex lock_;
    static inline std::set<std::wstring> paths_;
};

bool SetLength(HANDLE file, uint64_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    return ::SetFilePointerEx(file, at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
}

// How the next transfer treats the file: the bytes it keeps and whether it
// asks only for the rest.
struct Plan {
    uint64_t keep = 0;    // bytes of the file kept when the transfer starts
    bool ranged = false;  // a Range request for the bytes after `keep`
};

// What one body transfer left behind.
struct Transfer {
    HANDLE file = nullptr;
    uint64_t from = 0;  // the bytes the file held when this transfer started
    uint64_t held = 0;  // bytes of the file
    uint64_t size = 0;
    int32_t status = 0;
    bool ranged = false;
    bool cannotOpen = false;
    bool started = false;  // the first body bytes arrived and were accepted
    bool whole = false;    // they are the start of the whole file (status 200)
    bool refused = false;  // the answer's status was not one this transfer takes
    bool overflow = false;
    bool writeFailed = false;
    DWORD error = 0;
};

class Downloader {
public:
    Downloader(const Request& request, IEvents& events)
        : rq_(request), events_(events), attempts_(request.attempts) {}

    Result Run();

private:
    bool Cancelled() { return events_.Cancelled(); }
    FileState Verify();
    // Looks at the file before an attempt. Answers how the transfer treats it,
    // or ends the download through `end`. A short file is continued, or, when
    // its resume was refused (or resuming is off), kept until the whole body
    // begins to arrive. In the last round (no transfer follows) a short file
    // stays as it is.
    std::optional<Plan> Prepare(bool last, std::optional<Outcome>& end);
    Transfer Fetch(const Plan& plan);
    // Takes one piece of the body into the transfer's file; false ends the
    // transfer (refused status, more than the file holds, a failed write,
    // cancel).
    bool TakePiece(Transfer& t, async_http_client::HttpClient& client, const char* data, size_t n);
    // After a transfer that ended short: the outcome when the download ends
    // here (no room on the drive, the network gone), else nothing.
    std::optional<Outcome> AfterShortTransfer(const Transfer& t);
    void SendReport();
    Result Finish(Outcome outcome);
    void LogFailure(const wchar_t* reason);

    const Request& rq_;
    IEvents& events_;
    Result result_;
    bool fetched_ = false;      // a transfer of this download brought the file to its size
    bool wrongDigest_ = false;  // the last complete file was not the one wanted
    int attempts_;              // the transfers this download makes at most
    bool wholeAdded_ = false;   // a refused resume added the whole fetch after the last attempt
};

// The file's state; with `keep`, the file is opened first (reading, neither
// write nor delete sharing) and handed back open when it checks out, so
// nobody writes to it, renames it or deletes it between the check and its use.
FileState Inspect(const std::wstring& path, uint64_t expected, const std::string& md5, bool sizeOnly,
                  IEvents& events, const std::wstring& logTag, handles::UniqueHandle* keep) {
    handles::UniqueHandle held;
    std::optional<uint64_t> size;
    if (keep) {
        held.reset(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!held) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
                return FileState::kMissing;
            QMLOG_ERROR(L"{} 无法锁定文件：{} 错误码：{}", logTag, path, error);
            return FileState::kUnreadable;
        }
        LARGE_INTEGER length{};
        if (!::GetFileSizeEx(held.get(), &length))
            return FileState::kUnreadable;
        size = static_cast<uint64_t>(length.QuadPart);
    } else {
        size = SizeOf(path);
        if (!size)
            return FileState::kMissing;
    }
    if (*size < expected)
        return FileState::kShort;
    if (*size > expected)
        return FileState::kLong;
    if (!sizeOnly) {
        if (!IsMd5Hex(md5)) {
            QMLOG_ERROR(L"{} 文件={} 期望MD5=\"{}\" 不是MD5，文件不被接受", logTag, path, Utf8ToWide(md5));
            return FileState::kWrongDigest;
        }
        std::string digest;
        if (!Utility::MD5FileHex(path, digest, [&events](uint64_t, uint64_t) { return !events.Cancelled(); }))
            return events.Cancelled() ? FileState::kCancelled : FileState::kUnreadable;
        if (!DigestEquals(digest, md5)) {
            QMLOG_ERROR(L"{} 文件={} MD5={} 与期望MD5={} 不符", logTag, path, Utf8ToWide(digest),
                        Utf8ToWide(md5));
            return FileState::kWrongDigest;
        }
    }
    if (keep)
        *keep = std::move(held);
    return FileState::kComplete;
}

FileState Downloader::Verify() {
    return Inspect(rq_.path, rq_.size, rq_.md5, rq_.sizeOnly, events_, rq_.logTag,
                   rq_.keepOpen ? &result_.file : nullptr);
}

std::optional<Plan> Downloader::Prepare(bool last, std::optional<Outcome>& end) {
    switch (Verify()) {
        case FileState::kMissing:
            return Plan{};
        case FileState::kComplete:
            end = fetched_ ? Outcome::kFetched : Outcome::kPresent;
            if (!fetched_)
                QMLOG_INFO(L"文件：{} 已经存在，跳过下载", rq_.path);
            return std::nullopt;
        case FileState::kCancelled:
            end = Outcome::kCancelled;
            return std::nullopt;
        case FileState::kShort: {
            if (last)
                return Plan{};
            const uint64_t have = SizeOf(rq_.path).value_or(0);
            if (have == 0)
                break;
            if (rq_.resume && !RefusedResumes::Has(rq_.path)) {
                QMLOG_INFO(L"文件：{} 继续下载，偏移量：{}", rq_.path, have);
                return Plan{have, true};
            }
            // What came stays until the whole body begins to arrive: one
            // refused answer must not cost the bytes of a large image.
            QMLOG_INFO(L"文件：{} 重新下载整个文件，已有{}字节保留到新数据到达", rq_.path, have);
            return Plan{have, false};
        }
        case FileState::kLong:
        case FileState::kWrongDigest:
            wrongDigest_ = fetched_;
            break;
        case FileState::kUnreadable:
            break;
    }
    // Not the file: it goes, and the body is fetched whole.
    if (!Remove(rq_.path)) {
        result_.error = ::GetLastError();
        end = Outcome::kCannotCreate;
        return std::nullopt;
    }
    RefusedResumes::Forget(rq_.path);
    return Plan{};
}

Transfer Downloader::Fetch(const Plan& plan) {
    Transfer t;
    t.from = plan.keep;
    t.held = plan.keep;
    t.size = rq_.size;
    t.ranged = plan.ranged;
    handles::UniqueHandle file =
        plan.keep > 0
            ? handles::UniqueHandle(::CreateFileW(rq_.path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
            : CreateOwned(rq_.path);
    if (!file || !SetLength(file.get(), plan.keep)) {
        t.cannotOpen = true;
        t.error = ::GetLastError();
        return t;
    }
    t.file = file.get();
    try {
        async_http_client::HttpClient client(rq_.url);
        client.SetConnectTimeoutMs(rq_.connectTimeoutMs);
        client.SetLowSpeedLimit(1);
        client.SetLowSpeedTime(rq_.stallSeconds > 0 ? rq_.stallSeconds : 1);
        if (!rq_.caFile.empty())
            client.SetCaInfo(rq_.caFile);
        // A Range header of our own rather than libcurl's resume: libcurl
        // refuses a 200 to a resumed request, and that whole body is usable.
        async_http_client::HeaderMap headers = rq_.headers;
        if (plan.ranged)
            headers.emplace("Range", "bytes=" + std::to_string(plan.keep) + "-");
        auto sink = [&](const char* data, size_t n) { return TakePiece(t, client, data, n); };
        async_http_client::HttpResult reply = [&] {
            async_http_client::TransferCancelWatch watch(client, [this] { return Cancelled(); });
            return client.Get(headers, sink);
        }();
        result_.curl = reply.GetCurlCode();
        if (reply.HasResponse() && reply.GetResponse().status > 0)
            t.status = reply.GetResponse().status;
        // An error answer with no body never reached the sink.
        if (!t.started && t.status != 0 && t.status != 200 && !(t.ranged && t.status == 206))
            t.refused = true;
    } catch (const async_http_client::RuntimeError& e) {
        QMLOG_ERROR(L"{} 无法发起请求：URL={} 原因={}", rq_.logTag, Utf8ToWide(rq_.url),
                    Utf8ToWide(e.what()));
        result_.curl = CURLE_FAILED_INIT;
    }
    result_.status = t.status;
    // A fresh transfer that brought nothing leaves no empty file behind.
    if (t.from == 0 && t.held == 0) {
        file.reset();
        Remove(rq_.path);
    }
    return t;
}

bool Downloader::TakePiece(Transfer& t, async_http_client::HttpClient& client, const char* data, size_t n) {
    if (!t.started) {
        t.status = client.CurrentStatus();
        if (t.status == 200) {
            // The whole file: it starts again over the bytes that were kept
            // (asked for, or sent in answer to a Range request).
            if (t.from > 0 && !SetLength(t.file, 0)) {
                t.writeFailed = true;
                t.error = ::GetLastError();
                return false;
            }
            t.held = 0;
            t.whole = true;
        } else if (!(t.ranged && t.status == 206)) {
            t.refused = true;
            return false;
        }
        t.started = true;
    }
    if (n > t.size - t.held) {
        t.overflow = true;
        return false;
    }
    DWORD written = 0;
    if (!::WriteFile(t.file, data, static_cast<DWORD>(n), &written, nullptr) || written != n) {
        t.writeFailed = true;
        t.error = ::GetLastError();
        t.held += written;
        return false;
    }
    t.held += n;
    events_.OnProgress(t.held, t.size);
    return !Cancelled();
}

std::optional<Outcome> Downloader::AfterShortTransfer(const Transfer& t) {
    const uint64_t need = NeedFor(rq_.size, t.held, rq_.spareBytes);
    const std::optional<uint64_t> free = events_.FreeBytes(rq_.path);
    if ((t.writeFailed && t.error == ERROR_DISK_FULL) || (free && *free < need)) {
        result_.need = need;
        result_.freeBytes = free.value_or(0);
        result_.error = t.error;
        QMLOG_ERROR(
            L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes "
            L"需求空间={} bytes 原因=磁盘空间不足",
            rq_.logTag, rq_.path, Utf8ToWide(rq_.url), t.held, rq_.size, result_.freeBytes, need);
        return Outcome::kNeedSpace;
    }
    if (t.writeFailed) {
        result_.error = t.error;
        QMLOG_ERROR(L"{} 写入失败：文件={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X}", rq_.logTag,
                    rq_.path, t.held, rq_.size, t.error);
    } else {
        QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes HTTP状态={} CURL错误={}",
                    rq_.logTag, rq_.path, Utf8ToWide(rq_.url), t.held, rq_.size, t.status,
                    static_cast<int>(result_.curl));
    }
    if (result_.curl != CURLE_OK && events_.NetworkLost()) {
        LogFailure(L"本地网络不可用");
        return Outcome::kNetworkLost;
    }
    return std::nullopt;
}

void Downloader::SendReport() {
    try {
        DownloadLogHelper::UploadDownloadLog(rq_.url, "http", rq_.size, result_.started, Now(), rq_.size, 200,
                                             [this] { return Cancelled(); });
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"{} 下载报告未发送：{}", rq_.logTag, Utf8ToWide(e.what()));
    }
}

void Downloader::LogFailure(const wchar_t* reason) {
    QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因={}", rq_.logTag,
                rq_.path, Utf8ToWide(rq_.url), result_.held, rq_.size, reason);
}

Result Downloader::Finish(Outcome outcome) {
    result_.outcome = outcome;
    result_.ended = Now();
    if (outcome != Outcome::kNeedSpace)
        result_.held = SizeOf(rq_.path).value_or(0);
    if ((outcome == Outcome::kFetched && rq_.report != Report::kNever) ||
        (outcome == Outcome::kPresent && rq_.report == Report::kWhenFetchedOrPresent)) {
        SendReport();
    }
    if (!result_.Ok())
        result_.file.reset();
    else
        RefusedResumes::Forget(rq_.path);
    return std::move(result_);
}

Result Downloader::Run() {
    result_.started = Now();
    if (rq_.size == 0 || rq_.path.empty()) {
        LogFailure(L"目标大小未知");
        return Finish(Outcome::kIncomplete);
    }
    // No file can match a digest the record lacks: nothing is fetched for it.
    if (!rq_.sizeOnly && !IsMd5Hex(rq_.md5)) {
        QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 期望MD5=\"{}\" 原因=记录的MD5无效", rq_.logTag, rq_.path,
                    Utf8ToWide(rq_.url), Utf8ToWide(rq_.md5));
        return Finish(Outcome::kWrongDigest);
    }
    // Each round looks at the file first; the round after the last transfer
    // only looks.
    for (int attempt = 0;; ++attempt) {
        if (Cancelled())
            return Finish(Outcome::kCancelled);
        const bool last = attempt >= attempts_;
        std::optional<Outcome> end;
        const std::optional<Plan> plan = Prepare(last, end);
        if (end) {
            if (*end == Outcome::kCannotCreate)
                LogFailure(L"无法删除旧文件");
            return Finish(*end);
        }
        if (last)
            break;

        Transfer t = Fetch(*plan);
        if (t.whole)
            RefusedResumes::Forget(rq_.path);
        result_.held = t.held;
        if (t.cannotOpen) {
            result_.error = t.error;
            QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                        rq_.logTag, rq_.path, Utf8ToWide(rq_.url), rq_.path, t.error);
            return Finish(Outcome::kCannotCreate);
        }
        if (Cancelled())
            return Finish(Outcome::kCancelled);
        if (t.overflow) {
            // More bytes than the file has: not the file this download wants.
            LogFailure(L"服务器发送的数据超过目标大小");
            Remove(rq_.path);
            wrongDigest_ = true;
            continue;
        }
        if (t.refused) {
            // Only a 416 says the server will not serve the rest: any other
            // error answer (a 5xx, 408, 429 of a busy server) is taken as
            // passing, and the next attempt resumes where the file ends.
            const bool rangeRefused = t.ranged && t.status == 416;
            QMLOG_ERROR(L"{} 下载失败：文件={} URL={} HTTP状态={} 偏移量={}，下次{}", rq_.logTag, rq_.path,
                        Utf8ToWide(rq_.url), t.status, t.ranged ? t.from : 0,
                        rangeRefused ? L"重新下载" : L"继续下载");
            if (rangeRefused) {
                RefusedResumes::Add(rq_.path);
                // The whole file is asked for in this download, also when the
                // refusal came to its last attempt (once: the mark stays until
                // a whole body arrives, so no later attempt is refused so).
                if (attempt + 1 >= attempts_ && !wholeAdded_) {
                    wholeAdded_ = true;
                    ++attempts_;
                }
            }
            continue;
        }
        if (t.held == rq_.size) {
            // Checked in the next round like a file found at the start; a wrong one goes.
            fetched_ = true;
            continue;
        }
        wrongDigest_ = false;
        if (const std::optional<Outcome> end = AfterShortTransfer(t))
            return Finish(*end);
    }
    if (rq_.attempts > 0)
        LogFailure(wrongDigest_ ? L"校验失败" : L"下载不完整");
    return Finish(wrongDigest_ ? Outcome::kWrongDigest : Outcome::kIncomplete);
}

}  // namespace

Result Download(const Request& request, IEvents& events) {
    return Downloader(request, events).Run();
}

FileState CheckFile(const std::wstring& path, uint64_t size, const std::string& md5, IEvents& events) {
    return Inspect(path, size, md5, false, events, L"", nullptr);
}

const wchar_t* OutcomeText(Outcome outcome) {
    switch (outcome) {
        case Outcome::kPresent:
            return L"已存在";
        case Outcome::kFetched:
            return L"已下载";
        case Outcome::kCancelled:
            return L"已取消";
        case Outcome::kCannotCreate:
            return L"无法创建文件";
        case Outcome::kNeedSpace:
            return L"磁盘空间不足";
        case Outcome::kNetworkLost:
            return L"本地网络不可用";
        case Outcome::kIncomplete:
            return L"下载不完整";
        case Outcome::kWrongDigest:
            return L"校验失败";
    }
    return L"";
}

bool DigestEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace verified_download
