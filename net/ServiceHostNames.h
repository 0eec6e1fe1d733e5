#pragma once
// Which web addresses belong to the makers' own services: those whose host is
// one that service.ini names in its "*_host" and "*_url" settings of the
// [service] section (the API and application hosts as the program set them
// included), or a subdomain of one. The internet probe's "probe_url" names a
// public site of someone else and does not count. Secrets of the services
// (the download token, the user-agent suffix) go only to such addresses, and
// only over HTTPS: a plain HTTP request shows them to everybody on the way.
#include <string>

namespace service_hosts {

// The host of an address, lower case, without user, port and a final dot;
// empty when the text has no "scheme://host", or when its authority holds a
// character that clients read differently (backslash, blank, escape, non-ASCII).
std::string HostOf(const std::string& url);
// True when the address is an HTTPS one and its host is one service.ini
// names, or a subdomain of one (a named IP address matches only itself).
bool IsServiceAddress(const std::string& url);
// True when the address's scheme is "https" (letter case ignored).
bool IsHttpsAddress(const std::string& url);

}  // namespace service_hosts
