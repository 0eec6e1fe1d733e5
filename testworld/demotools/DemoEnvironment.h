#pragma once
// What the demo tools tell the tests of the environment they were started
// with: a variable's value.
#include <windows.h>

#include <string>

namespace demo_environment {

inline std::wstring Value(const wchar_t* name) {
    static wchar_t value[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

}  // namespace demo_environment
