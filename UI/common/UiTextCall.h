#pragma once
// A callable that takes one narrow text, run on the main window's thread: a
// worker queues the call (which holds its own copy of the text) for the
// window with QueueUiCall under this message and sends the id as wParam
// (lParam 0), then waits; the main window passes the message to
// RunQueuedUiCall and answers 0 (see frame/RunOnUiThread.h).
#include "Share/WinApi.h"

inline constexpr UINT UM_RUN_ON_UI_TEXT = WM_APP + 5;
