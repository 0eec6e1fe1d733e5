#pragma once
// Where a tool is on this PC and how its files are trusted: the presence test
// over the three Uninstall roots, the protected toolbox folder that keeps
// downloaded tools, and the one way a tool file of that folder is started.
//
// The program runs tools elevated, so nothing an unelevated process could
// have written or swapped may be started: the folder is opened once (not
// following a link, not letting anyone rename or delete it meanwhile) and
// checked from its handle; the tool file is opened the same way (nobody may
// write or delete it meanwhile), checked from its handle, and must be the
// file of that folder the name says; it starts while both are held. A
// program that an Uninstall key names is none of ours: the desktop shell
// opens it with the signed-in user's rights (Share/UserProcess.h).
#include <string>

#include "Share/Handles.h"
#include "UI/toolbox/ToolList.h"

// Answers whether a file of the toolbox folder, or the folder itself, may be
// used. The Windows answer reads the owner and the access list from the open
// handle: owned by Administrators or SYSTEM, and nobody else allowed to
// change it.
class IToolFileTrust {
public:
    virtual ~IToolFileTrust() = default;
    // `object`: the open file or folder (read-control access); `path`: the
    // name it was opened by.
    virtual bool IsTrusted(HANDLE object, const std::wstring& path) = 0;
};

namespace toolbox_files {

// The process's trust rule; nullptr returns to the owner and access test.
void SetTrust(IToolFileTrust* trust);
// True when the owner of the open file or folder is Administrators or SYSTEM.
bool IsOwnedByAdministratorsOrSystem(HANDLE object);
// True when the access list of the open file or folder lets nobody but
// Administrators and SYSTEM write, delete or change its access.
bool OnlyAdministratorsMayChange(HANDLE object);
// The rule over the list itself: no allow entry of any kind (plain, object,
// callback, callback object; inherit-only ones included, as they pass to
// what is made inside) grants a change right to anybody else, and no entry
// of a kind the rule does not know stands in it. A missing list lets
// everybody.
bool AclLetsOnlyAdministratorsChange(const ACL* dacl);
bool IsTrusted(HANDLE object, const std::wstring& path);

// Creates the folder (and missing parents) with the toolbox's access list
// (Administrators and SYSTEM full, Users read and run, inherited by its
// files), never with rights inherited from above. 0, or the Windows error
// (ERROR_ALREADY_EXISTS when something is at the path).
DWORD CreateProtectedFolder(const std::wstring& path);

// The toolbox folder, held open and checked.
class ToolFolder {
public:
    ToolFolder() = default;
    ToolFolder(handles::UniqueHandle folder, std::wstring path)
        : folder_(std::move(folder)), path_(std::move(path)) {}
    explicit operator bool() const { return static_cast<bool>(folder_); }
    HANDLE Handle() const { return folder_.get(); }
    const std::wstring& Path() const { return path_; }

private:
    handles::UniqueHandle folder_;
    std::wstring path_;
};

enum class FolderUse {
    // Only a folder that is there and sound; nothing is changed.
    kExisting,
    // A missing folder is created with its access list; another's folder
    // (or a file) at its place is set aside (renamed, never deleted) and
    // made anew. A reparse point (junction, symbolic link) is refused and
    // left as it is.
    kPrepare,
};
// The toolbox folder held open (no sharing of deletes, so it can be neither
// renamed nor removed meanwhile), when it is sound: a real folder (no
// reparse point), reached by its own name, and made by this process or
// trusted. Empty otherwise.
ToolFolder OpenToolFolder(FolderUse use);
// The same for another folder the program keeps files in that it runs
// (the updater's): `path` is its full path.
ToolFolder OpenProtectedFolder(const std::wstring& path, FolderUse use);

// A file of the held folder, open for reading with writing and deleting
// refused to everyone, when it is sound (see IsSoundToolFile); empty
// otherwise (also when another process has it open for writing or deleting).
handles::UniqueHandle OpenToolFile(const ToolFolder& folder, const std::wstring& name);
// True when the open file is a plain file (no reparse point), trusted, and
// the very file of the folder that the name says (its final path).
bool IsSoundToolFile(const ToolFolder& folder, const std::wstring& name, HANDLE file);

enum class ToolStart {
    kInstaller,  // run under watch (Utility::RunAsActiveConsoleUser)
    kProgram,    // the program file itself (CreateProcessW on its path)
};
// The one start of a tool file: checks the held folder again and the file
// (the one given, open as OpenToolFile opens it, or opened here), and starts
// it while both are held, a program with `arguments` after its quoted path
// and the folder as its working folder. The started process (the caller
// closes it), or empty when nothing was started.
handles::UniqueHandle StartToolFile(const ToolFolder& folder, const std::wstring& name,
                                    handles::UniqueHandle file, ToolStart how,
                                    const std::wstring& arguments = {});

// The three Uninstall roots searched, in order.
extern const wchar_t* const kUninstallRoots[3];

// The program file of an installed tool, or an empty path. A portable tool
// (click type 3) is its local file whether or not it exists; others are the
// "DisplayIcon" of the first root whose sub-key names an existing ".exe".
std::wstring GetInstalledPath(const ToolInfo& tool);
// A portable tool: its file is a sound file of the sound toolbox folder.
// Others: the installed path exists.
bool IsInstalled(const ToolInfo& tool);
// Opens the installed program: a portable tool through StartToolFile; a
// program an Uninstall key names through the desktop shell, with the
// signed-in user's rights, never the program's (the user is told when the
// shell cannot be asked). Nothing when absent.
void OpenInstalled(const ToolInfo& tool);

// Removes a file of the held folder that is not sound (not trusted, a link);
// a sound file or none stays as it is.
void DropUnsoundFile(const ToolFolder& folder, const std::wstring& name);

// Size of the open file; -1 when it cannot be read.
int64_t HeldFileSize(HANDLE file);

}  // namespace toolbox_files
