#pragma once
// The first look of the program's first instance at what an earlier run left
// armed: a one-time WinPE entry whose start-reinstall page never showed (the
// run was killed, crashed, lost power or its session ended in between) is
// taken out off the UI thread. When it cannot be, or when its page showed but
// could not be recorded, the main window shows a box that says so, with 重试
// (take it out) and 取消.
//
// The look starts once the main window shows and counts as start-up work
// (frame/StartupWork.h): the flows' first tasks wait for it, so that a new
// run's own take-out never runs beside it, and the program's end waits for
// it within EndWaitLimitMs.
#include "Share/WinApi.h"

namespace left_entry_check {

// Starts the look; a failure is told over `window` on its thread.
void Start(HWND window);
// Whether a look runs (the box it may post does not count).
bool Running();
// Waits for a look that runs, at most `limitMs`; true when none runs any more.
bool Wait(DWORD limitMs = INFINITE);
// The box; true when the user tries again.
bool AskRetry(HWND window);

// How long a quit and the session's end wait for a look that runs: a look
// is a few bcdedit lines, each within its own limit.
inline constexpr DWORD kEndWaitLimitMs = 60000;
DWORD EndWaitLimitMs();
// Test programs only: a shorter limit.
void SetEndWaitLimitMs(DWORD ms);

}  // namespace left_entry_check
