#include "Share/ToolWait.h"

#include <atomic>
#include <thread>

namespace tool_wait {

namespace {

std::atomic<DWORD> g_imageToolLimitMs{kImageToolLimitMs};

}  // namespace

DWORD ImageToolLimitMs() {
    return g_imageToolLimitMs.load();
}

void SetImageToolLimitMs(DWORD ms) {
    g_imageToolLimitMs.store(ms);
}

DWORD Remaining(ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

bool WaitOrLeave(std::unique_ptr<command_interaction::CommandInteractor>& runner,
                 command_interaction::CommandChannel& channel, DWORD limitMs,
                 std::function<void()> afterEnd) {
    if (channel.Wait(limitMs))
        return true;
    Leave(std::move(runner), channel, std::move(afterEnd));
    return false;
}

void Leave(std::unique_ptr<command_interaction::CommandInteractor> runner,
           command_interaction::CommandChannel& channel, std::function<void()> afterEnd) {
    // Destroying the runner would end the tool: it goes only after the tool
    // has ended. A process that ends first leaves the tool running.
    std::thread([runner = std::move(runner), ch = &channel, afterEnd = std::move(afterEnd)]() mutable {
        ch->Wait(INFINITE);
        if (afterEnd)
            afterEnd();
        runner.reset();
    }).detach();
}

}  // namespace tool_wait
