#pragma once
#include <filesystem>

// Folder of the running program, without a trailing separator. Cached after the
// first successful read of the module path.
std::filesystem::path GetExeDirectory();

// The part of a module path before its last "\" or "/" (the whole text when it
// has neither).
std::wstring ExeDirectoryFromModulePath(const std::wstring& modulePath);
