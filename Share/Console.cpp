/*
 * Starts a cmd.exe window and feeds it lines through its standard input. Start makes the pipes and
 * the process; after that, printed text passes through WriteLine, which escapes it, and commands
 * pass through WriteCommand, which does not. Both end in WriteAll and then empty the pipe that
 * carries cmd.exe's error output back. Before a start, WriteAll finds no pipe and drops the bytes.
 */
#include "Share/Console.h"
#include "log/ExeDirectory.h"

#include <userenv.h>
#include <wtsapi32.h>

#include <vector>

#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/PathUtils.h"

namespace console {

namespace {

std::string ToAnsi(const std::wstring& text) {
    std::string ansi;
    WideToCodePage(text, kEncodingAnsi, ansi);
    return ansi;
}

std::string FileNameOfProgram() {
    const std::wstring full = GetExeFilePath();
    if (full.empty())
        return std::string();
    const size_t slash = full.find_last_of(L"\\/");
    return ToAnsi(slash == std::wstring::npos ? full : full.substr(slash + 1));
}

}  // namespace

// Turns a&b into a^&b, so cmd.exe reads the operator as a plain character. CR and LF become a
// blank each, so a CRLF pair gives two and the text stays one command line.
std::string NeutraliseForCmd(const std::string& ansiLine) {
    std::string out;
    out.reserve(ansiLine.size() + 8);
    for (char c : ansiLine) {
        switch (c) {
            case '\r':
            case '\n':
                out += ' ';
                break;
            case '&':
            case '|':
            case '<':
            case '>':
            case '(':
            case ')':
            case '^':
                out += '^';
                out += c;
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The exit message goes out first, while the pipe is still open. Without terminateOnExit_ the
// process is left alone and only our handles are closed, so cmd.exe reaches the end of its input.
Console::~Console() {
    ExecuteW(exitMessage_);
    if (process_) {
        if (terminateOnExit_)
            ::TerminateProcess(process_.get(), 0);
        process_.reset();
    }
    ClosePipes();
}

DWORD Console::Start() {
    // Both pipes are created inheritable so that cmd.exe can receive its ends; our ends are then
    // excluded. If cmd.exe inherited inWrite_, closing ours would not end its input.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    Close();

    HANDLE r = nullptr, w = nullptr;
    if (!::CreatePipe(&r, &w, &inheritable, 0))
        return ::GetLastError();
    inRead_.reset(r);
    inWrite_.reset(w);
    if (!::CreatePipe(&r, &w, &inheritable, 0))
        return ::GetLastError();
    outRead_.reset(r);
    outWrite_.reset(w);
    // Our own ends stay with us.
    ::SetHandleInformation(inWrite_.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outRead_.get(), HANDLE_FLAG_INHERIT, 0);

    HANDLE token = nullptr;
    ::WTSQueryUserToken(::WTSGetActiveConsoleSessionId(), &token);  // without a token: our own user
    handles::UniqueHandle userToken(token);
    void* environment = nullptr;
    if (!::CreateEnvironmentBlock(&environment, userToken.get(), FALSE))
        return ::GetLastError();

    STARTUPINFOW si{};
    si.cb = sizeof(si);
    // Only standard input and standard error are connected to our pipes.
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = inRead_.get();
    si.hStdOutput = nullptr;
    si.hStdError = outWrite_.get();
    PROCESS_INFORMATION pi{};
    child_start::Options options;
    options.token = userToken.get();
    options.userBlock = static_cast<const wchar_t*>(environment);
    options.inheritHandles = true;
    // CREATE_BREAKAWAY_FROM_JOB asks for a process outside our job, so that it does not end
    // together with that job.
    options.flags = CREATE_NEW_CONSOLE | NORMAL_PRIORITY_CLASS | CREATE_BREAKAWAY_FROM_JOB;
    options.startup = &si;
    const bool started = child_start::Start(SystemFilePath(L"cmd.exe"), L"cmd.exe", options, pi);
    // Read before the environment block is destroyed, since that call may change the last error.
    DWORD error = started ? 0 : ::GetLastError();
    ::DestroyEnvironmentBlock(environment);
    if (!started) {
        // Returns the object to its unstarted state, in which later lines are dropped.
        ClosePipes();
        return error;
    }
    ::CloseHandle(pi.hThread);
    process_.reset(pi.hProcess);
    processId_ = pi.dwProcessId;

    // Echo is switched off first so that the lines fed later are not repeated in the window; cls
    // then clears what startup has shown.
    Execute("@echo off");
    const std::string program = FileNameOfProgram();
    if (!program.empty())
        ExecuteW(L"title " + AnsiToWide(program) + L"调试窗口");
    Execute("cls");
    return 0;
}

void Console::Print(const wchar_t* format, ...) {
    if (IsEnded())
        return;
    va_list args;
    va_start(args, format);
    const std::wstring text = FormatStringVa(format, args);
    va_end(args);
    WriteLine(ToAnsi(text));
}

// The text is formatted as UTF-8 and goes through UTF-16 to reach the ANSI code page; PrintLocal
// skips that conversion.
void Console::Print(const char* format, ...) {
    if (IsEnded())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringVaA(format, args);
    va_end(args);
    WriteLine(ToAnsi(Utf8ToWide(text)));
}

void Console::PrintLocal(const char* format, ...) {
    if (IsEnded())
        return;
    va_list args;
    va_start(args, format);
    const std::string text = FormatStringVaA(format, args);
    va_end(args);
    WriteLine(text);
}

void Console::Execute(const std::string& command) {
    if (IsEnded())
        return;
    WriteCommand(command);
}

void Console::ExecuteW(const std::wstring& command) {
    if (IsEnded())
        return;
    WriteCommand(ToAnsi(command));
}

// A zero timeout makes this a check without waiting. It is false before a start, so the print
// functions still format their text then.
bool Console::IsEnded() const {
    return process_ && ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0;
}

void Console::Close() {
    if (process_) {
        ::TerminateProcess(process_.get(), 0);
        process_.reset();
    }
    ClosePipes();
}

// Prefix, escaped text and line end form one command line: with the default prefix, a&b arrives as
// [log]a^&b. A failed write skips the remaining pieces and the draining.
void Console::WriteLine(const std::string& ansiLine) {
    // Three writes, so lines of two threads may interleave; no caller relies on more.
    if (!WriteAll(ToAnsi(prefix_)))
        return;
    if (!WriteAll(NeutraliseForCmd(ansiLine)))
        return;
    WriteAll("\r\n");
    DrainOutput();
}

void Console::WriteCommand(const std::string& ansiCommand) {
    if (WriteAll(ansiCommand))
        WriteAll("\r\n");
    DrainOutput();
}

bool Console::WriteAll(const std::string& bytes) {
    if (!inWrite_)
        return false;  // never started: the line is dropped
    DWORD written = 0;
    // Empty bytes count as written, so an empty prefix does not suppress the line.
    return bytes.empty() || ::WriteFile(inWrite_.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                                        &written, nullptr) != FALSE;
}

void Console::DrainOutput() {
    if (!outRead_)
        return;
    DWORD waiting = 0;
    // Asks how much is there first, because reading an empty pipe would block the calling thread.
    if (!::PeekNamedPipe(outRead_.get(), nullptr, 0, nullptr, &waiting, nullptr) || waiting == 0)
        return;
    std::vector<char> scratch(waiting + 1);
    DWORD got = 0;
    ::ReadFile(outRead_.get(), scratch.data(), waiting, &got, nullptr);
}

void Console::ClosePipes() {
    inRead_.reset();
    inWrite_.reset();
    outRead_.reset();
    outWrite_.reset();
}

}  // namespace console
