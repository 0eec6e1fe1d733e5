#pragma once
// The way a worker hands work to the UI thread: the callable is sent to the
// host window (the main window), whose handler runs it on the UI thread and
// deletes it; the worker waits until that has happened.
//
// Receivers of UM_RUN_ON_UI: wParam is a heap std::function<void()>*; invoke
// it, delete it, return 0.
#include <functional>

#include "Share/WinApi.h"

inline constexpr UINT UM_RUN_ON_UI = WM_APP + 6;

// Runs fn on the thread of `window` and returns once it has run. Called on
// that thread itself, fn runs at once, inside the call. Answers whether fn
// ran: false when the window is gone (or does not handle the message), in
// which case the copy is freed here.
//
// A worker must not call this while the UI thread waits for that worker (for
// example while the owner joins its task pool): test the task's cancel
// command before every call.
bool RunOnUiThread(HWND window, const std::function<void()>& fn);
