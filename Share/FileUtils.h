#pragma once
// File and folder operations on wide paths: existence and attribute tests,
// exclusive-open tests, sizes, reading UTF-16 text and text in the Chinese
// (simplified) code page, writing a buffer, shell copies, moves and deletions,
// folder creation and removal, and free disk space. Nothing here throws.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

// PathFileExistsW: files and folders.
bool FileExists(const std::wstring& path);
bool IsDirectory(const std::wstring& path);
// Readable attributes without the directory, system and offline flags.
bool IsPlainFile(const std::wstring& path);
// No caller in the program: kept as a named interface.
bool IsReadOnlyFile(const std::wstring& path);
// The existing file opens with no sharing for reading (or for reading and
// writing); the handle is closed at once.
// The next two have no caller in the program: kept as a named interface.
bool CanOpenExclusive(const std::wstring& path);
bool CanOpenExclusiveReadWrite(const std::wstring& path);
// Both files exist and have the same MD5. A file that cannot be read never
// compares equal, not even to another unreadable file.
// No caller in the program: kept as a named interface.
bool SameFileContent(const std::wstring& first, const std::wstring& second);

// Size in bytes; -1 for a null path, a missing path or a file that cannot be
// opened for reading.
// No caller in the program: kept as a named interface.
int64_t QueryFileSize(const wchar_t* path);
// The file's bytes taken as UTF-16LE text (a byte-order mark stays as
// U+FEFF; a zero code unit ends the text read so far). False with `text`
// empty on failure.
// No caller in the program: kept as a named interface.
bool ReadFileUtf16(std::wstring path, std::wstring& text);
// The file's text in code page 936 converted to wide text, copied into
// `buffer` (two bytes a character, no terminator). False for an empty path, a
// file that cannot be read, a file not smaller than `bufferBytes`, or a text
// that does not fit the buffer (nothing is written then).
// No caller in the program: kept as a named interface.
bool ReadTextFileToBuffer(std::wstring path, void* buffer, size_t bufferBytes);
// The whole file's text in code page 936 converted to wide text. The process
// locale is left alone.
// No caller in the program: kept as a named interface.
bool ReadTextFile(std::wstring path, std::wstring& text);
// Kept with no caller in the program: it writes by path, through whatever link stands there; the elevated
// program writes into held folders. file_door_check fails on any call of it outside this file.
//
// Creates or truncates the file and writes all bytes. False for an empty path,
// a null pointer, a size of 0 (the file is then left alone) or any failure.
bool WriteFileData(std::wstring path, const void* data, size_t size);

// The one wrapper of SHFileOperationW: `function` (FO_COPY, FO_MOVE,
// FO_DELETE, ...) on the one path `from` (to the one path `to`, or none),
// with no owner window and the FOF_ flags given. The shell's own result.
int ShellFileOperation(UINT function, const std::wstring& from, const std::wstring* to, WORD flags);
// ShellMove is kept with no caller in the program: a shell move by path follows links at either end; the
// elevated program moves only inside held folders. file_door_check fails on any call of it outside this file.
//
// Silent shell copy and move; renameOnCollision 1 renames instead of
// replacing. True when the shell answers 0.
bool ShellCopy(std::wstring source, std::wstring destination, int renameOnCollision);
bool ShellMove(std::wstring source, std::wstring destination, int renameOnCollision);
// Silent permanent shell deletion (no recycle bin); true on success.
bool DeletePathShell(std::wstring path);

// Both kept with no caller in the program: they remove by path and descend into links; the elevated program
// removes folders with the door's RemoveTree. file_door_check fails on any call of one outside this file.
//
// Deletes what a folder (or a wildcard pattern such as C:\tmp\*.log) holds,
// descending into folders and removing them when asked. Always true.
bool DeleteDirectoryContents(std::wstring folderOrPattern, bool removeSubfolders);
// DeleteDirectoryContents, then the folder itself; true when it is gone.
bool DeleteDirectory(const std::wstring& folder, bool removeSubfolders);
// Kept with no caller in the program: it makes folders by path with the inherited access list; the elevated
// program makes folders through the door. file_door_check fails on any call of it outside this file.
//
// 0 when the folder exists or was created with its parents, otherwise -1.
int CreateDirectoryShell(const std::wstring& path);
// Kept with no caller in the program: it makes folders by path with the inherited access list; the elevated
// program makes folders through the door. file_door_check fails on any call of it outside this file.
//
// 0 when the folder that holds `path` exists or was created, otherwise -1.
// No caller in the program: kept as a named interface.
int CreateParentDirectory(const std::wstring& path);
// 0 when the folder exists afterwards, 22 for a null path, -1 on failure.
// A path that begins with a separator fails.
int CreateDirectories(const wchar_t* path);
// CreateDirectoriesA is kept with no caller in the program: it makes folders by
// path with the inherited access list. file_door_check fails on any call of it
// outside this file.
int CreateDirectoriesA(const char* path);

// Free bytes available to the caller and total bytes of the volume of `path`.
// False with "Err:GetDiskSpace,..." in `error` on failure.
bool GetDiskSpace(const std::wstring& path, uint64_t& freeBytes, uint64_t& totalBytes, std::wstring& error);
// The volume has at least needed + reserve free bytes.
// No caller in the program: kept as a named interface.
bool CheckDiskFreeSpace(const std::wstring& path, uint64_t neededBytes, uint64_t reserveBytes);
// Free bytes divided by total bytes.
// No caller in the program: kept as a named interface.
bool GetDiskFreeRatio(const std::wstring& path, float& ratio, std::wstring& error);
// Kept with no caller in the program: its probe file is made and removed by path at each drive's root.
// file_door_check fails on any call of it outside this file.
//
// Root (such as D:\) of the drive with the most free space, skipping drives of
// type `skipDriveType` and, when asked, drives where no file can be created;
// empty when none qualifies.
std::wstring FindDriveWithMostFreeSpace(bool testWritable, UINT skipDriveType);
