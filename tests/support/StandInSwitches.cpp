// Test programs only: the switches that steer the stand-ins of the tools
// (VELMORA_*, set in the test program's own environment) reach the children
// the program starts, beside the names every child gets. The program as it
// ships passes no such name. What they start gets the test program's TEMP.
#include <cwchar>
#include <string>
#include <string_view>

#include "Share/ChildEnvironment.h"
#include "Share/WinApi.h"

namespace {

bool IsStandInSwitch(std::wstring_view name) {
    constexpr std::wstring_view kPrefix = L"VELMORA_";
    return name.size() > kPrefix.size() && _wcsnicmp(name.data(), kPrefix.data(), kPrefix.size()) == 0;
}

// The test program's own TEMP (no trailing backslash), as TEMP and TMP of
// what it starts: the program's run folder is the start-up's, and a test
// that needs one makes its own (run_temp::RunTempFolder).
std::wstring OwnTemp() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring folder(buffer, length > 0 && length <= MAX_PATH ? length : 0);
    if (folder.size() > 3 && folder.back() == L'\\')
        folder.pop_back();
    return folder;
}

const bool g_installed = [] {
    child_environment::SetPassedNames(IsStandInSwitch);
    child_environment::SetRunTemp(OwnTemp());
    return true;
}();

}  // namespace
