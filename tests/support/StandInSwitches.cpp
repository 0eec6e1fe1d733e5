// Test programs only: the switches that steer the stand-ins of the tools
// (VELMORA_*, set in the test program's own environment) reach the children
// the program starts, beside the names every child gets. The program as it
// ships passes no such name.
#include <cwchar>
#include <string_view>

#include "Share/ChildEnvironment.h"

namespace {

bool IsStandInSwitch(std::wstring_view name) {
    constexpr std::wstring_view kPrefix = L"VELMORA_";
    return name.size() > kPrefix.size() && _wcsnicmp(name.data(), kPrefix.data(), kPrefix.size()) == 0;
}

const bool g_installed = [] {
    child_environment::SetPassedNames(IsStandInSwitch);
    return true;
}();

}  // namespace
