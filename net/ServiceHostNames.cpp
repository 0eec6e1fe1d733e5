#include "net/ServiceHostNames.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>
#include <vector>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "net/DownloadServiceHosts.h"
#include "net/ServiceConfig.h"

namespace service_hosts {

namespace {

bool EndsWith(const std::wstring& text, const wchar_t* tail) {
    const size_t n = wcslen(tail);
    return text.size() >= n && _wcsicmp(text.c_str() + text.size() - n, tail) == 0;
}

// The key names of the [service] section.
std::vector<std::wstring> ServiceKeys(const std::wstring& file) {
    std::vector<wchar_t> buffer(4096);
    for (;;) {
        const DWORD n = ::GetPrivateProfileStringW(L"service", nullptr, L"", buffer.data(),
                                                   static_cast<DWORD>(buffer.size()), file.c_str());
        if (n + 2 < buffer.size())
            break;
        buffer.resize(buffer.size() * 2);
    }
    std::vector<std::wstring> keys;
    for (const wchar_t* p = buffer.data(); *p; p += wcslen(p) + 1)
        keys.emplace_back(p);
    return keys;
}

std::string Setting(const std::wstring& file, const std::wstring& key) {
    wchar_t value[1024] = {};
    ::GetPrivateProfileStringW(L"service", key.c_str(), L"", value, 1024, file.c_str());
    return WideToUtf8(value);
}

std::set<std::string> NamedHosts() {
    const std::wstring file = service_config::GetConfigPath();
    std::set<std::string> hosts;
    for (const std::wstring& key : ServiceKeys(file)) {
        if (_wcsicmp(key.c_str(), L"probe_url") == 0)
            continue;
        if (!EndsWith(key, L"_host") && !EndsWith(key, L"_url"))
            continue;
        std::string host = HostOf(Setting(file, key));
        if (!host.empty())
            hosts.insert(std::move(host));
    }
    for (const std::string& base : {GetApiHost(), GetAppHost()}) {
        std::string host = HostOf(base);
        if (!host.empty())
            hosts.insert(std::move(host));
    }
    return hosts;
}

// Dotted IPv4 or a bracketed IPv6 literal: no subdomains under it.
bool IsIpLiteral(const std::string& host) {
    if (!host.empty() && host.front() == '[')
        return true;
    return std::all_of(host.begin(), host.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

}  // namespace

std::string HostOf(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos || scheme == 0)
        return {};
    const size_t start = scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    std::string authority = url.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // Clients read such an authority differently (a backslash ends it for
    // some, not for others): no host can be trusted from it.
    if (std::any_of(authority.begin(), authority.end(),
                    [](unsigned char c) { return c <= 0x20 || c == '\\' || c == '%' || c >= 0x7f; }))
        return {};
    if (const size_t at = authority.rfind('@'); at != std::string::npos)
        authority.erase(0, at + 1);
    std::string host;
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos)
            return {};
        host = authority.substr(0, close + 1);
    } else {
        host = authority.substr(0, authority.find(':'));
    }
    std::transform(host.begin(), host.end(), host.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!host.empty() && host.back() == '.')
        host.pop_back();
    return host;
}

bool IsHttpsAddress(const std::string& url) {
    return url.size() > 8 && _strnicmp(url.c_str(), "https://", 8) == 0;
}

bool IsServiceAddress(const std::string& url) {
    // The secrets these addresses get must not travel in the clear.
    if (!IsHttpsAddress(url))
        return false;
    const std::string host = HostOf(url);
    if (host.empty())
        return false;
    for (const std::string& named : NamedHosts()) {
        if (host == named)
            return true;
        if (!IsIpLiteral(named) && host.size() > named.size() + 1 &&
            host.compare(host.size() - named.size(), named.size(), named) == 0 &&
            host[host.size() - named.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace service_hosts
