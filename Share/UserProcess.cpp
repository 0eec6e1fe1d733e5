#include "Share/UserProcess.h"

#include <userenv.h>

#include <atomic>

#include "Share/CommandLineArgs.h"
#include "log/QMLog.h"

namespace user_process {

namespace {

std::atomic<IProcessStarter*> g_starter{nullptr};

// The rights CreateProcessWithTokenW and CreateEnvironmentBlock need of the
// token they are given.
constexpr DWORD kStartRights = TOKEN_QUERY | TOKEN_DUPLICATE | TOKEN_IMPERSONATE | TOKEN_ASSIGN_PRIMARY |
                               TOKEN_ADJUST_DEFAULT | TOKEN_ADJUST_SESSIONID;

class Win32TokenStarter : public IProcessStarter {
public:
    HANDLE StartWithToken(HANDLE token, const std::wstring& application, const std::wstring& commandLine,
                          const std::wstring& folder) override {
        // The user's own environment, not this program's.
        void* environment = nullptr;
        if (!::CreateEnvironmentBlock(&environment, token, FALSE))
            environment = nullptr;
        std::wstring line = commandLine;
        STARTUPINFOW si{};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi{};
        const BOOL started = ::CreateProcessWithTokenW(
            token, 0, application.c_str(), line.data(), environment ? CREATE_UNICODE_ENVIRONMENT : 0,
            environment, folder.empty() ? nullptr : folder.c_str(), &si, &pi);
        const DWORD error = ::GetLastError();
        if (environment)
            ::DestroyEnvironmentBlock(environment);
        if (!started) {
            ::SetLastError(error);
            return nullptr;
        }
        ::CloseHandle(pi.hThread);
        return pi.hProcess;
    }
};

std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

IProcessStarter& Win32Starter() {
    static Win32TokenStarter starter;
    return starter;
}

void SetStarter(IProcessStarter* starter) {
    g_starter = starter;
}

handles::UniqueHandle ShellUserToken() {
    const HWND shell = ::GetShellWindow();
    DWORD processId = 0;
    if (!shell || !::GetWindowThreadProcessId(shell, &processId) || processId == 0) {
        QMLOG_WARN(L"no desktop shell window: no token of the signed-in user");
        return {};
    }
    handles::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process) {
        QMLOG_ERROR(L"cannot open the desktop shell's process {}: {}", processId, ::GetLastError());
        return {};
    }
    handles::UniqueHandle shellToken;
    if (!::OpenProcessToken(process.get(), TOKEN_DUPLICATE, shellToken.put())) {
        QMLOG_ERROR(L"cannot open the desktop shell's token: {}", ::GetLastError());
        return {};
    }
    handles::UniqueHandle token;
    if (!::DuplicateTokenEx(shellToken.get(), kStartRights, nullptr, SecurityImpersonation, TokenPrimary,
                            token.put())) {
        QMLOG_ERROR(L"cannot copy the desktop shell's token: {}", ::GetLastError());
        return {};
    }
    return token;
}

HANDLE StartAsShellUser(const std::wstring& program) {
    handles::UniqueHandle token = ShellUserToken();
    if (!token) {
        QMLOG_WARN(L"not started without the signed-in user's token: {}", program);
        return nullptr;
    }
    IProcessStarter* starter = g_starter.load();
    IProcessStarter& use = starter ? *starter : Win32Starter();
    HANDLE process =
        use.StartWithToken(token.get(), program, command_line::Quote(program), FolderOf(program));
    if (!process)
        QMLOG_ERROR(L"cannot start {} as the signed-in user: {}", program, ::GetLastError());
    return process;
}

}  // namespace user_process
