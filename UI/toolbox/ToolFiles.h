#pragma once
// Where a tool is on this PC and how its files are trusted: the presence test
// over the three Uninstall roots, the protected "toolbox" folder that keeps
// downloaded tools, and the rule that decides whether a file found there may
// be run (the program runs tools elevated, so nothing an unelevated process
// could have written may be started).
#include <string>

#include "Share/Handles.h"
#include "UI/toolbox/ToolList.h"

// Answers whether a file in the toolbox folder may be run. The Windows answer
// reads the file's owner: only Administrators or SYSTEM are trusted.
class IToolFileTrust {
public:
    virtual ~IToolFileTrust() = default;
    virtual bool IsTrusted(const std::wstring& path) = 0;
};

namespace toolbox_files {

// The process's trust rule; nullptr returns to the owner test.
void SetTrust(IToolFileTrust* trust);
// True when the owner of the file or folder is Administrators or SYSTEM.
bool IsOwnedByAdministratorsOrSystem(const std::wstring& path);
bool IsTrusted(const std::wstring& path);

// Creates the toolbox folder when missing and gives it an access list of
// Administrators and SYSTEM only (inherited by its files). False when the
// folder cannot be made or protected.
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
