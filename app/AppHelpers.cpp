#include "app/AppHelpers.h"

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "net/HttpClient.h"
#include "net/ServiceConfig.h"

namespace app_helpers {

namespace {
constexpr int64_t kProbeConnectTimeoutMs = 3000;

std::string WideToCodePage(const std::wstring& text, UINT codePage) {
    if (text.empty())
        return {};
    const int n = ::WideCharToMultiByte(codePage, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(size_t(n), '\0');
    ::WideCharToMultiByte(codePage, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    out.resize(size_t(n - 1));
    return out;
}
}  // namespace

bool IsInternetReachable(const std::string& url) {
    async_http_client::HttpClient client(url);
    client.SetConnectTimeoutMs(kProbeConnectTimeoutMs);
    return client.Get(nullptr, nullptr).GetCurlCode() == CURLE_OK;
}

bool IsInternetReachable() {
    return IsInternetReachable(service_config::GetProbeUrl());
}

SOUI::SStringW GetModuleDirectory() {
    wchar_t buf[MAX_PATH] = {};
    const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
    std::wstring path(buf, n);
    const size_t cut = path.find_last_of(L'\\');
    if (cut != std::wstring::npos)
        path.resize(cut);
    return SOUI::SStringW(path.c_str());
}

SOUI::SStringA ToolkitStringToOem(const SOUI::SStringW& text) {
    return WideToCodePage(text, CP_OEMCP);
}

SOUI::SStringA ToolkitStringToUtf8(const SOUI::SStringW& text) {
    return WideToCodePage(text, CP_UTF8);
}

SOUI::SStringW Utf8ToToolkitString(const std::string& text) {
    return SOUI::SStringW(Utf8ToWide(text).c_str());
}

}  // namespace app_helpers
