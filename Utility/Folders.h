#pragma once
// Where things are, for the unit Utility: the program's folder, the Windows
// drive, the product's temporary folder, known and CSIDL folders, free disk
// space, small path-text operations, and the unit's own trims, case changes
// and ANSI conversions. Nothing here throws or logs.
#include <cstdint>
#include <optional>
#include <string>

#include "Share/WinApi.h"
#include <shtypes.h>

namespace Utility {

// The running program's folder without a trailing separator (cached).
std::wstring GetModuleDir();
// The same folder ending in "\" (cached).
// No caller in the program: kept as a named interface.
std::wstring GetModuleDirWithSlash();

// First character of the Windows folder, such as 'C'.
char GetWindowsDriveLetter();
wchar_t GetWindowsDriveLetterW();
// First byte of the narrow Windows folder.
char GetWindowsDriveLetterA();
// The Windows drive letter followed by ":\".
// No caller in the program: kept as a named interface.
std::wstring GetWindowsDriveRoot();
// The system folder cut after its first "\", such as C:\; empty on failure.
std::wstring GetSystemDriveRoot();

// Kept with no caller in the program: the user's temporary folder is the user's to change, and the folder is
// made by path; the elevated program keeps its files in held folders. file_door_check fails on any call of it
// outside this file.
//
// "<temporary folder>\QMVelmoraReNew", created when missing; the common
// application-data folder stands in for a temporary folder that does not fit
// 260 characters.
std::wstring GetProductTempDir();

// SHGetKnownFolderPath with no flags; empty on failure.
std::wstring GetKnownFolderPath(REFKNOWNFOLDERID id, HANDLE token = nullptr);
// SHGetFolderPathW (current path) ending in "\"; empty on failure.
std::wstring GetFolderPathCsidl(int csidl);

// Total free bytes of the volume whose root is the first three characters of
// `path`; no value for a path of 2 characters or fewer or when the volume
// cannot be asked.
std::optional<uint64_t> GetDiskFreeBytes(const std::wstring& path);

// The text without one trailing "\" or "/".
std::wstring TrimTrailingSlash(std::wstring path);
// The text followed by `separator` unless it is empty or ends in "\" or "/".
// No caller in the program: kept as a named interface.
std::wstring AddTrailingSeparator(std::wstring path, wchar_t separator);
// folder + "\" (unless already there) + part, then one trailing "\" removed.
std::wstring AppendPathPart(std::wstring folder, const std::wstring& part);

// Removes every leading and trailing character that belongs to `set`.
std::wstring TrimChars(std::wstring text, std::wstring set);
// Narrow form: converted from ANSI, trimmed, converted back to the OEM code page.
std::string TrimChars(std::string text, std::string set);
// Space, then tab, then carriage return, then line feed, each pass on the
// result of the one before.
std::wstring TrimW(std::wstring text);
std::string TrimA(std::string text);
std::wstring ToLowerW(std::wstring text);
// No caller in the program: kept as a named interface.
std::string ToLowerA(std::string text);

// ANSI code page to wide text. On failure `error` (when given) receives the
// reason and `out` keeps what it held.
bool Acsi2WideByte(const std::string& in, std::wstring& out, std::wstring* error = nullptr);
std::wstring Acsi2WideByte(const std::string& in);
// Wide text to the OEM code page (not the ANSI one).
bool WideByte2Acsi(const std::wstring& in, std::string& out, std::wstring* error = nullptr);
std::string WideByte2Acsi(const std::wstring& in);

}  // namespace Utility
