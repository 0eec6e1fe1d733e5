#pragma once
// The two headers every catalogue, resource-list and download request of the
// flows carries: a browser user agent followed by the account setting
// "downloadUA", and the download token. Both settings are the makers' own and
// go only to the hosts service.ini names (service_hosts::IsServiceAddress);
// any other host (a mirror a catalogue points to) gets the browser text alone.
// The settings are read at the time of the call.
#include <string>

#include "net/HttpTypes.h"

namespace online_requests {

inline constexpr char kBrowserAgent[] =
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/58.0.3029.110 Safari/537.3 ";

// The headers for a request to `url`.
async_http_client::HeaderMap MakeDownloadHeaders(const std::string& url);

}  // namespace online_requests
