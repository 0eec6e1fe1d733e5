#include "frame/FirstWindow.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace first_window {

namespace {

std::mutex g_mutex;
std::condition_variable g_changed;
bool g_held = false;

}  // namespace

void Hold() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_held = true;
}

void Shown() {
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_held = false;
    }
    g_changed.notify_all();
}

bool IsHeld() {
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_held;
}

void WaitShown(const std::function<bool()>& cancelled) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(kMaxWaitMs);
    while (Clock::now() < deadline) {
        if (cancelled && cancelled())
            return;
        std::unique_lock<std::mutex> lock(g_mutex);
        if (!g_held)
            return;
        g_changed.wait_for(lock, std::chrono::milliseconds(20));
    }
}

}  // namespace first_window
