/*
 * Starts command-line tools with their standard streams on pipes and owns the channels through
 * which callers talk to them. The Execute overloads convert their text to wide characters and end
 * in one overload, which makes the pipes, starts the process and wraps the handles in a channel.
 * That channel's I/O is then started on the interactor's single I/O thread. The destructor undoes
 * this in a fixed order: close the channels, join the thread, free the channels, and only then
 * strike the tools from the record.
 */
#include "Share/CommandInteractor.h"

#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/CommandIoThread.h"
#include "Share/CommandLineArgs.h"
#include "Share/Handles.h"
#include "Share/OverlappedPipe.h"
#include "log/QMLog.h"

namespace command_interaction {

namespace {

// How long a tool that was ended is waited for before its record is struck.
constexpr DWORD kEndMs = 5000;

// The conversions take the text up to its terminating zero; empty in, empty out.
std::wstring FromAnsi(std::string_view text) {
    return AnsiToWide(std::string(text));
}
std::wstring FromUtf8(std::u8string_view text) {
    return Utf8ToWide(std::string(reinterpret_cast<const char*>(text.data()), text.size()));
}

// " " + (" " + argument)..., each argument quoted where it needs it.
std::wstring ArgumentLine(const std::vector<std::wstring>& args) {
    // The leading space matters: by the usual Windows parsing rules it makes the program name
    // empty, so the first real argument becomes argv[1] and not argv[0].
    return args.empty() ? std::wstring(L" ") : L"  " + command_line::JoinArguments(args);
}

template <class Text, class Convert>
std::vector<std::wstring> Widened(const std::vector<Text>& args, Convert convert) {
    std::vector<std::wstring> wide;
    wide.reserve(args.size());
    for (const Text& arg : args)
        wide.push_back(convert(arg));
    return wide;
}

}  // namespace

CommandInteractor::CommandInteractor() : CommandInteractor(true) {}

CommandInteractor::CommandInteractor(bool hideAndRedirect)
    : hideAndRedirect_(hideAndRedirect), io_(std::make_unique<IoThread>()) {}

CommandInteractor::~CommandInteractor() {
    if (!stop_) {
        stop_ = true;
        for (auto& ch : channels_) {
            ch->Close();
            ch->Wait(INFINITE);
        }
    }
    // Must come before the channels are freed: until the thread has ended, completions may still
    // write into a channel's buffers and use its handles.
    io_->StopAndJoin();
    channels_.clear();
    // A tool is struck only once its process is gone.
    for (const Recorded& tool : recorded_)
        if (::WaitForSingleObject(tool.process.get(), kEndMs) == WAIT_OBJECT_0)
            tool_record::Strike(tool.id);
}

// Answers nullptr on failure, with the cause in GetLastError. The channel returned stays owned by
// the interactor and is valid until its destruction.
CommandChannel* CommandInteractor::Execute(std::wstring_view application, std::wstring_view commandLine) {
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    if (hideAndRedirect_) {
        // Without these flags Windows ignores the standard handles and the show state set in the
        // structure.
        si.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
        si.wShowWindow = SW_HIDE;
    }
    // Both ends of each pipe start out inheritable, so this side's ends are taken out again below.
    // A tool that inherited the writer of its own input would never see that input end.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};

    handles::UniqueHandle childInput, inWriter;
    // Only this side's end is overlapped, as the channel's WriteFileEx needs; the tool gets an
    // ordinary synchronous handle. The output pipe below mirrors this for ReadFileEx.
    if (!CreateOverlappedPipe(childInput.put(), inWriter.put(), &sa, 0, 0, FILE_FLAG_OVERLAPPED))
        return nullptr;
    handles::UniqueHandle outReader, childOutput;
    // Closes what was made so far and answers the failure with its error.
    const auto fail = [&](DWORD err) -> CommandChannel* {
        // The handles are closed before the error is set, because closing them could overwrite it.
        childInput.reset();
        inWriter.reset();
        outReader.reset();
        childOutput.reset();
        ::SetLastError(err);
        return nullptr;
    };
    if (!CreateOverlappedPipe(outReader.put(), childOutput.put(), &sa, 0, FILE_FLAG_OVERLAPPED, 0))
        return fail(::GetLastError());
    // Only the child's ends are inherited.
    ::SetHandleInformation(inWriter.get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(outReader.get(), HANDLE_FLAG_INHERIT, 0);
    si.hStdInput = childInput.get();
    si.hStdOutput = childOutput.get();
    // Errors share the output pipe, so ReadOutput returns both streams mixed in the order they
    // were written.
    si.hStdError = childOutput.get();

    std::wstring cmd(commandLine);
    // The tool by its full path: a bare name is the system folder's.
    const std::wstring app = application.empty() ? child_start::ProgramOfCommandLine(cmd)
                                                 : child_start::ProgramPath(std::wstring(application));
    child_start::Options options;
    options.inheritHandles = true;
    options.startup = &si;
    // The file name alone: C:\Tools\a.exe gives a.exe. With no separator, npos + 1 wraps to 0 and
    // the whole text is kept.
    options.recordAs = app.substr(app.find_last_of(L"\\/") + 1);
    PROCESS_INFORMATION pi{};
    const bool started = child_start::Start(app, cmd, options, pi);
    if (!started) {
        DWORD err = ::GetLastError();
        QMLOG_ERROR(L"CreateProcessW failed, error: {}, command: {}", err, cmd);
        return fail(err);
    }
    ::CloseHandle(pi.hThread);
    handles::UniqueHandle process(pi.hProcess);
    // A processId of 0 means there is no record to strike; the checks below rely on it.
    const tool_record::Identity id =
        tool_record::IsKept() ? tool_record::IdentityOf(pi.hProcess) : tool_record::Identity{};

    // The channel keeps its copy of the tool's output end open, so the pipe does not break when
    // the tool exits. The end is noticed through this handle, which stays usable after Close has
    // closed the channel's main process handle.
    HANDLE watch = nullptr;
    if (!DuplicateWatchHandle(pi.hProcess, &watch)) {
        DWORD err = ::GetLastError();
        // The tool is already running here, so it is ended rather than left without a channel. Its
        // record goes only if its end is confirmed.
        QMLOG_ERROR(L"DuplicateHandle failed, error: {}, command: {}", err, cmd);
        ::TerminateProcess(process.get(), 1);
        if (::WaitForSingleObject(process.get(), kEndMs) == WAIT_OBJECT_0 && id.processId != 0)
            tool_record::Strike(id);
        process.reset();
        return fail(err);
    }
    // A further handle, independent of the channel's, lets the destructor wait for the process
    // after the channels are gone.
    if (id.processId != 0) {
        Recorded tool{id, {}};
        if (::DuplicateHandle(::GetCurrentProcess(), process.get(), ::GetCurrentProcess(), tool.process.put(),
                              SYNCHRONIZE, FALSE, 0))
            recorded_.push_back(std::move(tool));
    }

    // The channel owns every handle from here on.
    std::unique_ptr<CommandChannel> ch(new CommandChannel(io_.get(), process.release(), watch,
                                                          outReader.release(), childInput.release(),
                                                          childOutput.release(), inWriter.release()));
    // Taken before the move, which leaves ch empty.
    CommandChannel* raw = ch.get();
    channels_.push_back(std::move(ch));
    // Completion routines run on the thread that issued the I/O, so the first read has to be
    // issued there and not here.
    io_->Post([raw] { raw->Start(); });
    return raw;
}

bool CommandInteractor::DuplicateWatchHandle(HANDLE process, HANDLE* watch) {
    return ::DuplicateHandle(::GetCurrentProcess(), process, ::GetCurrentProcess(), watch, SYNCHRONIZE, FALSE,
                             0) != FALSE;
}

CommandChannel* CommandInteractor::Execute(std::wstring_view commandLine) {
    // The empty application makes the main overload take the program from the command line itself.
    return Execute(L"", commandLine);
}

CommandChannel* CommandInteractor::Execute(std::string_view commandLine) {
    return Execute(L"", FromAnsi(commandLine));
}

CommandChannel* CommandInteractor::Execute(std::u8string_view commandLine) {
    return Execute(L"", FromUtf8(commandLine));
}

CommandChannel* CommandInteractor::Execute(std::string_view application, std::string_view commandLine) {
    return Execute(FromAnsi(application), FromAnsi(commandLine));
}

CommandChannel* CommandInteractor::Execute(std::u8string_view application, std::u8string_view commandLine) {
    return Execute(FromUtf8(application), FromUtf8(commandLine));
}

CommandChannel* CommandInteractor::Execute(std::string_view application,
                                           const std::vector<std::string>& args) {
    return Execute(FromAnsi(application), Widened(args, [](const std::string& a) { return FromAnsi(a); }));
}

CommandChannel* CommandInteractor::Execute(std::u8string_view application,
                                           const std::vector<std::u8string>& args) {
    return Execute(FromUtf8(application), Widened(args, [](const std::u8string& a) { return FromUtf8(a); }));
}

CommandChannel* CommandInteractor::Execute(std::wstring_view application,
                                           const std::vector<std::wstring>& args) {
    // The temporary line lives until the call returns, and the main overload copies it, so the
    // view does not outlast its text.
    return Execute(application, std::wstring_view(ArgumentLine(args)));
}

}  // namespace command_interaction
