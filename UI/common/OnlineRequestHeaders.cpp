#include "UI/common/OnlineRequestHeaders.h"

#include "Share/CodePage.h"
#include "frame/IAccountSettings.h"
#include "net/ServiceHostNames.h"

namespace online_requests {

async_http_client::HeaderMap MakeDownloadHeaders(const std::string& url) {
    async_http_client::HeaderMap headers;
    if (!service_hosts::IsServiceAddress(url)) {
        headers.emplace("User-Agent", kBrowserAgent);
        return headers;
    }
    headers.emplace("User-Agent",
                    std::string(kBrowserAgent) + WideToUtf8(account_settings::GetValue(L"downloadUA")));
    headers.emplace("X-Tessivo-Token", WideToUtf8(account_settings::GetValue(L"downloadToken")));
    return headers;
}

}  // namespace online_requests
