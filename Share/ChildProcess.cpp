/*
 * Starts a program and holds its process and thread handles so that the owner can wait for it,
 * read its exit code or end it. Launch hands the child the object's standard handles, while
 * ShellLaunch starts it without them; both go through child_start and replace the held handles
 * only after a successful start. A failed start answers a code and leaves the cause in
 * GetLastError.
 */
#include "Share/ChildProcess.h"

#include "Share/ChildStart.h"
#include "Share/CommandLineArgs.h"
#include "log/QMLog.h"

namespace {

constexpr size_t kMaxCommandText = 32767;
constexpr size_t kMaxShellParameters = 8192;

int StartCode(DWORD err) {
    // Only a missing file counts as not found; a missing folder is a different error and gives
    // kFailed.
    return err == ERROR_FILE_NOT_FOUND ? CChildProcess::kNotFound : CChildProcess::kFailed;
}

}  // namespace

CChildProcess::~CChildProcess() {
    // Destruction blocks until the child has ended, however long that takes.
    if (process_) {
        ::WaitForSingleObject(process_, INFINITE);
        ::CloseHandle(process_);
    }
    if (thread_)
        ::CloseHandle(thread_);
}

int CChildProcess::Launch(const std::wstring& program, const std::vector<std::wstring>& args, bool hide) {
    std::wstring text = command_line::QuoteIfNeeded(program);
    if (!args.empty())
        text += L" " + command_line::JoinArguments(args);
    if (text.size() > kMaxCommandText) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return kFailed;
    }
    command_ = text;

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = hide ? SW_HIDE : SW_SHOWNORMAL;
    si.hStdInput = stdInput_;
    si.hStdOutput = stdOutput_;
    // Error output shares the handle of normal output, so both arrive in one stream. The child can
    // use these handles only because inheritance is switched on below.
    si.hStdError = stdOutput_;
    PROCESS_INFORMATION pi{};
    child_start::Options options;
    options.inheritHandles = true;
    options.startup = &si;
    // A set application_ chooses the file that runs, while the command line still begins with
    // `program`.
    const std::wstring path = child_start::ProgramPath(application_.empty() ? program : application_);
    if (!child_start::Start(path, text, options, pi)) {
        // Saved before logging, which may overwrite the last error, and put back for the caller.
        DWORD err = ::GetLastError();
        QMLOG_ERROR(L"CreateProcessW failed, error: {}, command: {}", err, command_);
        ::SetLastError(err);
        return StartCode(err);
    }
    // Closed only now, so a failed start leaves the earlier child's handles in place.
    CloseProcessHandle();
    if (thread_)
        ::CloseHandle(thread_);
    process_ = pi.hProcess;
    thread_ = pi.hThread;
    return kStarted;
}

int CChildProcess::ShellLaunch(const std::wstring& program, const std::vector<std::wstring>& args,
                               bool hide) {
    std::wstring params = command_line::JoinArguments(args);
    if (params.size() > kMaxShellParameters) {
        ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return kFailed;
    }
    // Started as the program itself, by its full path: no verb of a class
    // key (the user's own among them) chooses what runs elevated.
    std::wstring text = command_line::QuoteIfNeeded(program);
    if (!params.empty())
        text += L" " + params;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW;
    si.wShowWindow = hide ? SW_HIDE : SW_SHOWNORMAL;
    PROCESS_INFORMATION pi{};
    child_start::Options options;
    options.startup = &si;
    if (!child_start::Start(child_start::ProgramPath(program), text, options, pi)) {
        DWORD err = ::GetLastError();
        QMLOG_ERROR(L"cannot start {}, error: {}", program, err);
        ::SetLastError(err);
        return StartCode(err);
    }
    command_ = params;
    CloseProcessHandle();
    if (thread_)
        ::CloseHandle(thread_);
    process_ = pi.hProcess;
    thread_ = pi.hThread;
    return kStarted;
}

bool CChildProcess::Wait(bool forever, DWORD* exitCode) {
    return WaitFor(forever ? INFINITE : 0, exitCode);
}

bool CChildProcess::WaitFor(DWORD ms, DWORD* exitCode) {
    // No process counts as finished; *exitCode is then left untouched.
    if (!process_)
        return true;
    // A timeout and a failed wait both answer false. With 0 ms, as from Wait(false), this is a
    // poll.
    if (::WaitForSingleObject(process_, ms) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    ::GetExitCodeProcess(process_, &code);
    if (exitCode)
        *exitCode = code;
    return true;
}

bool CChildProcess::Terminate() {
    if (!process_)
        return true;
    // Only requests the end, with exit code 1; the process may still be there on return, so use
    // WaitFor to be sure it is gone.
    return ::TerminateProcess(process_, 1) != FALSE;
}

void CChildProcess::CloseProcessHandle() {
    if (process_)
        ::CloseHandle(process_);
    // Nulled so that WaitFor, Terminate and the destructor see no process instead of a closed
    // handle.
    process_ = nullptr;
}
