#pragma once
// The debug console: a cmd.exe window fed through a pipe. Nothing starts it in
// the program, so lines printed to it are formed and dropped.
#include <cstdarg>
#include <string>

#include "Share/Handles.h"
#include "Share/WinApi.h"

namespace console {

template <class T>
class Singleton {
public:
    virtual ~Singleton() = default;
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
    // Made on first use, destroyed at process end.
    static T& Instance() {
        static T instance;
        return instance;
    }

protected:
    Singleton() = default;
};

class Console : public Singleton<Console> {
public:
    ~Console() override;

    // Starts cmd.exe on the interactive user's desktop with its input on our pipe.
    // 0 on success, else the Windows error code.
    DWORD Start();
    // printf-style lines (Windows meaning of %s). The narrow form's text is UTF-8.
    // Both are written in the ANSI code page.
    void Print(const wchar_t* format, ...);
    void Print(const char* format, ...);
    // A narrow line that is already in the ANSI code page.
    void PrintLocal(const char* format, ...);
    // One command line for cmd.exe.
    void Execute(const std::string& command);
    void ExecuteW(const std::wstring& command);
    // True only when a console was started and has ended.
    bool IsEnded() const;
    // Ends the console process (exit code 0) and closes the pipes.
    void Close();

    void SetTerminateOnExit(bool terminate) { terminateOnExit_ = terminate; }
    void SetExitMessage(const std::wstring& message) { exitMessage_ = message; }
    void SetPrefix(const std::wstring& prefix) { prefix_ = prefix; }
    DWORD GetProcessId() const { return processId_; }

private:
    friend class Singleton<Console>;
    Console() = default;

    void WriteLine(const std::string& ansiLine);
    void WriteCommand(const std::string& ansiCommand);
    bool WriteAll(const std::string& bytes);
    void DrainOutput();
    void ClosePipes();

    handles::UniqueHandle process_;
    handles::UniqueHandle inRead_;
    handles::UniqueHandle inWrite_;
    handles::UniqueHandle outRead_;
    handles::UniqueHandle outWrite_;
    DWORD processId_ = 0;
    std::wstring prefix_ = L"[log]";
    std::wstring exitMessage_ = L"主进程已结束!";
    bool terminateOnExit_ = false;
};

// A line shown in the console is read by cmd.exe as a command line: line breaks
// become spaces and the characters that chain, redirect or group commands are
// escaped, so that a logged text can never run anything.
std::string NeutraliseForCmd(const std::string& ansiLine);

}  // namespace console
