#pragma once
// Work beside the UI thread that loads many libraries (the network stack's
// start, the account module's first requests, the system facts through WMI)
// holds the process's loader lock while it loads them, and the UI thread
// waits for that lock whenever it loads or looks up a library while it
// builds the main window. Such work waits until the main window shows.
//
// Open unless the program's start holds it; the program's end opens it too,
// and a wait ends at the latest after kMaxWaitMs whatever happens.
#include <functional>

namespace first_window {

constexpr unsigned kMaxWaitMs = 30000;

// The start-up: waits from now on until Shown.
void Hold();
// The main window shows (or the program will show none): the waits end.
void Shown();
// Whether Hold was called and Shown not yet.
bool IsHeld();
// Waits while held: until Shown, kMaxWaitMs, or cancelled() answers true
// (asked every few milliseconds).
void WaitShown(const std::function<bool()>& cancelled = {});

}  // namespace first_window
