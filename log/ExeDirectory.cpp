/*
 * Finds the program's own path and folder. GetExeDirectory takes the cached path from
 * GetExeFilePath and cuts off the file name; the path itself is read by GetModuleFilePathOf.
 */
#include "log/ExeDirectory.h"

#include <mutex>
#include <string>

std::wstring ExeDirectoryFromModulePath(const std::wstring& modulePath) {
    const auto pos = modulePath.find_last_of(L"\\/");
    return pos == std::wstring::npos ? modulePath : modulePath.substr(0, pos);
}

std::wstring GetModuleFilePathOf(HMODULE module) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A full buffer means the path was cut: try again with more room.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // The buffer doubles from 260, so the last try has 33280 characters, more than the longest
        // Windows path.
        if (path.size() >= 32768)
            return {};
        path.resize(path.size() * 2);
    }
}

std::wstring GetExeFilePath() {
    static std::mutex lock;
    static std::wstring cached;
    std::lock_guard<std::mutex> guard(lock);
    // An empty result is not kept, so a failed read is tried again at the next call.
    if (cached.empty())
        cached = GetModuleFilePathOf(nullptr);
    return cached;
}

std::filesystem::path GetExeDirectory() {
    const std::wstring path = GetExeFilePath();
    if (path.empty())
        return {};
    return std::filesystem::path(ExeDirectoryFromModulePath(path));
}
