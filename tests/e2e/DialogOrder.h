#pragma once
// Which of a thread's running modal dialogs the user faces. Each nested
// dialog is owned by the dialog under it, directly or through that dialog's
// mask, so the one the user faces is the running dialog that owns no other:
// the end of the longest chain of owners. Where the window manager stacks
// the windows plays no part: on a display without a compositing manager an
// owner can be raised above the dialog it owns.
#include <functional>
#include <vector>

#include "Share/WinApi.h"

namespace e2e {

// Of `windows` (a thread's, top of the z-order first), the shown window that
// `isRunningDialog` accepts and that has the most such windows among its
// owners; among equals the enabled one first, then the higher one. Null when
// none is shown.
HWND FacedDialog(const std::vector<HWND>& windows, const std::function<bool(HWND)>& isRunningDialog);

// The calling thread's top-level windows, top of the z-order first.
std::vector<HWND> ThreadWindows();

}  // namespace e2e
