#pragma once
// The file-system half of the unit Utility: existence tests and deletion
// without WOW64 redirection, folder enumeration, file and folder sizes, shell
// moves, copies and deletions, a uniquely named new folder and the extraction
// of a resource of the program. Nothing here throws or logs; every function
// stands alone. Paths are absolute; the "\\?\" prefix is added where noted.
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace Utility {

// PathFileExistsW of the prefixed path, with WOW64 redirection off.
bool FileExistsNoRedirect(std::wstring path);
// PathIsDirectoryW of the prefixed path, with WOW64 redirection off.
bool DirectoryExistsNoRedirect(std::wstring path);
// DeleteFileW of the prefixed path, with WOW64 redirection off.
bool DeleteFileNoRedirect(std::wstring path);
// GetFileAttributesW of the path as given carries the directory flag.
// No caller in the program: kept as a named interface.
bool IsDirectoryByAttributes(std::wstring path);

// Appends "<folder as passed>\<name>" for every entry matching `pattern`,
// files and folders alike; below the first level (depth > 1) every entry is
// listed. The list is never cleared.
void EnumFilesRecursive(std::wstring folder, std::vector<std::wstring>& files, unsigned depth,
                        std::wstring pattern);

// Sum of the sizes of every file below the folder; no value when the path is
// missing or not a folder.
// No caller in the program: kept as a named interface.
std::optional<uint64_t> GetFolderSize(std::wstring folder);
// Sum of the sizes of every file below the folder; 0 when it cannot be listed.
uint64_t GetDirectorySizeLongPath(std::wstring folder);
// Size as _wstat64 reports it; 0 when the file cannot be examined.
uint64_t GetFileSize64(std::wstring path);
// Size from the directory entry (FindFirstFileW); 0 when nothing is found.
// No caller in the program: kept as a named interface.
uint64_t GetFileSizeByFind(std::wstring path);

// Silent shell move and copy (no dialogs); true when the shell answers 0.
// Source and target are at most 258 characters; wildcards pass to the shell.
bool ShellMoveFiles(std::wstring source, std::wstring target);
bool ShellCopyFiles(std::wstring source, std::wstring target);
// Kept with no caller in the program: a shell move by path follows links at either end; the elevated program
// moves only inside held folders. file_door_check fails on any call of it outside this file.
//
// Silent shell move, renaming on collision when asked; the shell's own result
// (0 on success).
int ShellMoveFilesEx(std::wstring source, std::wstring target, bool renameOnCollision);
// Permanent silent shell deletion of a file or a folder with its content; the
// shell's own result, 0 on success.
int DeletePathShell(std::wstring path);

// The method-like call shape of the shell move and copy, on the source text:
// Utility::ShellPath(source).ShellMoveFiles(target).
struct ShellPath {
    std::wstring source;
    explicit ShellPath(std::wstring path) : source(std::move(path)) {}
    bool ShellMoveFiles(const std::wstring& target) const { return Utility::ShellMoveFiles(source, target); }
    bool ShellCopyFiles(const std::wstring& target) const { return Utility::ShellCopyFiles(source, target); }
};

// Kept with no caller in the program: the folder is made by path with the inherited access list and not held;
// the elevated program makes folders through the door. file_door_check fails on any call of it outside this
// file.
//
// Creates "<base>\<uuid><seconds since 1970>" and returns it without the
// long-path prefix; no value on failure, with the system error in `error`.
std::optional<std::wstring> CreateUniqueDirectory(std::wstring base, std::error_code& error);
std::optional<std::wstring> CreateUniqueDirectory(std::wstring base);

// Kept with no caller in the program: it writes by path, through whatever link stands there. file_door_check
// fails on any call of it outside this file.
//
// Writes the resource (type name, numeric id) of the program's own module to
// `file`.
// No caller in the program: kept as a named interface.
bool ExtractResourceToFile(std::wstring type, int id, std::wstring file);

}  // namespace Utility
