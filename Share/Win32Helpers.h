#pragma once
// Small helpers of the executable over the Windows API: message texts in
// UTF-8, monitors, the task-bar button, files and resources, DPI, unique output
// names, time texts, path texts, administrator checks and window activation.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace win32_helpers {

// FormatMessageW into a UTF-8 buffer of `size` bytes: bytes written with the
// terminating zero, or 0. The last error is that of FormatMessageW (or of the
// failed conversion). FORMAT_MESSAGE_ALLOCATE_BUFFER is not supported.
DWORD FormatMessageUtf8(DWORD flags, const void* source, DWORD messageId, DWORD languageId, char* buffer,
                        DWORD size, va_list* arguments);

// The next three have no caller in the program: kept as a named interface.
std::vector<MONITORINFO> EnumMonitorInfos();
int GetMonitorCount();
void SetTaskbarButton(HWND window, bool show);

// Kept with no caller in the program: it deletes by path in a folder nothing holds. file_door_check fails on
// any call of it outside this file.
//
// Deletes the files (not the sub-folders) of a folder given with its trailing backslash.
bool DeleteFilesInFolder(const std::wstring& folder);
// Kept with no caller in the program: it writes by path, through whatever link stands there. file_door_check
// fails on any call of it outside this file.
//
// Writes a resource of the executable to a file; false when the resource is
// missing or cannot be loaded (no file is made), or when the write fails.
// No caller in the program: kept as a named interface.
bool WriteResourceToFile(WORD resourceId, const wchar_t* resourceType, const std::wstring& path);

// The next two have no caller in the program: kept as a named interface.
double GetDpiScaleY();
double GetDpiScaleX();

// Both kept with no caller in the program: the file is made by path in a folder nothing holds.
// file_door_check fails on any call of one outside this file.
//
// A free path for an output file, created empty so the name is taken:
// dir\a.mp4, then dir\a_convert.mp4, dir\a_convert(0).mp4, ...
// The next two have no caller in the program: kept as a named interface.
std::wstring MakeUniqueConvertPath(const std::wstring& path, bool addSuffix);
std::wstring MakeUniqueTinrevoPath(const std::wstring& path, bool addSuffix);

std::wstring GetDateText();
// The next two have no caller in the program: kept as a named interface.
std::wstring GetTimestampText();
int64_t GetTimeNumber();
int64_t TimeNumberOf(const SYSTEMTIME& t);
// Shrinks the size into 395 x 295 keeping its proportions; never enlarges.
// No caller in the program: kept as a named interface.
void FitSizeToBox(double& width, double& height);

std::wstring GetFileExtension(const std::wstring& path);
std::wstring GetFileTitle(const std::wstring& path);
std::wstring GetFileDirectory(const std::wstring& path);
// The next two have no caller in the program: kept as a named interface.
DWORD GetFileSizeLow(const std::wstring& path);
std::wstring NextSequenceText();
void AsciiLower(std::wstring& text);
// No caller in the program: kept as a named interface.
bool StripQuotes(std::wstring& text);

bool IsNetworkConnectedToInternet();
// No caller in the program: kept as a named interface.
uint64_t GetVolumeFreeBytes(const std::wstring& path);
// Kept with no caller in the program: the program asks for administrator rights in its manifest; a copy
// started again by path is not what the user chose. file_door_check fails on any call of it outside this
// file.
//
bool RelaunchElevated();
// Hands the target (an address or a program's full path) to the desktop
// shell with the verb "open", shown normally, so that it opens with the
// user's own rights (user_process::OpenAsShellUser). When the shell cannot be
// asked the user is told (TellOpenFailed) and the answer is false.
bool ShellOpen(HWND owner, const std::wstring& target);
// A box, owned by the owner, that names the target that could not be opened
// and asks the user to open it by hand.
void TellOpenFailed(HWND owner, const std::wstring& target);
// The next three have no caller in the program: kept as a named interface.
bool IsMemberOfAdministrators();
bool ActivateExistingMainWindow(const std::wstring& title);
int ForceWindowToFront(HWND window);

std::wstring GetLocalAppDataPath();
// No caller in the program: kept as a named interface.
std::wstring GetMyVideoDir();
void GetDesktopDir(wchar_t* buffer);  // MAX_PATH characters
std::wstring GetProductLocalAppDataDir();
// Kept with no caller in the program: the folder is the signed-in user's to change, and a current folder
// there lets that user's files be found by relative names. file_door_check fails on any call of it outside
// this file.
//
bool SetCurrentDirToProductDataDir();
// No caller in the program: kept as a named interface.
bool SetCurrentDirToModuleDir();

}  // namespace win32_helpers
