#include "log/ExeDirectory.h"

#include <string>

#include "Share/WinApi.h"

std::wstring ExeDirectoryFromModulePath(const std::wstring& modulePath) {
    const auto pos = modulePath.find_last_of(L"\\/");
    return pos == std::wstring::npos ? modulePath : modulePath.substr(0, pos);
}

std::filesystem::path GetExeDirectory() {
    // Filled on the first call, which start-up makes before any worker exists.
    static std::wstring cached;
    if (cached.empty()) {
        wchar_t buf[MAX_PATH] = {};
        const DWORD n = ::GetModuleFileNameW(nullptr, buf, MAX_PATH);
        if (n == 0 || n >= MAX_PATH)
            return {};
        cached = ExeDirectoryFromModulePath(std::wstring(buf, n));
    }
    return std::filesystem::path(cached);
}
