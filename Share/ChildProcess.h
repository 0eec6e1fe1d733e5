#pragma once
// Owner of one child process, started by its full path through
// child_start::Start (the environment of its allow-list). Its destructor
// waits for the child: an owner that must not block terminates it first.
#include <string>
#include <utility>
#include <vector>

#include "Share/WinApi.h"

class CChildProcess {
public:
    // Start results.
    static constexpr int kStarted = 0;
    static constexpr int kFailed = -22;
    static constexpr int kNotFound = -23;  // ERROR_FILE_NOT_FOUND

    CChildProcess() = default;
    ~CChildProcess();
    CChildProcess(const CChildProcess&) = delete;
    CChildProcess& operator=(const CChildProcess&) = delete;

    // Handles given to the next Launch as standard input and as standard
    // output and error (invalid unless set).
    void SetStdInput(HANDLE h) { stdInput_ = h; }
    void SetStdOutput(HANDLE h) { stdOutput_ = h; }
    // The full path of the file the next Launch starts; the command line
    // still begins with the program text given to Launch. Empty: the program
    // text itself, a bare name being the system folder's file
    // (child_start::ProgramPath); a relative path is refused (kFailed).
    void SetApplication(std::wstring path) { application_ = std::move(path); }

    // Starts "program arg1 arg2 ..." with handles inherited. The program path
    // and the arguments are quoted where they need it, by the Windows
    // command-line rules (command_line::QuoteIfNeeded, JoinArguments), so that
    // each arrives whole. A command text over 32767 characters is refused
    // (kFailed).
    int Launch(const std::wstring& program, const std::vector<std::wstring>& args, bool hide);
    // Starts the program itself as Launch does, without handles inherited;
    // the arguments are joined as above into a parameter text of at most
    // 8192 characters. No verb of a class key is followed.
    int ShellLaunch(const std::wstring& program, const std::vector<std::wstring>& args, bool hide);

    // Waits without limit (forever) or not at all. False while the child runs;
    // true when it has ended (exit code stored) or when there is no child.
    bool Wait(bool forever, DWORD* exitCode);
    bool WaitFor(DWORD ms, DWORD* exitCode);
    // True when there is no child, else TerminateProcess with exit code 1.
    bool Terminate();
    void CloseProcessHandle();

    HANDLE Process() const { return process_; }
    // Full command line of the last Launch, or parameter text of the last ShellLaunch.
    const std::wstring& CommandText() const { return command_; }

private:
    std::wstring command_;
    std::wstring application_;
    HANDLE stdInput_ = INVALID_HANDLE_VALUE;
    HANDLE stdOutput_ = INVALID_HANDLE_VALUE;
    HANDLE process_ = nullptr;
    HANDLE thread_ = nullptr;
};
