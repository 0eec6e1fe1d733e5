// A 7-Zip that holds before it works: with VELMORA_TOOLS_HOLD naming a file,
// it waits until that file exists (two minutes at most), then runs the real
// 7-Zip that VELMORA_HELD7Z_REAL names with its own arguments, and ends with
// its code once it has ended. It writes "<hold file>.held" as it begins to
// hold and "<hold file>.done" once the real 7-Zip has ended. So a test
// can end the program that started it while it holds, and see what its run
// does afterwards.
#include <windows.h>

#include <string>

#include "tests/support/StartProcess.h"

namespace {

std::wstring Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH * 2] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return n > 0 && n < MAX_PATH * 2 ? std::wstring(value, n) : std::wstring();
}

// The command line after the program's own name.
std::wstring Arguments() {
    const wchar_t* line = ::GetCommandLineW();
    if (*line == L'"') {
        ++line;
        while (*line && *line != L'"')
            ++line;
        if (*line)
            ++line;
    } else {
        while (*line && *line != L' ' && *line != L'\t')
            ++line;
    }
    return line;
}

void Mark(const std::wstring& path) {
    HANDLE file =
        ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        ::CloseHandle(file);
}

}  // namespace

int wmain() {
    const std::wstring hold = Variable(L"VELMORA_TOOLS_HOLD");
    if (!hold.empty())
        Mark(hold + L".held");
    for (int i = 0; !hold.empty() && i < 6000; ++i) {
        if (::GetFileAttributesW(hold.c_str()) != INVALID_FILE_ATTRIBUTES)
            break;
        ::Sleep(20);
    }
    const std::wstring real = Variable(L"VELMORA_HELD7Z_REAL");
    std::wstring line = L"\"" + real + L"\"" + Arguments();
    // The program that read the output may be gone: the real 7-Zip writes
    // to the null device.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE nul = ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               &inherit, OPEN_EXISTING, 0, nullptr);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = si.hStdOutput = si.hStdError = nul;
    PROCESS_INFORMATION pi{};
    DWORD code = 9;
    if (testsupport::StartProcess(real.c_str(), line.data(), TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                                  &pi)) {
        ::WaitForSingleObject(pi.hProcess, INFINITE);
        ::GetExitCodeProcess(pi.hProcess, &code);
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
    if (!hold.empty())
        Mark(hold + L".done");
    return static_cast<int>(code);
}
