#pragma once
// The two headers every catalogue and resource-list request of the flows
// carries: a browser user agent followed by the account setting "downloadUA",
// and the download token. Both settings are read at the time of the call.
#include "net/HttpTypes.h"

namespace online_requests {

inline constexpr char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.3 ";

async_http_client::HeaderMap MakeDownloadHeaders();

}  // namespace online_requests
