#include "UI/common/OnlineRequestHeaders.h"

#include <string>

#include "Share/CodePage.h"
#include "frame/IAccountSettings.h"

namespace online_requests {

async_http_client::HeaderMap MakeDownloadHeaders() {
    async_http_client::HeaderMap headers;
    headers.emplace("User-Agent",
                    std::string(kBrowserAgent) + WideToUtf8(account_settings::GetValue(L"downloadUA")));
    headers.emplace("X-Tessivo-Token", WideToUtf8(account_settings::GetValue(L"downloadToken")));
    return headers;
}

}  // namespace online_requests
