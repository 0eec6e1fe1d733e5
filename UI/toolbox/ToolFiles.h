#pragma once
// Where a tool is on this PC and how its files are trusted: the presence test
// over the three Uninstall roots, the protected toolbox folder that keeps
// downloaded tools, and the rule that decides whether a file or folder found
// there may be used (the program runs tools elevated, so nothing an unelevated
// process could have written may be started).
#include <string>

#include "Share/Handles.h"
#include "UI/toolbox/ToolList.h"

// Answers whether a file of the toolbox folder, or the folder itself, may be
// used. The Windows answer reads the owner and the access list: owned by
// Administrators or SYSTEM, and nobody else allowed to change it.
class IToolFileTrust {
public:
    virtual ~IToolFileTrust() = default;
    virtual bool IsTrusted(const std::wstring& path) = 0;
};

namespace toolbox_files {

// The process's trust rule; nullptr returns to the owner and access test.
void SetTrust(IToolFileTrust* trust);
// True when the owner of the file or folder is Administrators or SYSTEM.
bool IsOwnedByAdministratorsOrSystem(const std::wstring& path);
// True when the access list of the file or folder lets nobody but
// Administrators and SYSTEM write, delete or change its access (a missing
// list lets everybody).
bool OnlyAdministratorsMayChange(const std::wstring& path);
bool IsTrusted(const std::wstring& path);

// Makes the toolbox folder sound for use. A missing folder is created with
// its access list (Administrators and SYSTEM full, Users read and run,
// inherited by its files), never fixed up afterwards. A reparse point
// (junction, symbolic link) at its place is refused. An existing folder is
// used when this process made it or it is trusted; another's folder is set
// aside (renamed, never deleted) and made anew. False when no sound folder
// results.
bool PrepareToolFolder();

// The three Uninstall roots searched, in order.
extern const wchar_t* const kUninstallRoots[3];

// The program file of an installed tool, or an empty path. A portable tool
// (click type 3) is its local file whether or not it exists; others are the
// "DisplayIcon" of the first root whose sub-key names an existing ".exe".
std::wstring GetInstalledPath(const ToolInfo& tool);
// The installed path exists; a portable tool's file must also be trusted.
bool IsInstalled(const ToolInfo& tool);
// Opens the installed program through the shell ("open"); nothing when absent.
// A portable tool's file is held against writing and deleting meanwhile.
void OpenInstalled(const ToolInfo& tool);

// Opens an existing file for reading while denying others writing and
// deleting it; an empty owner when it cannot be opened.
handles::UniqueHandle HoldForRun(const std::wstring& path);
// Size of the open file; -1 when it cannot be read.
int64_t HeldFileSize(HANDLE file);

}  // namespace toolbox_files
