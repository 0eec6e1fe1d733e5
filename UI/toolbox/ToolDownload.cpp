#include "UI/toolbox/ToolDownload.h"

#include <shlobj.h>

#include "Share/Handles.h"
#include "UI/toolbox/ToolList.h"
#include "UI/toolbox/TransferCancelWatch.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"
#include "net/HttpClient.h"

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

async_http_client::HeaderMap ToolHeaders() {
    async_http_client::HeaderMap headers;
    headers.emplace("User-Agent", ToolRequestUserAgent());
    headers.emplace("X-Tessivo-Token", ToolRequestToken());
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
        TransferCancelWatch watch(client, cancelled);
        int64_t total = 0;
        auto progress = [&total](int64_t, int64_t all) {
            if (all > 0)
                total = all;
            return true;
        };
        auto sink = [](const char*, size_t) { return false; };
        async_http_client::HttpResult reply = client.Get(ToolHeaders(), sink, progress);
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

// Appends the body from `size` on to the part file; the file is shared with
// readers only while it is written.
void FetchTail(const std::wstring& part, uint64_t size, uint64_t length, const std::string& address,
               const ToolDownloadProgress& progress, const ToolDownloadCancelled& cancelled) {
    handles::UniqueHandle file(::CreateFileW(part.c_str(), FILE_APPEND_DATA | SYNCHRONIZE, FILE_SHARE_READ,
                                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        QMLOG_ERROR(L"cannot open {} for appending: {}", part, ::GetLastError());
        return;
    }
    try {
        async_http_client::HttpClient client(address);
        PrepareClient(client);
        if (size > 0)
            client.SetResumeFrom(static_cast<int64_t>(size));
        TransferCancelWatch watch(client, cancelled);
        uint64_t received = size;
        DWORD lastReport = ::GetTickCount();
        bool writeFailed = false;
        auto sink = [&](const char* data, size_t n) {
            DWORD written = 0;
            if (!::WriteFile(file.get(), data, static_cast<DWORD>(n), &written, nullptr) || written != n) {
                writeFailed = true;
                return false;
            }
            received += n;
            const DWORD now = ::GetTickCount();
            if (now - lastReport < kReportIntervalMs)
                return true;
            lastReport = now;
            const double percent =
                length ? static_cast<double>(received) / static_cast<double>(length) * 100.0 : 0.0;
            return !progress || progress(static_cast<int32_t>(percent));
        };
        async_http_client::HttpResult reply = client.Get(ToolHeaders(), sink);
        if (writeFailed)
            QMLOG_ERROR(L"writing {} failed: {}", part, ::GetLastError());
        if (reply.GetCurlCode() != CURLE_OK)
            QMLOG_WARN("tool download ended with curl code {}", static_cast<int>(reply.GetCurlCode()));
    } catch (const async_http_client::RuntimeError& e) {
        QMLOG_ERROR("tool download failed: {}", e.what());
    }
}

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
    result.path = folder + L"\\" + name;
    if (!IsHttpsAddress(address)) {
        QMLOG_WARN("tool download refused, not an https address: {}", address);
        return result;
    }
    if (!Utility::DirectoryExistsNoRedirect(folder))
        ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);

    const uint64_t length = ProbeLength(address, cancelled);
    result.announcedLength = length;
    const std::wstring part = result.path + L".part";
    if (Utility::FileExistsNoRedirect(result.path)) {
        if (length > 0 && FileSizeOrZero(result.path) == length) {
            result.complete = true;
            return result;
        }
        // Another length than the server's: the file is not the one it serves now.
        Utility::DeleteFileNoRedirect(result.path);
    }
    if (cancelled && cancelled())
        return result;
    uint64_t size = FileSizeOrZero(part);
    // An unannounced length cannot tell what a part file holds: start again.
    if (size > length || length == 0) {
        Utility::DeleteFileNoRedirect(part);
        size = 0;
    }
    if (length == 0 || size < length)
        FetchTail(part, size, length, address, progress, cancelled);
    if (length > 0 && FileSizeOrZero(part) == length) {
        if (::MoveFileExW(part.c_str(), result.path.c_str(), MOVEFILE_REPLACE_EXISTING))
            result.complete = true;
        else
            QMLOG_ERROR(L"cannot move {} into place: {}", part, ::GetLastError());
    }
    return result;
}
