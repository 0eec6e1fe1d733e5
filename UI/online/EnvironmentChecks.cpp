/*
 * Answers yes/no questions about the PC by passing each on to a helper of the program or to
 * Windows. The small functions in the unnamed namespace hold the real tests, and one macro wraps
 * them as members of both classes, so a change to a test reaches both sets at once. Most members
 * write a trace line before they answer; the administrator and Windows version checks do not.
 */
#include "UI/online/EnvironmentChecks.h"

#include <shlobj.h>

#include <string>

#include "Share/PathUtils.h"
#include "Share/WinApi.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "Utility/Processes.h"
#include "UI/common/AppHelpers.h"
#include "frame/GlobalParamsMgr.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"

namespace {

// The trace line each named check writes first; the location names the set
// and the check ("EnvTestHelper::checkNetworkAvailable").
void Trace(const char* where, const char* text) {
    // File and line are the same for every check, so the name in `where` is what tells the trace
    // lines apart.
    QMLogInit::LogLine(spdlog::source_loc{__FILE__, __LINE__, where}, spdlog::level::trace, text);
}

bool NetworkAvailable() {
    return app_helpers::IsInternetReachable();
}

// Asks about this program's own executable path, not about the system as a whole.
bool CompatMode() {
    return Utility::IsCompatModeSet(GetExeFilePath());
}

// In a 32-bit process on 64-bit Windows, System32 paths lead to SysWOW64; the look without
// redirection sees the real system folder.
bool ReagentcExists() {
    return Utility::FileExistsNoRedirect(SystemFilePath(L"ReAgentc.exe"));
}

// Under UAC this is false for an administrator whose process was not elevated.
bool IsAdmin() {
    return ::IsUserAnAdmin() != FALSE;
}

// The bound is exclusive: 10 passes, 9 does not.
bool IsWin10OrLater() {
    return Utility::GetRtlVersion() > 9;
}

}  // namespace

// One definition for both sets, so that the twins cannot drift apart.
#define VELMORA_SHARED_CHECKS(Set)                                                   \
    bool Set::checkSysDriverIsBitLocker() {                                          \
        Trace(#Set "::checkSysDriverIsBitLocker", "check system drive is bitlock");  \
        return false;                                                                \
    }                                                                                \
    bool Set::checkNetworkAvailable() {                                              \
        Trace(#Set "::checkNetworkAvailable", "check network available");            \
        return NetworkAvailable();                                                   \
    }                                                                                \
    bool Set::checkCompatMode() {                                                    \
        Trace(#Set "::checkCompatMode", "check compat mode");                        \
        return CompatMode();                                                         \
    }                                                                                \
    bool Set::checkRemovableDrivesExist() {                                          \
        Trace(#Set "::checkRemovableDrivesExist", "check removeable drives exists"); \
        return false;                                                                \
    }                                                                                \
    bool Set::checkDiskPartitionAvailable() {                                        \
        Trace(#Set "::checkDiskPartitionAvailable", "check disk available");         \
        return false;                                                                \
    }                                                                                \
    bool Set::checkIsAdmin() {                                                       \
        return IsAdmin();                                                            \
    }                                                                                \
    bool Set::checkIsWin10OrLater() {                                                \
        return IsWin10OrLater();                                                     \
    }

// The macro's #Set turns the class name into text, so this expansion logs names such as
// "EnvTestHelper::checkCompatMode".
VELMORA_SHARED_CHECKS(EnvTestHelper)
VELMORA_SHARED_CHECKS(SystemEnvironmentChecker)

#undef VELMORA_SHARED_CHECKS

bool SystemEnvironmentChecker::checkReagentcExists() {
    Trace("SystemEnvironmentChecker::checkReagentcExists", "check reagentc exists");
    return ReagentcExists();
}

// Takes the answer from the shared GlobalParamsMgr instance instead of asking Windows here.
bool SystemEnvironmentChecker::checkWinreIsEnabled() {
    Trace("SystemEnvironmentChecker::checkWinreIsEnabled", "check winre is enabled");
    return GlobalParamsMgr::Instance().IsWinREEnabled();
}
