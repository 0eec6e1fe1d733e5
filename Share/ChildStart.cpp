/*
 * Turns a program name into a full path and starts it as a child process with an environment built
 * for it. The path helpers serve callers that hold a bare name or a whole command line, while
 * Start itself refuses anything but a full path. Start works in a fixed order: environment, list
 * of inherited handles, creation with retry, record, resume. Failures before creation leave no
 * process behind; failures after it terminate the still suspended child, close both handles and
 * zero the caller's structure.
 */
#include "Share/ChildStart.h"

#include <vector>

#include "Share/ChildEnvironment.h"
#include "Share/PathUtils.h"
#include "Share/ProcessStart.h"
#include "Share/ToolRecord.h"
#include "log/QMLog.h"

namespace child_start {

// A drive path needs a separator as its third character: "C:\a" passes, while "C:a" fails because
// it depends on the current folder of that drive.
bool IsFullPath(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
    // Only backslashes count for the server form, and something must follow them: "\\" alone has
    // size 2 and fails.
    return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
}

std::wstring ProgramPath(const std::wstring& program) {
    if (IsFullPath(program))
        return program;
    // The colon is refused along with the slashes, so "X:x" cannot pass as a bare name.
    if (program.empty() || program.find_first_of(L"\\/:") != std::wstring::npos)
        return {};
    // Any dot counts as an extension: "cmd" becomes "cmd.exe", while "a.b" stays as it is.
    const bool hasExtension = program.find(L'.') != std::wstring::npos;
    return SystemFilePath(hasExtension ? program : program + L".exe");
}

// Cuts out the first token and hands it to ProgramPath, so a relative path or an empty pair of
// quotes gives the empty string here too.
std::wstring ProgramOfCommandLine(const std::wstring& commandLine) {
    const size_t begin = commandLine.find_first_not_of(L" \t");
    if (begin == std::wstring::npos)
        return {};
    std::wstring first;
    if (commandLine[begin] == L'"') {
        // With quotes at 0 and 5 the length is 5 - 0 - 1 = 4, the text without either quote. If
        // the closing quote is missing, the rest of the line is taken.
        const size_t end = commandLine.find(L'"', begin + 1);
        first =
            commandLine.substr(begin + 1, end == std::wstring::npos ? std::wstring::npos : end - begin - 1);
    } else {
        const size_t end = commandLine.find_first_of(L" \t", begin);
        first = commandLine.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
    }
    return ProgramPath(first);
}

namespace {

// The standard handles a start names that can be inherited, each once.
std::vector<HANDLE> InheritedHandles(const STARTUPINFOW& startup) {
    std::vector<HANDLE> handles;
    // Without this flag Windows does not read the three fields as standard handles, so their
    // values must not be used.
    if (!(startup.dwFlags & STARTF_USESTDHANDLES))
        return handles;
    for (HANDLE h : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
        DWORD flags = 0;
        // CreateProcess fails when its handle list names a handle that is not inheritable, so such
        // handles are left out here.
        if (h == nullptr || h == INVALID_HANDLE_VALUE || !::GetHandleInformation(h, &flags) ||
            !(flags & HANDLE_FLAG_INHERIT))
            continue;
        // Output and error are often the same handle, and the list must not name it twice.
        bool listed = false;
        for (HANDLE seen : handles)
            listed = listed || seen == h;
        if (!listed)
            handles.push_back(h);
    }
    return handles;
}

// A start's attribute list that names the handles the child inherits.
class AttributeList {
public:
    AttributeList() = default;
    // A copy would share list_, which points into memory_ of the first object, and would delete
    // the same list twice.
    AttributeList(const AttributeList&) = delete;
    AttributeList& operator=(const AttributeList&) = delete;
    ~AttributeList() {
        if (list_)
            ::DeleteProcThreadAttributeList(list_);
    }
    // The handles must outlive the list (the start reads them).
    bool Make(const std::vector<HANDLE>& handles) {
        // The attribute keeps a pointer to the array, not its contents, so the array has to be a
        // member that lives as long as the list.
        handles_ = handles;
        // The first call is expected to fail; it only reports the size needed, so the size is
        // tested and not the result.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        if (size == 0)
            return false;
        memory_.assign(size, 0);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size))
            return false;
        // Set once the list is initialised and before the update, so the destructor frees it even
        // when the update fails, and never touches raw memory.
        list_ = list;
        return ::UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                           handles_.size() * sizeof(HANDLE), nullptr, nullptr) != FALSE;
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

bool Start(const std::wstring& program, const std::wstring& commandLine, const Options& options,
           PROCESS_INFORMATION& started) {
    // Cleared first, so that a refused start leaves null handles and no old values.
    started = PROCESS_INFORMATION{};
    if (!IsFullPath(program)) {
        // The last error is set after the log call, which could otherwise overwrite it.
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
    // A child that inherits gets its standard handles and nothing else: every
    // other inheritable handle of the program (a file another thread or a
    // library holds open) would stay open in the child for as long as it
    // runs, and keep that file from being renamed or deleted meanwhile.
    STARTUPINFOEXW extended{};
    extended.StartupInfo = options.startup ? *options.startup : defaults;
    const std::vector<HANDLE> passed =
        options.inheritHandles ? InheritedHandles(extended.StartupInfo) : std::vector<HANDLE>{};
    AttributeList attributes;
    if (!passed.empty() && !attributes.Make(passed)) {
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"not started, the handles it inherits cannot be listed: {} {}", program, error);
        ::SetLastError(error);
        return false;
    }
    extended.lpAttributeList = attributes.get();
    // The size and EXTENDED_STARTUPINFO_PRESENT must agree on which structure is passed, so both
    // depend on attributes.get().
    extended.StartupInfo.cb = attributes.get() ? sizeof extended : sizeof extended.StartupInfo;
    STARTUPINFOW* startup = &extended.StartupInfo;
    // Inheriting without a list would pass on every inheritable handle, so an empty list turns
    // inheritance off even when options.inheritHandles is set.
    const BOOL inherit = passed.empty() ? FALSE : TRUE;
    // A recorded child runs only once its record is written: a kill of the
    // program a moment later still leaves it on record.
    const bool record = !options.recordAs.empty() && tool_record::IsKept();
    const DWORD flags = options.flags | CREATE_UNICODE_ENVIRONMENT | (record ? CREATE_SUSPENDED : 0) |
                        (attributes.get() ? EXTENDED_STARTUPINFO_PRESENT : 0);
    const wchar_t* folder = options.folder.empty() ? nullptr : options.folder.c_str();
    // CreateProcess may write into the command line.
    std::wstring line = commandLine;
    const bool done = process_start::StartWithRetry([&] {
        if (options.token)
            return ::CreateProcessAsUserW(options.token, program.c_str(), line.data(), nullptr, nullptr,
                                          inherit, flags, environment.data(), folder, startup,
                                          &started) != FALSE;
        return ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit, flags,
                                environment.data(), folder, startup, &started) != FALSE;
    });
    // An unrecorded child is finished here; if the caller asked for CREATE_SUSPENDED, it is still
    // suspended.
    if (!done || !record)
        return done;
    if (!tool_record::Add(started.hProcess, options.recordAs)) {
        // The error is saved before logging and clean-up can change it. The child has not been
        // resumed, so ending it now means it never ran its program.
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"not started, the run cannot be recorded: {}", program);
        ::TerminateProcess(started.hProcess, 1);
        ::WaitForSingleObject(started.hProcess, 5000);
        ::CloseHandle(started.hThread);
        ::CloseHandle(started.hProcess);
        // Both handles are closed, so the caller must not find their old values.
        started = PROCESS_INFORMATION{};
        ::SetLastError(error != ERROR_SUCCESS ? error : ERROR_WRITE_FAULT);
        return false;
    }
    // A caller that asked for CREATE_SUSPENDED resumes the child itself. ResumeThread returns the
    // earlier suspend count, or -1 on failure.
    if (!(options.flags & CREATE_SUSPENDED) && ::ResumeThread(started.hThread) == static_cast<DWORD>(-1)) {
        const DWORD error = ::GetLastError();
        QMLOG_ERROR(L"not started, the child cannot be resumed: {} {}", program, error);
        // The identity is taken while the process handle is still open, for use after the child
        // has ended.
        const tool_record::Identity id = tool_record::IdentityOf(started.hProcess);
        ::TerminateProcess(started.hProcess, 1);
        // The record is struck only once the child is known to have ended; after a timeout it
        // stays, as the process may still exist.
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
