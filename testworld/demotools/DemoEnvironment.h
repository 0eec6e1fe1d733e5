#pragma once
// What the demo tools tell the tests of the environment they were started
// with: a variable's value, and whether the block came sorted by name.
#include <windows.h>

#include <string>

namespace demo_environment {

inline std::wstring Value(const wchar_t* name) {
    static wchar_t value[32768];
    const DWORD n = ::GetEnvironmentVariableW(name, value, 32768);
    return n > 0 && n < 32768 ? std::wstring(value, n) : std::wstring();
}

// The block as the process got it, in order by name without regard to case
// (ordinal, as Windows requires of a block given to a new process)?
inline bool BlockSorted() {
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block)
        return false;
    bool sorted = true;
    std::wstring last;
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
        std::wstring name(entry);
        name = name.substr(0, name.find(L'=', 1));
        if (!last.empty() &&
            ::CompareStringOrdinal(last.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_GREATER_THAN)
            sorted = false;
        last = name;
    }
    ::FreeEnvironmentStringsW(block);
    return sorted;
}

}  // namespace demo_environment
