#pragma once
// Small facts and actions about the running Windows: processor architecture,
// Windows 10 tests, D3DCompiler presence, shell links with all properties, the
// user's Run entries, privileges, logging off or shutting down, and the drive
// list as the limited token of an elevated user sees it.
#include <cstdint>
#include <functional>
#include <string>

#include "Share/WinApi.h"

namespace Utility {

struct FileVersion {
    uint32_t major = 0, minor = 0, build = 0, revision = 0;
};

// 0 x86, 1 x64, 3 ARM64, 4 anything else.
// No caller in the program: kept as a named interface.
int GetNativeArchKind();
int ArchKindOf(WORD architecture);
// The next two have no caller in the program: kept as a named interface.
bool IsWindows10OrLaterByRegistry();
bool IsD3DCompilerUsable();
bool HasD3DCompilerDll();
// kernel32's file version, its revision raised to the registry's UBR on
// Windows 10 and later; read once per process.
FileVersion GetKernel32Version();
// The revision rule alone: the larger of the file's revision and UBR from major 10 on.
FileVersion ApplyUpdateRevision(FileVersion file, bool hasUbr, DWORD ubr);
FileVersion QueryFileVersion(const std::wstring& file);

// Both kept with no caller in the program: they make the link's folder and the link by path; the program's
// shortcuts go through CreateShortcut into folders only administrators change. file_door_check fails on any
// call of one outside this file.
//
// The caller has initialised COM.
// No caller in the program: kept as a named interface.
bool CreateShortcutEx(const std::wstring& linkPath, const std::wstring& target, const std::wstring& arguments,
                      const std::wstring& description, const std::wstring& iconPath, unsigned iconIndex);
bool CreateDirectoryTree(const std::wstring& folder);
std::wstring RemoveFileSpec(const std::wstring& path);

// Writes (add) or deletes the value under the current user's Run key; the
// write's or delete's result (deleting a value that is not there is false).
// The next two have no caller in the program: kept as a named interface.
bool SetRunAtStartup(bool add, const std::wstring& valueName, const std::wstring& command);
bool IsRunAtStartup(const std::wstring& valueName);

bool EnablePrivilege(const wchar_t* privilegeName);
// 0 log off, 1 shut down, 2 restart; any other mode does nothing and answers false.
bool ExitSystem(int mode, bool force);
// The same with the final ExitWindowsEx call given (for tests).
bool ExitSystem(int mode, bool force, const std::function<BOOL(UINT flags, DWORD reason)>& exitWindows);

// Windows error code, 0 on success.
// No caller in the program: kept as a named interface.
DWORD GetLogicalDriveStringsAsUser(DWORD bufferChars, wchar_t* buffer);

}  // namespace Utility
