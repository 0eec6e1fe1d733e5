#pragma once
// The one place that asks Windows where the running program (or a module of
// it) lies. Everything else takes the program's path and folder from here.
#include <filesystem>
#include <string>

// log/ stands below Share/ and its WinApi.h: the build defines the same API
// level and macro set for every unit, so <windows.h> gives the same API here.
#include <windows.h>

// Full path of a module's file (the program's for a null module), read with a
// buffer that grows as needed; empty when Windows cannot tell.
std::wstring GetModuleFilePathOf(HMODULE module);
// Full path of the running program. Cached after the first successful read.
std::wstring GetExeFilePath();

// Folder of the running program, without a trailing separator. Cached after the
// first successful read of the module path.
std::filesystem::path GetExeDirectory();

// The part of a module path before its last "\" or "/" (the whole text when it
// has neither).
std::wstring ExeDirectoryFromModulePath(const std::wstring& modulePath);
