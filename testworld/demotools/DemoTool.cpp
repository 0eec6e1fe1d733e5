// The toolbox's portable demo tool: records that it was started and ends.
// With a log set (VELMORA_DEMO_TOOL_LOG, or [demo] log in
// "<common application data>\VelmoraDemo.ini") it appends the environment it
// got ("tool-env temp=", "tmp=", "path=") and "tool <pid>
// <own path>" to that file (tests read it); without one it shows a short note.
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "testworld/demotools/DemoEnvironment.h"

namespace {

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

void AppendLine(const std::wstring& log, const std::wstring& line) {
    HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), n, nullptr,
                          nullptr);
    DWORD written = 0;
    ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::wstring LogPath() {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VELMORA_DEMO_TOOL_LOG", value, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return value;
    wchar_t common[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)))
        return L"";
    const std::wstring ini = std::wstring(common) + L"\\VelmoraDemo.ini";
    ::GetPrivateProfileStringW(L"demo", L"log", L"", value, MAX_PATH, ini.c_str());
    return value;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    const std::wstring log = LogPath();
    if (!log.empty()) {
        AppendLine(log, L"tool-env temp=" + demo_environment::Value(L"TEMP") + L"\n");
        AppendLine(log, L"tool-env tmp=" + demo_environment::Value(L"TMP") + L"\n");
        AppendLine(log, L"tool-env path=" + demo_environment::Value(L"PATH") + L"\n");
        AppendLine(log, L"tool " + std::to_wstring(::GetCurrentProcessId()) + L" " + OwnPath() + L"\n");
        return 0;
    }
    ::MessageBoxW(nullptr, L"Velmora 演示工具已启动。", L"Velmora 演示工具", MB_OK | MB_ICONINFORMATION);
    return 0;
}
