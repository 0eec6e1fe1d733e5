#pragma once
// Wide-text path handling: separators, trailing separators, the parts of a
// path, comparison keys, full paths, the long-path prefix and the folders the
// program needs. Paths longer than the fixed buffers (260 characters; 2048 for
// the current folder) are not supported here.
#include <string>

// The folder and the name joined by one backslash (none added when the
// folder already ends in "\" or "/"; an empty folder gives "\name").
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// Every "/" becomes "\".
void ToBackslashes(std::wstring& path);
// A copy with every "\" turned into "/", except the leading "\\" of a UNC path.
// No caller in the program: kept as a named interface.
std::wstring ToForwardSlashes(const std::wstring& path);
// Appends "/" to a non-empty path that does not end in "\" or "/".
void AppendSlashIfMissing(std::wstring& path);
// AppendSlashIfMissing, then ToBackslashes: C:/a/b becomes C:\a\b\; the empty
// path stays empty.
void NormalizeDirPath(std::wstring& path);
// Removes one trailing "\" or "/" and returns a copy of the result.
std::wstring RemoveTrailingSeparator(std::wstring& path);
// Backslashes, lower case, no trailing separator: two spellings of the same
// folder get the same key. The first form changes the caller's text (and
// returns it), the second works on a copy.
std::wstring& NormalizePathKey(std::wstring& path);
std::wstring NormalizePathKey(const std::wstring& path);

// Splits the full path of `path` into drive (C:\), folder relative to the drive
// (Windows\System32\), file name, extension (.exe), last folder name and drive
// plus folder. An existing folder splits into a folder part and an empty name.
// False when the path cannot be split (a component longer than 255 characters).
bool SplitPath(const std::wstring& path, std::wstring& drive, std::wstring& dir, std::wstring& fileName,
               std::wstring& extension, std::wstring& lastDirName, std::wstring& driveAndDir);
// The folder that holds `path`, ending in a backslash; an existing folder or a
// drive root (3 characters or fewer) comes back unchanged. Empty on failure.
std::wstring GetParentDirectory(const std::wstring& path);
// The last component of the path, without its extension when asked.
std::wstring GetFileNameFromPath(const std::wstring& path, bool stripExtension);
// The extension of the last component with its dot; empty for none and for a
// path that names an existing folder.
// No caller in the program: kept as a named interface.
std::wstring GetExtension(const std::wstring& path);
// Drive, folder and file name of SplitPath followed by `newExtension`; empty
// when the path cannot be split.
// No caller in the program: kept as a named interface.
std::wstring ReplaceExtension(const std::wstring& path, const std::wstring& newExtension);
// Adds `text` to the file name of `path` (made absolute): mode 0 in front of
// the stem, 1 behind it, 2 on both sides. The result uses forward slashes.
// On failure `result` holds "PathAppendName->" and the reason.
bool PathAppendName(std::wstring path, const std::wstring& text, int mode, std::wstring& result);

// The system's full path of `path` (empty when it does not fit 260
// characters). False only for a null path.
bool GetFullPath(const wchar_t* path, std::wstring& fullPath);
bool GetFullPathBackslashed(const wchar_t* path, std::wstring& fullPath);
// Full path of the program's own file.
bool GetExePath(std::wstring& exePath);
// GetExePath, looked up once per process (a failed look-up is retried).
// No caller in the program: kept as a named interface.
std::wstring GetModuleFilePath();
// The program's folder ending in a backslash.
bool GetAppDirectory(std::wstring& appDir);
std::wstring GetAppDirectory();
// The system folder ending in a backslash.
bool GetSystemDir(std::wstring& systemDir);
// The system folder of native programs (System32), or that of 32-bit
// programs (SysWOW64).
enum class SystemFolder { kNative, kWow64 };
// The full path of a program or library of the running Windows in its system
// folder: every Windows tool and library the program starts or loads goes by
// it, so that none is ever found beside the program or in the current folder
// (the program runs elevated). Empty when the folder is unknown.
std::wstring SystemFilePath(const std::wstring& name, SystemFolder folder = SystemFolder::kNative);
// The current folder ending in a backslash.
// No caller in the program: kept as a named interface.
bool GetCurrentDir(std::wstring& currentDir);
// The temporary folder in its long form; empty on failure.
// No caller in the program: kept as a named interface.
std::wstring GetTempDir();
// The per-user local application-data folder ending in a backslash; empty
// when it cannot be found.
// No caller in the program: kept as a named interface.
std::wstring GetLocalAppDataDir();

inline constexpr wchar_t kLongPathPrefix[] = L"\\\\?\\";

// "\\?\" in front of the path unless it is already there.
inline std::wstring AddLongPathPrefix(std::wstring path) {
    if (path.compare(0, 4, kLongPathPrefix) == 0)
        return path;
    return kLongPathPrefix + path;
}
// The path without a leading "\\?\".
inline std::wstring StripLongPathPrefix(std::wstring path) {
    if (path.compare(0, 4, kLongPathPrefix) == 0)
        return path.substr(4);
    return path;
}
