#include "frame/FlowClock.h"

#include <algorithm>
#include <atomic>
#include <thread>

namespace flow_clock {

namespace {

std::atomic<int> g_divisor{1};
constexpr int kSliceMs = 50;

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

void SetDivisor(int divisor) {
    g_divisor = divisor < 1 ? 1 : divisor;
}

int Divisor() {
    return g_divisor.load();
}

}  // namespace flow_clock
