#pragma once
// Settings of the makers' web services that are not the program's code: the
// signing secret, the application key and the download-log host. They come
// from "service.ini" beside the program (section [service]); the file shipped
// with the program holds the values the services expect. The secret and the
// key are never logged.
#include <string>

namespace service_config {

// Reads another file instead (tests); an empty path returns to the default.
void SetConfigPath(const std::wstring& path);
std::wstring GetConfigPath();

// 28 ASCII letters and digits; empty when the file or the setting is missing
// (an error is logged once per setting). Nothing is signed without it.
std::string GetSigningSecret();
// 32 ASCII letters and digits; empty when the file or the setting is missing
// (an error is logged once per setting). Nothing is signed without it.
std::string GetAppKey();
// Base address of the download-log service, ending in "/".
std::string GetDownloadLogHost();
// Base address of the API host (catalogue, resources, account pages), as
// written (ending in "/").
std::string GetApiHostSetting();
// Base address of the makers' log host: crash reports and the account
// module's usage reports; ends in "/".
std::string GetLogHost();
// Base address of the account module's own service host; ends in "/".
std::string GetAccountHost();
// Base address of the makers' feedback service; ends in "/".
std::string GetFeedbackHost();
// Address of the product's page on the makers' web site.
std::string GetProductPageUrl();
// Plain-HTTP home page that the internet-reachability probe asks for.
std::string GetProbeUrl();
// Any other setting of the section (a "<what>_host" or "<what>_url" address);
// empty, logged once, when it is missing.
std::string GetSetting(const wchar_t* key);
// Base address of the content service the hot-plug plug-in is started with.
std::string GetPlugContentHost();

}  // namespace service_config
