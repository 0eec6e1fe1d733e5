#include "UI/common/AppHelpers.h"
#include "log/ExeDirectory.h"

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "log/QMLog.h"
#include "net/HttpClient.h"
#include "net/ServiceConfig.h"
#include "net/TransferCancelWatch.h"

namespace app_helpers {

bool IsInternetReachable(const std::string& url, const std::function<bool()>& cancelled) {
    if (url.empty()) {
        QMLOG_WARN(L"no probe address: the network counts as unreachable");
        return false;
    }
    try {
        async_http_client::HttpClient client(url);
        client.SetConnectTimeoutMs(kProbeConnectTimeoutMs);
        // A server that accepts and then says nothing must not hold the caller.
        client.SetTimeoutMs(kProbeTimeoutMs);
        async_http_client::TransferCancelWatch watch(client, cancelled);
        // Only whether a server answers matters: its page is counted, never
        // kept, and a page that goes on past the cap has answered enough.
        size_t received = 0;
        bool capped = false;
        auto sink = [&](const char*, size_t length) {
            received += length;
            capped = received > kProbeReplyCap;
            return !capped;
        };
        const CURLcode code = client.Get(async_http_client::ResponseSink(sink), nullptr).GetCurlCode();
        return code == CURLE_OK || (capped && code == CURLE_WRITE_ERROR);
    } catch (const std::exception& e) {
        QMLOG_WARN("the probe address {} cannot be asked: {}", url, e.what());
        return false;
    }
}

bool IsInternetReachable(const std::function<bool()>& cancelled) {
    return IsInternetReachable(service_config::GetProbeUrl(), cancelled);
}

SOUI::SStringW GetModuleDirectory() {
    return SOUI::SStringW(GetExeDirectory().wstring().c_str());
}

SOUI::SStringA ToolkitStringToOem(const SOUI::SStringW& text) {
    return WideToMultiByte(CP_OEMCP, text);
}

SOUI::SStringA ToolkitStringToUtf8(const SOUI::SStringW& text) {
    return WideToUtf8(text);
}

SOUI::SStringW Utf8ToToolkitString(const std::string& text) {
    return SOUI::SStringW(Utf8ToWide(text).c_str());
}

}  // namespace app_helpers
