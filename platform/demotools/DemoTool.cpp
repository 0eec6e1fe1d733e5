// The toolbox's portable demo tool: records that it was started and ends.
// With VELMORA_DEMO_TOOL_LOG set it appends "tool <pid> <own path>" to that
// file (tests read it); without it, it shows a short note for the demo.
#include <windows.h>

#include <string>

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

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    wchar_t log[MAX_PATH] = {};
    if (::GetEnvironmentVariableW(L"VELMORA_DEMO_TOOL_LOG", log, MAX_PATH) > 0) {
        AppendLine(log, L"tool " + std::to_wstring(::GetCurrentProcessId()) + L" " + OwnPath() + L"\n");
        return 0;
    }
    ::MessageBoxW(nullptr, L"Velmora 演示工具已启动。", L"Velmora 演示工具", MB_OK | MB_ICONINFORMATION);
    return 0;
}
