#include "frame/FlowClock.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace flow_clock {

namespace {

std::atomic<int> g_divisor{1};
constexpr int kSliceMs = 50;

std::mutex g_holdLock;
std::shared_ptr<const StepHold> g_hold;

std::shared_ptr<const StepHold> CurrentHold() {
    std::lock_guard<std::mutex> lock(g_holdLock);
    return g_hold;
}

}  // namespace

std::chrono::milliseconds Scaled(int milliseconds) {
    if (milliseconds <= 0)
        return std::chrono::milliseconds(0);
    const int divisor = g_divisor.load();
    if (divisor <= 1)
        return std::chrono::milliseconds(milliseconds);
    return std::chrono::milliseconds(std::max(1, milliseconds / divisor));
}

void Pause(int milliseconds) {
    const std::chrono::milliseconds wait = Scaled(milliseconds);
    if (wait.count() > 0)
        std::this_thread::sleep_for(wait);
}

bool PauseUnless(int milliseconds, const std::function<bool()>& stop) {
    const auto end = std::chrono::steady_clock::now() + Scaled(milliseconds);
    for (;;) {
        if (stop && stop())
            return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end)
            return true;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(kSliceMs)));
    }
}

bool PauseAt(const char* step, int milliseconds, const std::function<bool()>& stop) {
    // Without a hold (the product never sets one) this is PauseUnless.
    if (const std::shared_ptr<const StepHold> hold = CurrentHold())
        (*hold)(step, stop);
    return PauseUnless(milliseconds, stop);
}

void SetStepHold(StepHold hold) {
    std::lock_guard<std::mutex> lock(g_holdLock);
    g_hold = hold ? std::make_shared<const StepHold>(std::move(hold)) : nullptr;
}

void SetDivisor(int divisor) {
    g_divisor = divisor < 1 ? 1 : divisor;
}

int Divisor() {
    return g_divisor.load();
}

}  // namespace flow_clock
