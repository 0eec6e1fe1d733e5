#pragma once
// Small helpers about top-level windows and the process: finding or waiting
// for a window by class or title, raising a window from a background process,
// and the WOW64 question.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

// FindWindowW with each name; an empty name matches any class or any title.
HWND FindWindowByNames(const std::wstring& className, const std::wstring& title);

// Polls every 100 ms until the window exists or timeoutMs have passed; the
// first try is made at once, so a time-out of 0 makes exactly one try.
// Returns nullptr on time-out.
HWND WaitForWindow(const std::wstring& className, const std::wstring& title, uint32_t timeoutMs);

// Shows and restores the window, then makes it the foreground window, joining
// the input queue of the current foreground thread when that is another
// thread. Non-zero on success.
BOOL BringWindowToFront(HWND window);

// True when this is a 32-bit process on 64-bit Windows.
// No caller in the program: kept as a named interface.
bool IsWow64();
