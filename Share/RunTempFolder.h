#pragma once
// The program's own temporary folder for this run. The program runs elevated;
// the user's TEMP is a folder any of the user's processes may change, and
// what the program and the libraries loaded into it (the web engine, the
// download SDK, the account module) or the tools it starts (dism stages its
// host program and provider libraries there) unpack into it would run as
// administrator. So the program makes a folder of its own, that only
// administrators may change, and sets its own TEMP and TMP to it; every child
// gets it too (child_environment::RunTemp), and without it none starts.
#include <functional>
#include <string>

#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"

namespace run_temp {

// Whether the process of that id still runs; a process that cannot be asked
// counts as running.
bool IsProcessRunning(DWORD processId);

// The process id of a run folder's name ("<id>-<random letters and digits>"),
// 0 when the name is not of that form.
DWORD RunOfFolderName(const std::wstring& name);

// Removes, with the door's link-safe removal, every run folder in `parent`
// whose process has ended (never this process's own, never one of a process
// that runs, such as a second instance's first). Answers how many went.
int RemoveEndedRuns(const std::wstring& parent,
                    const std::function<bool(DWORD)>& isRunning = IsProcessRunning);

class RunTempFolder {
public:
    RunTempFolder() = default;
    ~RunTempFolder();
    RunTempFolder(const RunTempFolder&) = delete;
    RunTempFolder& operator=(const RunTempFolder&) = delete;

    // Makes `parent` and "<parent>\<id>-<random>" through the door
    // (administrators only), held for the run, removes the folders of ended
    // runs, and sets the process's TEMP and TMP and the children's
    // (child_environment::SetRunTemp) to the new folder. False, logged, when
    // a folder cannot be made: all three then stay as they were.
    bool Prepare(const std::wstring& parent);
    // Lets the folder go and removes it with all it holds; TEMP, TMP and the
    // children's go back to what they were.
    void Remove();

    const std::wstring& Path() const { return folder_.Path(); }

private:
    protected_folder::HeldFolder folder_;
    std::wstring oldTemp_, oldTmp_, oldRunTemp_;
    bool hadTemp_ = false, hadTmp_ = false;
};

// The run's folder of the program: made by the start-up, removed at its end.
RunTempFolder& ProgramRunTemp();

}  // namespace run_temp
