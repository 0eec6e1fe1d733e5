#pragma once
// The record of the tools the program runs, kept while each runs. A tool
// that must never be ended half-way (7-Zip writing a WinPE image, dism on a
// mount) outlives a program that is killed or crashes: Windows ends no child
// with its parent. So each tool is recorded in the product folder's
// "runstate" folder (only administrators may read or change it) before it
// runs, and struck once it has ended; the next start finds what is still
// running and waits for it before a run may begin, and a new run removes the
// staging folders of ended runs only once their tools have ended.
//
// A record names its process by id and creation time: an id alone may have
// been given to another process since. One file a tool,
// "<id>-<creation time in hex>.tool", holding the tool's name and the folder
// it stages in.
#include <cstdint>
#include <string>
#include <vector>

#include "Share/WinApi.h"

namespace tool_record {

// The folder the records are kept in; empty (as in test programs that set
// none): nothing is recorded.
void SetFolder(const std::wstring& folder);
std::wstring Folder();
bool IsKept();

// A process as the record knows it.
struct Identity {
    DWORD processId = 0;
    uint64_t created = 0;  // its creation time (FILETIME)
    bool operator==(const Identity&) const = default;
};
// The identity of the open process; a zero one when it cannot be read.
Identity IdentityOf(HANDLE process);

struct Entry {
    Identity id;
    std::wstring tool;   // the program's file name ("7z.exe")
    std::wstring stage;  // the folder the tool stages in; empty: none
};

// Records the started (not yet running) process under the tool's name, with
// the calling thread's stage. False, logged, when the record cannot be
// written.
bool Add(HANDLE process, const std::wstring& tool);
// Forgets the record of the process (it has ended).
void Strike(const Identity& id);

// Every record, as read (unreadable ones left out).
std::vector<Entry> Read();
// Whether the process the identity names still runs: false once it has
// ended or its id belongs to another process now; a process that cannot be
// asked counts as running.
bool IsRunning(const Identity& id);
// The recorded tools still running; the records of the others are struck.
std::vector<Entry> Running();

// The tools of the record that earlier processes started (not this one's)
// and that still run within `limitMs` of their start, each name once: what
// the start waits for before a run may begin. A tool past its limit is not
// waited for; its record stays.
std::vector<std::wstring> Awaited(DWORD limitMs);
// Waits until Awaited names nothing.
void WaitForRecorded(DWORD limitMs, DWORD pollMs = 200);

// While one lives, the tools the calling thread starts are recorded with
// `folder` as their stage.
class Stage {
public:
    explicit Stage(std::wstring folder);
    ~Stage();
    Stage(const Stage&) = delete;
    Stage& operator=(const Stage&) = delete;

private:
    std::wstring previous_;
};
std::wstring CurrentStage();

// The key of a staging folder's name: the braced GUID it begins with
// ("{8-4-4-4-12 hex}", alone or followed by "-" and more), else empty.
std::wstring StageKey(const std::wstring& name);
// Removes (the door's link-safe removal) every staging folder in `parent`
// (a name StageKey answers) of a run that has ended: not of the key of
// `own` (this run's staging folder, its path or name), and
// not of a recorded tool still running (one whose stage has the same key).
// Answers how many went.
int RemoveEndedStages(const std::wstring& parent, const std::wstring& own);

}  // namespace tool_record
