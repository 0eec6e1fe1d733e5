/*
 * Small helpers over the network, path and text-conversion layers, each a thin call that also
 * converts between standard and toolkit strings.
 */
#include "app/AppHelpers.h"
#include "log/ExeDirectory.h"

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "net/HttpClient.h"
#include "net/ServiceConfig.h"

namespace app_helpers {

namespace {
constexpr int64_t kProbeConnectTimeoutMs = 3000;

}  // namespace

bool IsInternetReachable(const std::string& url) {
    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(kProbeConnectTimeoutMs);
    // Only the transfer's curl code is judged; the HTTP status is not looked at here.
    return client.Get(nullptr, nullptr).GetCurlCode() == CURLE_OK;
}

bool IsInternetReachable() {
    return IsInternetReachable(service_config::GetProbeUrl());
}

SOUI::SStringW GetModuleDirectory() {
    return SOUI::SStringW(GetExeDirectory().wstring().c_str());
}

SOUI::SStringA ToolkitStringToOem(const SOUI::SStringW& text) {
    // CP_OEMCP depends on the system, so the same text can give other bytes on another machine.
    return WideToMultiByte(CP_OEMCP, text);
}

SOUI::SStringA ToolkitStringToUtf8(const SOUI::SStringW& text) {
    return WideToUtf8(text);
}

SOUI::SStringW Utf8ToToolkitString(const std::string& text) {
    return SOUI::SStringW(Utf8ToWide(text).c_str());
}

}  // namespace app_helpers
