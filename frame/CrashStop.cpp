#include "frame/CrashStop.h"

#include <atomic>

namespace crash_stop {

namespace {

// Lock-free, so that setting it in the crash handler never waits.
std::atomic<bool> g_crashed{false};

}  // namespace

void MarkCrashed() {
    g_crashed.store(true);
}

bool Crashed() {
    return g_crashed.load();
}

void ResetForTests() {
    g_crashed.store(false);
}

}  // namespace crash_stop
