#pragma once
// Starting a child process, with the one retry policy every runner of the
// program's tools shares.
#include <windows.h>

#include <functional>

namespace process_start {

// How many times a start is tried in all.
constexpr int kStartAttempts = 3;

// Runs `start` (one CreateProcess call) and answers its result, with the
// error of its last try as the thread's last error. A start that fails with
// ERROR_INTERNAL_ERROR is tried again, up to kStartAttempts times in all:
// that answer means the new process ended before its start-up was done (seen
// with a busy machine), so nothing of it ran and it is safe to start it anew.
// Any other failure is answered at once.
bool StartWithRetry(const std::function<bool()>& start);

}  // namespace process_start
