/*
 * Notes each open request under a lock and, unless told to refuse, carries it out through
 * ShellExecuteW. A static initialiser hands the single instance to user_process.
 */
#include "tests/support/DesktopShellStandIn.h"

#include <shellapi.h>

namespace testsupport {

DesktopShellStandIn& DesktopShellStandIn::Installed() {
    static DesktopShellStandIn shell;
    return shell;
}

HRESULT DesktopShellStandIn::Open(const std::wstring& target, const std::wstring& parameters,
                                  const std::wstring& folder) {
    {
        // The lock covers only the record and the flag. It is gone before ShellExecuteW, so a slow
        // start does not hold up other threads.
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back({target, parameters, folder});
        if (refusing_)
            return REGDB_E_CLASSNOTREG;  // what asking for the shell's windows answers without a shell
    }
    const auto rc = reinterpret_cast<INT_PTR>(
        ::ShellExecuteW(nullptr, L"open", target.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
                        folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
    // ShellExecuteW reports success with a value above 32.
    return rc > 32 ? S_OK : E_FAIL;
}

std::vector<DesktopShellStandIn::Request> DesktopShellStandIn::Take() {
    std::lock_guard<std::mutex> guard(lock_);
    // Returns the list and leaves an empty one in a single step.
    return std::exchange(requests_, {});
}

void DesktopShellStandIn::SetRefusing(bool refusing) {
    std::lock_guard<std::mutex> guard(lock_);
    refusing_ = refusing;
}

namespace {

// Installed before main() runs, for the whole test program.
const bool g_installed = [] {
    user_process::SetDesktopShell(&DesktopShellStandIn::Installed());
    return true;
}();

}  // namespace

}  // namespace testsupport
