#pragma once
// Base addresses of the makers' API host (driver list) and application host
// (download-SDK tokens): "api_host" and "app_host" of the [service] section of
// service.ini, unless the program set another one; a trailing slash is dropped.
#include <string>

namespace service_hosts {

std::string GetApiHost();
std::string GetAppHost();
// An empty text returns to the setting.
void SetApiHost(const std::string& host);
void SetAppHost(const std::string& host);

}  // namespace service_hosts
