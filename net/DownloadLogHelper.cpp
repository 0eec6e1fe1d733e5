/*
 * Builds a signed JSON report about one download and posts it to the download-log host. The record
 * is serialized first, and that text is both signed and embedded as a string, so the two cannot
 * differ. Without a signature the upload stops before any connection is made. The outcome of the
 * post goes only to the debug log; the caller gets no result.
 */
#include "net/DownloadLogHelper.h"

#include "Share/CodePage.h"
#include "frame/IAccountSettings.h"
#include "Share/DebugLog.h"
#include "net/HttpClient.h"
#include "net/NetIdentity.h"
#include "net/ServiceConfig.h"
#include "net/ServiceHostNames.h"
#include "net/SignedParams.h"
#include "net/TransferCancelWatch.h"

#include <nlohmann/json.hpp>

namespace {
// The trailing blank separates this text from the downloadUA setting that may be appended to it.
const char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.3 ";

// One line without indentation. Bytes that are not valid UTF-8, possible in a URL, are replaced
// instead of making dump throw.
std::string Compact(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

std::string DownloadLogHelper::GetUploadUrl() {
    return service_config::GetDownloadLogHost() + "logs/resource/downloadlogs";
}

std::string DownloadLogHelper::BuildReport(const std::string& fileUrl, const std::string& downloadMode,
                                           uint64_t fileSize, int64_t startTime, int64_t endTime,
                                           uint64_t downloadedSize, int32_t status) {
    const std::string version = WideToUtf8(net_identity::GetClientVersionInformation());
    const std::string machineId = WideToUtf8(net_identity::GetClientMachineId());

    DebugLog(__FILE__, __LINE__, false, L"构建下载日志JSON数据");
    nlohmann::json record = nlohmann::json::object();
    record["file_url"] = fileUrl;
    record["download_mode"] = downloadMode;
    // Numbers are sent as JSON strings: a size of 1024 becomes "1024".
    record["file_size"] = std::to_string(fileSize);
    record["start_time"] = std::to_string(startTime);
    record["end_time"] = std::to_string(endTime);
    record["downloaded_size"] = std::to_string(downloadedSize);
    record["status"] = std::to_string(status);
    record["m_id"] = machineId;
    record["nonce_str"] = MakeNonce();
    const std::string recordText = Compact(record);

    nlohmann::json report = nlohmann::json::object();
    report["source_sys"] = version;
    // Stored as a string, not as a nested object, so its quotes are escaped in the report; once
    // unescaped it gives exactly the text that was signed. Signing a second dump or a changed
    // record would break that match.
    report["data"] = recordText;
    const std::string sign = MakeLogSign(recordText);
    // The empty text is the signal on which UploadDownloadLog gives up.
    if (sign.empty())
        return {};
    report["sign"] = sign;
    return Compact(report);
}

void DownloadLogHelper::UploadDownloadLog(const std::string& fileUrl, const std::string& downloadMode,
                                          uint64_t fileSize, int64_t startTime, int64_t endTime,
                                          uint64_t downloadedSize, int32_t status,
                                          const std::function<bool()>& cancelled) {
    DebugLog(
        L"UploadDownloadLog - 开始上传下载日志，URL: %s，模式: %s，文件大小: %llu，已下载: %llu，状态: %d",
        __FILE__, __LINE__, false, Utf8ToWide(fileUrl).c_str(), Utf8ToWide(downloadMode).c_str(),
        static_cast<unsigned long long>(fileSize), static_cast<unsigned long long>(downloadedSize), status);
    const std::string body =
        BuildReport(fileUrl, downloadMode, fileSize, startTime, endTime, downloadedSize, status);
    if (body.empty()) {
        DebugLog(__FILE__, __LINE__, false, L"日志未签名，不上传");
        return;
    }
    const std::string url = GetUploadUrl();
    DebugLog(L"日志上传URL: %s", __FILE__, __LINE__, false, Utf8ToWide(url).c_str());

    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(kConnectTimeoutMs);
    client.SetTimeoutMs(kTimeoutMs);
    // Declared after the client, so it is destroyed first and never outlives the client it refers
    // to; it has to exist before Post, which blocks until the transfer ends.
    async_http_client::TransferCancelWatch watch(client, cancelled);
    DebugLog(__FILE__, __LINE__, false, L"发送日志上传请求");
    async_http_client::HeaderMap headers;
    // The makers' secrets only over HTTPS to a host service.ini names.
    if (service_hosts::IsServiceAddress(url)) {
        headers.emplace("User-Agent", kBrowserAgent + WideToUtf8(account_settings::GetValue(L"downloadUA")));
        headers.emplace("X-Tessivo-Token", WideToUtf8(account_settings::GetValue(L"downloadToken")));
    } else {
        headers.emplace("User-Agent", kBrowserAgent);
    }
    auto result = client.Post(headers, body, "application/json");
    // A response whose status is still -1 counts as no response.
    if (result.HasResponse() && result.GetResponse().status != -1) {
        const int statusCode = result.GetResponse().status;
        DebugLog(L"日志上传响应状态: %d", __FILE__, __LINE__, false, statusCode);
        // Only 200 counts as success; another 2xx code such as 204 is logged as a failure.
        if (statusCode == 200)
            DebugLog(__FILE__, __LINE__, false, L"日志上传成功");
        else
            DebugLog(L"日志上传失败，状态码: %d", __FILE__, __LINE__, false, statusCode);
    } else {
        DebugLog(__FILE__, __LINE__, false, L"日志上传请求失败，无响应");
    }
}
