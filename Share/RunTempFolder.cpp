/*
 * Gives this process a temporary folder of its own and clears away those of processes that have
 * ended. Prepare holds the parent, sweeps it, makes the new folder and only then switches TEMP,
 * TMP and the children's setting, keeping the old values in the object; Remove puts them back and
 * deletes the folder. The folder's name begins with the process id, which is how a later sweep
 * finds out whether its owner still runs. A held folder_ marks a successful Prepare.
 */
#include "Share/RunTempFolder.h"

#include <cstdlib>
#include <cwctype>
#include <vector>

#include "Share/ChildEnvironment.h"
#include "Share/RandomText.h"
#include "log/QMLog.h"

namespace run_temp {

namespace {

// RunOfFolderName accepts only names with exactly this many characters after the dash, so folders
// made with another length are skipped by the sweep.
constexpr size_t kRandomLength = 12;

bool Variable(const wchar_t* name, std::wstring& value) {
    std::vector<wchar_t> buffer(32768);
    const DWORD n = ::GetEnvironmentVariableW(name, buffer.data(), static_cast<DWORD>(buffer.size()));
    // Zero means missing or empty; a result of the buffer's size or more is the size needed, with
    // no value copied.
    if (n == 0 || n >= buffer.size())
        return false;
    value.assign(buffer.data(), n);
    return true;
}

// The process's variable and the C runtime's copy of it; null removes it.
bool SetVariable(const wchar_t* name, const wchar_t* value) {
    // An empty value after the equals sign removes the name from the runtime's copy, matching what
    // null does in the call below.
    _wputenv((std::wstring(name) + L"=" + (value ? value : L"")).c_str());
    return ::SetEnvironmentVariableW(name, value) != FALSE;
}

}  // namespace

bool IsProcessRunning(DWORD processId) {
    handles::UniqueHandle process(
        ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, processId));
    if (!process)
        return ::GetLastError() != ERROR_INVALID_PARAMETER;  // no such process: ended
    // A process object is signalled once its process has ended, even while open handles keep the
    // object alive, so a timeout of the zero wait means it still runs.
    return ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

DWORD RunOfFolderName(const std::wstring& name) {
    const size_t dash = name.find(L'-');
    // Ten digits are enough for the largest DWORD, 4294967295, and cannot overflow the 64-bit id.
    // "4321-" and 12 characters pass with dash 4 and size 17.
    if (dash == 0 || dash == std::wstring::npos || dash > 10 || name.size() != dash + 1 + kRandomLength)
        return 0;
    unsigned long long id = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (name[i] < L'0' || name[i] > L'9')
            return 0;
        id = id * 10 + static_cast<unsigned>(name[i] - L'0');
    }
    // iswalnum may accept letters beyond ASCII, depending on the locale; the 0x7F bound shuts them
    // out.
    for (size_t i = dash + 1; i < name.size(); ++i)
        if (!std::iswalnum(static_cast<std::wint_t>(name[i])) || name[i] > 0x7F)
            return 0;
    return id > 0 && id <= 0xFFFFFFFFull ? static_cast<DWORD>(id) : 0;
}

int RemoveEndedRuns(const std::wstring& parent, const std::function<bool(DWORD)>& isRunning) {
    WIN32_FIND_DATAW found{};
    HANDLE search = ::FindFirstFileExW((parent + L"\\*").c_str(), FindExInfoBasic, &found,
                                       FindExSearchLimitToDirectories, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE)
        return 0;
    // Names are gathered first and removed after the search is closed, so the listing does not
    // change while it is being read.
    std::vector<std::wstring> ended;
    do {
        const DWORD run = RunOfFolderName(found.cFileName);
        if (run == 0 || run == ::GetCurrentProcessId() || isRunning(run))
            continue;
        ended.emplace_back(found.cFileName);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    int removed = 0;
    for (const std::wstring& name : ended) {
        const protected_folder::Removed result = protected_folder::RemoveTree(parent + L"\\" + name);
        if (result.complete)
            ++removed;
        else
            QMLOG_WARN(L"the temporary folder of an ended run is not all gone: {}\\{}", parent, name);
    }
    return removed;
}

RunTempFolder::~RunTempFolder() = default;

bool RunTempFolder::Prepare(const std::wstring& parent) {
    const protected_folder::HeldFolder held = protected_folder::Open(
        parent, protected_folder::FolderUse::kPrepare, protected_folder::Readers::kAdministratorsOnly);
    if (!held) {
        QMLOG_ERROR(L"no folder for the runs' temporary files: {}", parent);
        return false;
    }
    RemoveEndedRuns(held.Path());
    const std::wstring name = std::to_wstring(::GetCurrentProcessId()) + L"-" + RandomString(kRandomLength);
    protected_folder::HeldFolder folder =
        protected_folder::Open(held.PathOf(name), protected_folder::FolderUse::kPrepare,
                               protected_folder::Readers::kAdministratorsOnly);
    if (!folder) {
        QMLOG_ERROR(L"no temporary folder of this run in {}", parent);
        return false;
    }
    // The old values must be read before the first SetVariable, and the flags tell Remove whether
    // to restore a value or remove the variable.
    hadTemp_ = Variable(L"TEMP", oldTemp_);
    hadTmp_ = Variable(L"TMP", oldTmp_);
    if (!SetVariable(L"TEMP", folder.Path().c_str()) || !SetVariable(L"TMP", folder.Path().c_str())) {
        QMLOG_ERROR(L"cannot set TEMP and TMP to {}: {}", folder.Path(), ::GetLastError());
        SetVariable(L"TEMP", hadTemp_ ? oldTemp_.c_str() : nullptr);
        SetVariable(L"TMP", hadTmp_ ? oldTmp_.c_str() : nullptr);
        return false;
    }
    QMLOG_INFO(L"the run's temporary folder: {}", folder.Path());
    // Done only after both variables are set, so the failure path above has no children's setting
    // to undo.
    oldRunTemp_ = child_environment::SetRunTemp(folder.Path());
    folder_ = std::move(folder);
    return true;
}

void RunTempFolder::Remove() {
    if (!folder_)
        return;
    // Copied because the next line replaces the object that the path comes from.
    const std::wstring path = folder_.Path();
    folder_ = protected_folder::HeldFolder();
    child_environment::SetRunTemp(oldRunTemp_);
    SetVariable(L"TEMP", hadTemp_ ? oldTemp_.c_str() : nullptr);
    SetVariable(L"TMP", hadTmp_ ? oldTmp_.c_str() : nullptr);
    if (!protected_folder::RemoveTree(path).complete)
        QMLOG_WARN(L"the run's temporary folder is not all gone: {}", path);
}

RunTempFolder& ProgramRunTemp() {
    static RunTempFolder folder;
    return folder;
}

}  // namespace run_temp
