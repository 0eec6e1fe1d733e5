/*
 * Supplies the API and app host names, preferring a value set at run time over the one in the
 * service configuration file.
 */
#include "net/DownloadServiceHosts.h"

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "net/ServiceConfig.h"

#include <mutex>

namespace service_hosts {

namespace {
std::mutex g_mutex;
std::string g_api, g_app;

std::string Setting(const wchar_t* key) {
    wchar_t value[512] = {};
    ::GetPrivateProfileStringW(L"service", key, L"", value, 512, service_config::GetConfigPath().c_str());
    std::string host = WideToUtf8(value);
    // Strips every trailing slash: "host//" becomes "host".
    while (!host.empty() && host.back() == '/')
        host.pop_back();
    return host;
}
}  // namespace

std::string GetApiHost() {
    {
        // The lock covers only the check and the copy; the file is read after its release, on each
        // call without an override.
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_api.empty())
            return g_api;
    }
    return Setting(L"api_host");
}

std::string GetAppHost() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (!g_app.empty())
            return g_app;
    }
    return Setting(L"app_host");
}

// An empty host removes the override, so the file's value applies again.
void SetApiHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_api = host;
}

void SetAppHost(const std::string& host) {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_app = host;
}

}  // namespace service_hosts
