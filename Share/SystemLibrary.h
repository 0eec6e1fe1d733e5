#pragma once
// Loading the libraries the program takes from Windows (or from a driver's
// folder) so that neither the program's folder nor the current folder, which
// an unelevated process may fill, is ever searched.
//
// The LOAD_LIBRARY_SEARCH_* flags do that, but Windows 7 without its loader
// update (KB2533623) refuses them (ERROR_INVALID_PARAMETER). There the library
// is loaded by its full path with LOAD_WITH_ALTERED_SEARCH_PATH, so that it and
// its own imports come from its folder first and then the system folder.
#include <string>

#include "Share/WinApi.h"

// Where libraries come from: LoadLibraryExW, or a test's stand-in for a
// Windows that refuses some flags.
class ILibraryLoader {
public:
    virtual ~ILibraryLoader() = default;
    // As LoadLibraryExW (no file handle); the last error is set on failure.
    virtual HMODULE Load(const wchar_t* file, DWORD flags) = 0;
};

namespace system_library {

// The process's loader; nullptr returns to LoadLibraryExW.
void SetLoader(ILibraryLoader* loader);

// A library of the system folder by its file name (".dll" is added when the
// name has none); null when it cannot be loaded (the last error says why).
HMODULE LoadFromSystemFolder(const std::wstring& name);

// The library at a full path; its imports come from its folder and the system
// folder only. Null when it cannot be loaded (the last error says why).
HMODULE LoadByFullPath(const std::wstring& path);

// Restricts, for the whole process, where a library named without a folder is
// looked for: the system folder and the program's folder only (never the
// current folder or PATH). Answers false where Windows has no such setting
// (Windows 7 without its loader update) or refused it.
bool RestrictDllSearch();

}  // namespace system_library
