#include "net/ServiceConfig.h"

#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "Share/WinApi.h"
#include "log/QMLog.h"

#include <mutex>
#include <set>

namespace service_config {

namespace {
std::mutex g_mutex;
std::wstring g_path;

std::set<std::wstring> g_reportedMissing;

// A missing setting is logged once for the process, not at every request.
std::string Read(const wchar_t* key) {
    std::wstring path = GetConfigPath();
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(L"service", key, L"", value, 512, path.c_str());
    if (!value[0]) {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            first = g_reportedMissing.insert(key).second;
        }
        if (first)
            QMLOG_ERROR(L"service setting {} missing in {}", std::wstring(key), path);
    }
    return WideToUtf8(value);
}
}  // namespace

void SetConfigPath(const std::wstring& path) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_path = path;
}

std::wstring GetConfigPath() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_path.empty())
            return g_path;
    }
    return GetAppDirectory() + L"service.ini";
}

std::string GetSigningSecret() {
    return Read(L"sign_secret");
}

std::string GetAppKey() {
    return Read(L"app_key");
}

std::string GetDownloadLogHost() {
    return Read(L"download_log_host");
}

std::string GetApiHostSetting() {
    return Read(L"api_host");
}

std::string GetLogHost() {
    return Read(L"log_host");
}

std::string GetAccountHost() {
    return Read(L"account_host");
}

std::string GetFeedbackHost() {
    return Read(L"feedback_host");
}

std::string GetProductPageUrl() {
    return Read(L"product_page_url");
}

std::string GetProbeUrl() {
    return Read(L"probe_url");
}

std::string GetSetting(const wchar_t* key) {
    return Read(key);
}

std::string GetPlugContentHost() {
    return Read(L"plug_content_host");
}

}  // namespace service_config
