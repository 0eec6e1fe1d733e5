// The toolbox's demo installer. Run without arguments it installs the demo
// tool (carried as a resource) into "<common application data>\VelmoraDemoTool",
// writes the Uninstall key "VelmoraDemoTool" (machine-wide, or the user's when
// that is refused) whose "DisplayIcon" names the installed program, starts a
// second copy of itself with "/linger" that outlives it, and exits.
//
// The lingering copy ends when the event named by the setting "release" is set
// or after "linger_ms" (3000 by default). With "log" set, both write their
// steps to that file. Settings come from the environment (VELMORA_DEMO_TOOL_LOG,
// VELMORA_DEMO_RELEASE, VELMORA_DEMO_LINGER_MS) or, since a program started
// under the user's own token gets a fresh environment, from
// "<common application data>\VelmoraDemo.ini" ([demo] log, release, linger_ms).
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "testworld/demotools/DemoEnvironment.h"
#include "testworld/demotools/DemoSetupResource.h"

namespace {

constexpr wchar_t kKeyName[] = L"VelmoraDemoTool";
constexpr wchar_t kUninstall[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::wstring Setting(const wchar_t* variable, const wchar_t* key) {
    wchar_t value[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(variable, value, MAX_PATH);
    if (n > 0 && n < MAX_PATH)
        return value;
    wchar_t common[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)))
        return L"";
    const std::wstring ini = std::wstring(common) + L"\\VelmoraDemo.ini";
    ::GetPrivateProfileStringW(L"demo", key, L"", value, MAX_PATH, ini.c_str());
    return value;
}

std::wstring OwnPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

void Log(const std::wstring& line) {
    const std::wstring log = Setting(L"VELMORA_DEMO_TOOL_LOG", L"log");
    if (log.empty())
        return;
    HANDLE file = ::CreateFileW(log.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::wstring text = line + L" " + std::to_wstring(::GetCurrentProcessId()) + L"\n";
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), n, nullptr,
                          nullptr);
    DWORD written = 0;
    ::WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    ::CloseHandle(file);
}

int Linger() {
    Log(L"linger-start");
    DWORD wait = 3000;
    const std::wstring ms = Setting(L"VELMORA_DEMO_LINGER_MS", L"linger_ms");
    if (!ms.empty())
        wait = static_cast<DWORD>(_wtoi(ms.c_str()));
    const std::wstring release = Setting(L"VELMORA_DEMO_RELEASE", L"release");
    HANDLE event = release.empty() ? nullptr : ::OpenEventW(SYNCHRONIZE, FALSE, release.c_str());
    if (event) {
        ::WaitForSingleObject(event, wait);
        ::CloseHandle(event);
    } else {
        ::Sleep(wait);
    }
    Log(L"linger-end");
    return 0;
}

bool WriteTool(const std::wstring& target) {
    HRSRC info = ::FindResourceW(nullptr, MAKEINTRESOURCEW(IDR_DEMO_TOOL), RT_RCDATA);
    HGLOBAL data = info ? ::LoadResource(nullptr, info) : nullptr;
    const void* bytes = data ? ::LockResource(data) : nullptr;
    if (!bytes)
        return false;
    const DWORD size = ::SizeofResource(nullptr, info);
    HANDLE file = ::CreateFileW(target.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = ::WriteFile(file, bytes, size, &written, nullptr) && written == size;
    ::CloseHandle(file);
    return ok;
}

bool WriteUninstallKey(HKEY root, const std::wstring& program) {
    HKEY key = nullptr;
    const std::wstring path = std::wstring(kUninstall) + kKeyName;
    if (::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    auto set = [key](const wchar_t* name, const std::wstring& value) {
        ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    };
    set(L"DisplayName", L"Velmora 演示工具");
    set(L"DisplayIcon", program);
    set(L"Publisher", L"Velmora demo");
    ::RegCloseKey(key);
    return true;
}

bool StartLinger() {
    std::wstring command = L"\"" + OwnPath() + L"\" /linger";
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
        return false;
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return true;
}

int Install() {
    wchar_t common[MAX_PATH] = {};
    if (FAILED(::SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)))
        return 2;
    const std::wstring folder = std::wstring(common) + L"\\" + kKeyName;
    ::SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring program = folder + L"\\VelmoraDemoTool.exe";
    if (!WriteTool(program))
        return 3;
    if (!WriteUninstallKey(HKEY_LOCAL_MACHINE, program) && !WriteUninstallKey(HKEY_CURRENT_USER, program))
        return 4;
    // Where it was told to unpack: the tests hold it against the program's rule.
    Log(L"installed temp=" + demo_environment::Value(L"TEMP"));
    Log(L"setup-env tmp=" + demo_environment::Value(L"TMP"));
    Log(L"setup-env path=" + demo_environment::Value(L"PATH"));
    return StartLinger() ? 0 : 5;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR commandLine, int) {
    if (commandLine && wcsstr(commandLine, L"/linger"))
        return Linger();
    return Install();
}
