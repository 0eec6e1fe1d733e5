#pragma once
// The way a worker hands work to the UI thread: the callable is queued for
// the host window (the main window) under an id nobody else can guess, and
// the id is sent to the window, whose handler runs the call on the UI thread;
// the worker waits until that has happened.
//
// Receivers of UM_RUN_ON_UI (and of UM_RUN_ON_UI_TEXT, whose calls carry
// their text): wParam is the id; pass the message to RunQueuedUiCall and
// return 0. Any process can send a window these messages: an id that was not
// queued for that window and message runs nothing, and wParam is never taken
// for an address.
#include <functional>

#include "Share/WinApi.h"

inline constexpr UINT UM_RUN_ON_UI = WM_APP + 6;

// Runs fn on the thread of `window` and returns once it has run. Called on
// that thread itself, fn runs at once, inside the call. Answers whether fn
// ran: false when the window is gone (or does not handle the message).
//
// A worker must not call this while the UI thread waits for that worker (for
// example while the owner joins its task pool): test the task's cancel
// command before every call.
bool RunOnUiThread(HWND window, const std::function<void()>& fn);

// Queues fn for `window` and `message` and answers the id to send as wParam
// (never 0). For senders that send or post the message themselves.
WPARAM QueueUiCall(HWND window, UINT message, std::function<void()> fn);
// Takes the call queued for `window` and `message` under the id out of the
// table and runs it; false (nothing run) for any other id.
bool RunQueuedUiCall(HWND window, UINT message, WPARAM id);
// Takes a call out of the table unrun; false when it is not there (it ran,
// or runs now).
bool WithdrawUiCall(WPARAM id);
