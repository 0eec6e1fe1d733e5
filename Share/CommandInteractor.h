#pragma once
// Runs command-line tools as child processes with a hidden window and their
// standard input and output on pipes. Make one interactor per tool run (on the
// caller's stack); each Execute hands back a channel owned by the interactor.
// Destroying the interactor terminates every tool that still runs (exit code 1).
// Each tool is on the tool record (Share/ToolRecord.h) from before it runs
// until the interactor that ran it has seen it end.
//
//   command_interaction::CommandInteractor ci;
//   auto* ch = ci.Execute(L"cmd.exe /c echo hello");
//   if (!ch) throw std::runtime_error("...");
//   ch->Wait(INFINITE);
//   std::string out = ch->ReadOutput();   // everything the tool printed
//   ::SetLastError(ch->GetExitCode());
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Share/CommandChannel.h"
#include "Share/Handles.h"
#include "Share/ToolRecord.h"

namespace command_interaction {

class IoThread;

class ProcessCreator {
public:
    virtual ~ProcessCreator() = default;
};

class CommandInteractor : public ProcessCreator {
public:
    CommandInteractor();
    explicit CommandInteractor(bool hideAndRedirect);
    ~CommandInteractor() override;
    CommandInteractor(const CommandInteractor&) = delete;
    CommandInteractor& operator=(const CommandInteractor&) = delete;

    // Core form: application name (may be empty) and command line. Null when a
    // pipe or the process cannot be made, or the process cannot be watched (it
    // is then ended); the Win32 error is the last error.
    CommandChannel* Execute(std::wstring_view application, std::wstring_view commandLine);
    CommandChannel* Execute(std::wstring_view commandLine);
    // Narrow texts: std::string_view is the ANSI code page, std::u8string_view UTF-8.
    CommandChannel* Execute(std::string_view commandLine);
    CommandChannel* Execute(std::u8string_view commandLine);
    CommandChannel* Execute(std::string_view application, std::string_view commandLine);
    CommandChannel* Execute(std::u8string_view application, std::u8string_view commandLine);
    // Argument lists are joined as " " + (" " + arg)...: the command line begins
    // with two blanks and does not repeat the application name. Each argument
    // is quoted where it needs it (command_line::JoinArguments), as CChildProcess
    // does, so that it arrives whole: callers pass arguments unquoted.
    CommandChannel* Execute(std::string_view application, const std::vector<std::string>& args);
    CommandChannel* Execute(std::u8string_view application, const std::vector<std::u8string>& args);
    CommandChannel* Execute(std::wstring_view application, const std::vector<std::wstring>& args);

protected:
    // A second handle of the started process for the I/O thread to wait on;
    // false (with the last error set) when it cannot be made. Without it
    // nobody would notice the tool's end, so the start fails.
    virtual bool DuplicateWatchHandle(HANDLE process, HANDLE* watch);

private:
    bool hideAndRedirect_ = true;
    bool stop_ = false;
    std::unique_ptr<IoThread> io_;
    std::vector<std::unique_ptr<CommandChannel>> channels_;
    // The recorded tools (a handle of each to see its end), struck once
    // their processes have ended.
    struct Recorded {
        tool_record::Identity id;
        handles::UniqueHandle process;
    };
    std::vector<Recorded> recorded_;
};

}  // namespace command_interaction
