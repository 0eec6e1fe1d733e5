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
#include "Share/ProtectedFolder.h"
#include "UI/toolbox/ToolList.h"

// The toolbox's name of the process's one trust rule (Share/ProtectedFolder.h).
using IToolFileTrust = IFileTrust;

namespace toolbox_files {

using protected_folder::AclLetsOnlyAdministratorsChange;
using protected_folder::CreateProtectedFolder;
using protected_folder::DropUnsoundFile;
using protected_folder::FolderUse;
using protected_folder::HeldFileSize;
using protected_folder::IsOwnedByAdministratorsOrSystem;
using protected_folder::IsTrusted;
using protected_folder::OnlyAdministratorsMayChange;
using protected_folder::SetTrust;

// The toolbox folder, held open and checked.
using ToolFolder = protected_folder::HeldFolder;

// The toolbox folder (GetToolFolder) as protected_folder::Open gives it.
ToolFolder OpenToolFolder(FolderUse use);

// A file of the held folder (protected_folder::OpenFile, IsSoundFile).
handles::UniqueHandle OpenToolFile(const ToolFolder& folder, const std::wstring& name);
bool IsSoundToolFile(const ToolFolder& folder, const std::wstring& name, HANDLE file);

enum class ToolStart {
    kInstaller,  // run under watch (Utility::RunAsActiveConsoleUser)
    kProgram,    // the program file itself (CreateProcessW on its path)
};

// The TEMP and TMP folder of one started tool: made for the start inside the
// held folder, with its access list. Removed with what it holds when the
// owner lets it go, or (RemoveWhenEnded) once the process has ended.
class RunTemp {
public:
    RunTemp() = default;
    explicit RunTemp(std::wstring path) : path_(std::move(path)) {}
    RunTemp(RunTemp&& other) noexcept;
    RunTemp& operator=(RunTemp&& other) noexcept;
    ~RunTemp();
    const std::wstring& Path() const { return path_; }
    // Removes the folder now.
    void Remove();
    // Hands the folder to a thread of its own that removes it once the
    // process has ended (at once without a process): for a caller that does
    // not wait for the program.
    void RemoveWhenEnded(HANDLE process);

private:
    std::wstring path_;
};

struct StartedTool {
    handles::UniqueHandle process;
    RunTemp temp;
    explicit operator bool() const { return static_cast<bool>(process); }
};

// The one start of a tool file: checks the held folder again and the file
// (the one given, open as OpenToolFile opens it, or opened here), and starts
// it while both are held, a program with `arguments` after its quoted path
// and the folder as its working folder. Either runs elevated with a TEMP and
// TMP of its own run (RunTemp) and the system's folders as its PATH
// (the allow-list of child_environment). The started process (the caller closes it)
// and its TEMP, or empty when nothing was started.
StartedTool StartToolFile(const ToolFolder& folder, const std::wstring& name, handles::UniqueHandle file,
                          ToolStart how, const std::wstring& arguments = {});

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

}  // namespace toolbox_files
