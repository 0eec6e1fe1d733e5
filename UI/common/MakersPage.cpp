/*
 * Builds an address from the origin of the configured product page plus a path, and opens it
 * through the shell. Any scheme but http or https yields an empty address, which stops the
 * opening.
 */
#include "UI/common/MakersPage.h"

#include <cwctype>

#include "Share/CodePage.h"
#include "Share/UrlText.h"
#include "Share/Win32Helpers.h"
#include "Share/WinApi.h"

#include <shellapi.h>

#include "log/QMLog.h"
#include "net/ServiceConfig.h"

std::wstring MakersPageUrl(const std::wstring& path) {
    std::wstring product = Utf8ToWide(service_config::GetProductPageUrl());
    std::wstring lower = product;
    for (auto& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    size_t schemeEnd = 0;
    if (lower.rfind(L"https://", 0) == 0)
        schemeEnd = 8;
    else if (lower.rfind(L"http://", 0) == 0)
        schemeEnd = 7;
    else
        return std::wstring();
    std::wstring origin = UrlOrigin(product);
    if (origin.size() <= schemeEnd)
        return std::wstring();
    return origin + path;
}

bool OpenMakersPage(const std::wstring& path) {
    std::wstring url = MakersPageUrl(path);
    if (url.empty()) {
        QMLOG_WARN(L"makers' page {}: no http or https product address", path);
        return false;
    }
    return win32_helpers::ShellOpen(::GetDesktopWindow(), url);
}
