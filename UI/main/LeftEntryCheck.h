#pragma once
// The first look of the program's first instance at what an earlier run left
// armed: a one-time WinPE entry whose start-reinstall page never showed (the
// run was killed, crashed, lost power or its session ended in between) is
// taken out off the UI thread. When it cannot be, or when its page showed but
// could not be recorded, the main window shows a box that says so, with 重试
// (take it out) and 取消.
#include "Share/WinApi.h"

namespace left_entry_check {

// Starts the look; a failure is told over `window` on its thread.
void Start(HWND window);
// Waits for a look that runs (the box it may post is not waited for).
void Wait();
// The box; true when the user tries again.
bool AskRetry(HWND window);

}  // namespace left_entry_check
