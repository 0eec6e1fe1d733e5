// Test programs only: the switches that steer the stand-ins of the tools
// (VELMORA_*, set in the test program's own environment) and the Wine
// session's choice of built-in or stand-in programs and its debug channels
// (WINEDLLOVERRIDES, WINEDEBUG) reach the children the program starts, beside
// the names every child gets. The program as it ships passes no such name.
#include <cwchar>
#include <string_view>

#include "Share/ChildEnvironment.h"

namespace {

bool IsStandInSwitch(std::wstring_view name) {
    const auto is = [&](std::wstring_view other) {
        return name.size() == other.size() && _wcsnicmp(name.data(), other.data(), other.size()) == 0;
    };
    constexpr std::wstring_view kPrefix = L"VELMORA_";
    return (name.size() > kPrefix.size() && _wcsnicmp(name.data(), kPrefix.data(), kPrefix.size()) == 0) ||
           is(L"WINEDLLOVERRIDES") || is(L"WINEDEBUG");
}

const bool g_installed = [] {
    child_environment::SetPassedNames(IsStandInSwitch);
    return true;
}();

}  // namespace
