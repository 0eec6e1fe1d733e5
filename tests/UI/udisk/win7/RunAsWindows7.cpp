// Wine reads the Windows version a program sees from
// HKCU\Software\Wine\AppDefaults\<program>.exe, value "Version", when the
// program starts. On its first start this program writes "win7" there for
// its own file name only and runs itself again with the same command line;
// the second start sees Windows 7 and runs the tests.
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "Utility/Processes.h"
#include "tests/support/StartProcess.h"

namespace {

constexpr const wchar_t* kSecondStart = L"VELMORA_WIN7_SECOND_START";

bool WriteVersionKey(const std::wstring& exeName) {
    const std::wstring path = L"Software\\Wine\\AppDefaults\\" + exeName;
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                          nullptr) != ERROR_SUCCESS)
        return false;
    static const wchar_t kVersion[] = L"win7";
    const LONG set = ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(kVersion),
                                      sizeof kVersion);
    ::RegCloseKey(key);
    return set == ERROR_SUCCESS;
}

int StartAsWindows7() {
    if (Utility::GetRtlVersion() == 6 || ::GetEnvironmentVariableW(kSecondStart, nullptr, 0) != 0)
        return 0;  // the tests check the version themselves
    std::vector<wchar_t> exe(MAX_PATH * 2);
    const DWORD length = ::GetModuleFileNameW(nullptr, exe.data(), static_cast<DWORD>(exe.size()));
    if (length == 0 || length >= exe.size())
        return 0;
    const std::wstring path(exe.data(), length);
    if (!WriteVersionKey(path.substr(path.find_last_of(L"\\/") + 1)))
        return 0;
    ::SetEnvironmentVariableW(kSecondStart, L"1");
    std::wstring commandLine = ::GetCommandLineW();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(path.c_str(), commandLine.data(), TRUE, 0, nullptr, nullptr, &si, &pi))
        return 0;
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1;
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    ::ExitProcess(code);
}

const int g_started = StartAsWindows7();

}  // namespace
