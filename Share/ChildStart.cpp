#include "Share/ChildStart.h"

#include <vector>

#include "Share/ChildEnvironment.h"
#include "Share/PathUtils.h"
#include "Share/ProcessStart.h"
#include "Share/ToolRecord.h"
#include "log/QMLog.h"

namespace child_start {

bool IsFullPath(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
    return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
}

std::wstring ProgramPath(const std::wstring& program) {
    if (IsFullPath(program))
        return program;
    if (program.empty() || program.find_first_of(L"\\/:") != std::wstring::npos)
        return {};
    const bool hasExtension = program.find(L'.') != std::wstring::npos;
    return SystemFilePath(hasExtension ? program : program + L".exe");
}

std::wstring ProgramOfCommandLine(const std::wstring& commandLine) {
    const size_t begin = commandLine.find_first_not_of(L" \t");
    if (begin == std::wstring::npos)
        return {};
    std::wstring first;
    if (commandLine[begin] == L'"') {
        const size_t end = commandLine.find(L'"', begin + 1);
        first =
            commandLine.substr(begin + 1, end == std::wstring::npos ? std::wstring::npos : end - begin - 1);
    } else {
        const size_t end = commandLine.find_first_of(L" \t", begin);
        first = commandLine.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    }
    return ProgramPath(first);
}

bool Start(const std::wstring& program, const std::wstring& commandLine, const Options& options,
           PROCESS_INFORMATION& started) {
    started = PROCESS_INFORMATION{};
    if (!IsFullPath(program)) {
        QMLOG_ERROR(L"not started, the program is no full path: {}", program);
        ::SetLastError(ERROR_BAD_PATHNAME);
        return false;
    }
    std::vector<wchar_t> environment = child_environment::ForChild(options.userBlock, options.temp);
    if (environment.empty()) {
        QMLOG_ERROR(L"not started, the run has no temporary folder of its own: {}", program);
        ::SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    STARTUPINFOW defaults{};
    defaults.cb = sizeof defaults;
    STARTUPINFOW* startup = options.startup ? options.startup : &defaults;
    // A recorded child runs only once its record is written: a kill of the
    // program a moment later still leaves it on record.
    const bool record = !options.recordAs.empty() && tool_record::IsKept();
    const DWORD flags = options.flags | CREATE_UNICODE_ENVIRONMENT | (record ? CREATE_SUSPENDED : 0);
    const wchar_t* folder = options.folder.empty() ? nullptr : options.folder.c_str();
    // CreateProcess may write into the command line.
    std::wstring line = commandLine;
    const bool done = process_start::StartWithRetry([&] {
        if (options.token)
            return ::CreateProcessAsUserW(options.token, program.c_str(), line.data(), nullptr, nullptr,
                                          options.inheritHandles, flags, environment.data(), folder, startup,
                                          &started) != FALSE;
        return ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, options.inheritHandles, flags,
                                environment.data(), folder, startup, &started) != FALSE;
    });
    if (!done || !record)
        return done;
    if (!tool_record::Add(started.hProcess, options.recordAs)) {
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"not started, the run cannot be recorded: {}", program);
        ::TerminateProcess(started.hProcess, 1);
        ::WaitForSingleObject(started.hProcess, 5000);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        started = PROCESS_INFORMATION{};
        ::SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
        return false;
    }
    if (!(options.flags & CREATE_SUSPENDED) && ::ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"not started, the child cannot be resumed: {} {}", program, error);
        const tool_record::Identity id = tool_record::IdentityOf(started.hProcess);
        ::TerminateProcess(started.hProcess, 1);
        if (::WaitForSingleObject(started.hProcess, 5000) == WAIT_OBJECT_0)
            tool_record::Strike(id);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        started = PROCESS_INFORMATION{};
        ::SetLastError(error);
        return false;
    }
    return true;
}

}  // namespace child_start
