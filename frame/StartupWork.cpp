/*
 * Counts the live Running objects under one mutex and wakes waiters when one ends. A move hands
 * the share over without touching the count, so each increment meets one decrement, on whichever
 * thread the last holder dies.
 */
#include "frame/StartupWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace startup_work {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
int g_running = 0;

}  // namespace

Running::Running() {
    std::lock_guard<std::mutex> lock(g_mutex);
    ++g_running;
}

Running::Running(Running&& other) noexcept : live_(other.live_) {
    other.live_ = false;
}

Running::~Running() {
    if (!live_)
        return;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        --g_running;
    }
    g_changed.notify_all();
}

bool Busy() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_running > 0;
}

bool WaitDone(const std::function<bool()>& cancelled, unsigned limitMs) {
    using Clock = std::chrono::steady_clock;
    const bool bounded = limitMs != 0xFFFFFFFFu;
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(g_mutex);
            if (g_running == 0)
                return true;
            g_changed.wait_for(lock, std::chrono::milliseconds(100));
            if (g_running == 0)
                return true;
        }
        // Asked with the mutex released, so the callback may itself call Busy().
        if (cancelled && cancelled())
            return false;
        // Tested after a wait slice: a limit of 250 ends at about 300 ms, and 0 still waits up to
        // 100.
        if (bounded && Clock::now() >= deadline)
            return false;
    }
}

}  // namespace startup_work
