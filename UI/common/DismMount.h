#pragma once
// How both flows undo a dism mount of the WinPE image after a failure or a
// cancel, and remove its folder; and which mounts dism still lists, so that a
// run can clean up what an earlier one could not, and nothing is formatted
// under a live mount.
#include <functional>
#include <string>
#include <vector>

#include "BLL/ImageTools.h"

namespace dism_mount {

// "/unmount-image /discard" on the folder. When that fails (a file in the
// mount still held open, a broken mount), dism's clean-up of stale mounts
// ("/cleanup-mountpoints") runs and the discard is tried once more. The
// folder and what it holds are deleted only once a discard succeeded;
// otherwise the folder is removed only when it is empty: nothing is deleted
// inside a folder that may still be mounted. Each step is logged; never
// throws. True when the mount is gone (a discard succeeded, or the folder
// went or was never there).
bool DiscardAndRemove(const std::wstring& mountDir, const ImageProgress& progress = {});

// The mount folders dism lists (its records under the key "Mounted Images"
// of HKLM\SOFTWARE\Microsoft\WIMMount, 64-bit view) that lie inside
// `folder`; the names are compared without regard to case. Empty when dism
// lists none.
std::vector<std::wstring> MountsUnder(const std::wstring& folder);

// Whether dism lists a mount at `mountDir`.
bool IsMounted(const std::wstring& mountDir);

// A run's start: every mount dism lists inside `folder` (one that an earlier
// run could not discard) goes as DiscardAndRemove takes it. True when none
// is left.
bool DiscardMountsUnder(const std::wstring& folder);

// The first instance's start-up settles the mounts earlier processes left
// (see the start-up) beside the UI thread; a flow's first dism step
// (DiscardMountsUnder) waits until that has ended, so that no run meets a
// mount the settling is discarding. Without a settling begun nothing waits.
void BeginStartupSettle();
void EndStartupSettle();
void WaitForStartupSettle();
// Begins the settling and runs `settle` on a thread of its own once the main
// window shows (after the single-instance guard, so never under a live run
// of another instance); it ends the settling when done.
void StartStartupSettle(std::function<void()> settle);
// Waits for that thread (the shutdown, after the window's wait was released).
void JoinStartupSettle();

}  // namespace dism_mount
