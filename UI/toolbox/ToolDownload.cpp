#include "UI/toolbox/ToolDownload.h"

#include <atomic>

#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "UI/toolbox/ToolFiles.h"
#include "UI/toolbox/ToolList.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"
#include "net/HttpClient.h"
#include "net/MoveIntoPlace.h"
#include "net/ServiceHostNames.h"
#include "net/TransferCancelWatch.h"
#include "net/VerifiedDownload.h"

namespace {

constexpr int64_t kConnectTimeoutMs = 3000;
// A transfer that moves less than this for the whole window ends: nobody
// else would end a stalled download of a page that is closing.
constexpr int32_t kLowSpeedBytesPerSecond = 1;
constexpr int32_t kLowSpeedSeconds = 30;
constexpr DWORD kReportIntervalMs = 100;

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t n = std::char_traits<char>::length(prefix);
    return text.size() >= n && _strnicmp(text.c_str(), prefix, n) == 0;
}

// The user-agent suffix and the download token are the makers' secrets: only
// the hosts service.ini names get them. A tool hosted by a third party is
// asked for with the plain browser text.
async_http_client::HeaderMap ToolHeaders(const std::string& address) {
    async_http_client::HeaderMap headers;
    if (service_hosts::IsServiceAddress(address)) {
        headers.emplace("User-Agent", ToolRequestUserAgent());
        headers.emplace("X-Tessivo-Token", ToolRequestToken());
    } else {
        headers.emplace("User-Agent", ToolBrowserAgent());
    }
    return headers;
}

void PrepareClient(async_http_client::HttpClient& client) {
    client.SetConnectTimeoutMs(kConnectTimeoutMs);
    client.SetLowSpeedLimit(kLowSpeedBytesPerSecond);
    client.SetLowSpeedTime(kLowSpeedSeconds);
}

// The length the server announces for the whole file; 0 when none. Stops at
// the first body bytes, so an unannounced length never costs a whole body.
uint64_t ProbeLength(const std::string& address, const ToolDownloadCancelled& cancelled) {
    try {
        async_http_client::HttpClient client(address);
        PrepareClient(client);
        async_http_client::TransferCancelWatch watch(client, cancelled);
        int64_t total = 0;
        auto progress = [&total](int64_t, int64_t all) {
            if (all > 0)
                total = all;
            return true;
        };
        auto sink = [](const char*, size_t) { return false; };
        async_http_client::HttpResult reply = client.Get(ToolHeaders(address), sink, progress);
        if (!reply.HasResponse() || reply.GetResponse().status != 200)
            return 0;
        if (total > 0)
            return static_cast<uint64_t>(total);
        return reply.GetResponse().GetHeaderValueUInt64("Content-Length");
    } catch (const async_http_client::RuntimeError& e) {
        QMLOG_ERROR("tool download probe failed: {}", e.what());
        return 0;
    }
}

uint64_t FileSizeOrZero(const std::wstring& path) {
    return Utility::FileExistsNoRedirect(path) ? Utility::GetFileSize64(path) : 0;
}

// The tool's page sees the percent at most every 100 ms and may stop the transfer.
class ToolEvents : public verified_download::IEvents {
public:
    ToolEvents(const ToolDownloadProgress& progress, const ToolDownloadCancelled& cancelled)
        : progress_(progress), cancelled_(cancelled), lastReport_(::GetTickCount()) {}
    bool Cancelled() override { return stopped_ || (cancelled_ && cancelled_()); }
    void OnProgress(uint64_t held, uint64_t size) override {
        const DWORD now = ::GetTickCount();
        if (now - lastReport_ < kReportIntervalMs)
            return;
        lastReport_ = now;
        const double percent = size ? static_cast<double>(held) / static_cast<double>(size) * 100.0 : 0.0;
        if (progress_ && !progress_(static_cast<int32_t>(percent)))
            stopped_ = true;
    }

private:
    const ToolDownloadProgress& progress_;
    const ToolDownloadCancelled& cancelled_;
    DWORD lastReport_;
    std::atomic<bool> stopped_{false};
};

}  // namespace

bool IsHttpsAddress(const std::string& address) {
    return StartsWithNoCase(address, "https://");
}

bool IsWebAddress(const std::string& address) {
    return StartsWithNoCase(address, "http://") || StartsWithNoCase(address, "https://");
}

ToolDownloadResult DownloadToolFile(const std::wstring& folder, const std::wstring& name,
                                    const std::string& address, const ToolDownloadProgress& progress,
                                    const ToolDownloadCancelled& cancelled) {
    ToolDownloadResult result;
    result.path = JoinPath(folder, name);
    if (!IsHttpsAddress(address)) {
        QMLOG_WARN("tool download refused, not an https address: {}", address);
        return result;
    }
    // A missing folder gets the toolbox's own access list, never the rights
    // of the folder above it.
    if (!Utility::DirectoryExistsNoRedirect(folder)) {
        const DWORD made = toolbox_files::CreateProtectedFolder(folder);
        if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS)
            QMLOG_ERROR(L"cannot create the tool folder {}: {}", folder, made);
    }

    const uint64_t length = ProbeLength(address, cancelled);
    result.announcedLength = length;
    const std::wstring part = result.path + L".part";
    if (Utility::FileExistsNoRedirect(result.path) &&
        (length == 0 || FileSizeOrZero(result.path) != length)) {
        // Another length than the server's: the file is not the one it serves now.
        Utility::DeleteFileNoRedirect(result.path);
    }
    // An unannounced length cannot tell a complete file from a cut one.
    if (length == 0 || (cancelled && cancelled())) {
        Utility::DeleteFileNoRedirect(part);
        return result;
    }
    ToolEvents events(progress, cancelled);
    verified_download::Request request;
    request.url = address;
    request.headers = ToolHeaders(address);
    request.size = length;
    request.sizeOnly = true;  // the tool list carries no digest
    request.attempts = 1;
    request.connectTimeoutMs = kConnectTimeoutMs;
    request.stallSeconds = kLowSpeedSeconds;
    request.report = verified_download::Report::kNever;
    request.keepOpen = true;
    request.logTag = L"[工具下载]";
    // A final file of the announced length is checked (and held) as it is.
    request.path = result.path;
    if (Utility::FileExistsNoRedirect(result.path)) {
        request.attempts = 0;
        verified_download::Result found = verified_download::Download(request, events);
        if (found.outcome == verified_download::Outcome::kPresent) {
            result.file = std::move(found.file);
            result.complete = true;
            return result;
        }
        Utility::DeleteFileNoRedirect(result.path);
        request.attempts = 1;
    }
    // Bytes arrive in the part file, which takes the final name only complete.
    request.path = part;
    verified_download::Result fetched = verified_download::Download(request, events);
    if (!fetched.Ok())
        return result;
    // The part file is held against renaming: it takes its name once let go,
    // and the final file is held again and its length checked anew.
    // A move that still fails keeps the checked part for the next click.
    fetched.file.reset();
    if (verified_download::MoveIntoPlace(part, result.path, request.logTag,
                                         [&events] { return events.Cancelled(); }) != ERROR_SUCCESS)
        return result;
    handles::UniqueHandle file(::CreateFileW(result.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER held{};
    if (!file || !::GetFileSizeEx(file.get(), &held) || static_cast<uint64_t>(held.QuadPart) != length) {
        QMLOG_ERROR(L"cannot hold {} after the download: {}", result.path, ::GetLastError());
        return result;
    }
    result.file = std::move(file);
    result.complete = true;
    return result;
}
