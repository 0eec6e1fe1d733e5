/*
 * Bounds the wait for a tool's run without ending the tool. WaitOrLeave waits on the channel and,
 * past the limit, passes the runner to Leave, whose detached thread waits on for the end and then
 * releases it. Waiting and Place are scope objects: one lists names for WaitedFor, the other gives
 * Leave the drive letters that LeftOnAnyOf looks up until the run ends.
 */
#include "Share/ToolWait.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <utility>

namespace tool_wait {

namespace {

std::atomic<DWORD> g_imageToolLimitMs{kImageToolLimitMs};

std::mutex g_waitingLock;
std::vector<std::wstring> g_waiting;  // one name per live Waiting
// The places of the runs left at their limit and not yet ended, one per run.
std::vector<std::wstring> g_left;

thread_local std::wstring t_place;

wchar_t Upper(wchar_t c) {
    return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
}

}  // namespace

DWORD ImageToolLimitMs() {
    return g_imageToolLimitMs.load();
}

void SetImageToolLimitMs(DWORD ms) {
    g_imageToolLimitMs.store(ms);
}

DWORD Remaining(ULONGLONG deadline) {
    const ULONGLONG now = ::GetTickCount64();
    // Compared first because the unsigned difference would wrap. With a deadline of 5000, a clock
    // of 4200 gives 800 and 5001 gives 0.
    return now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
}

bool WaitOrLeave(std::unique_ptr<command_interaction::CommandInteractor>& runner,
                 command_interaction::CommandChannel& channel, DWORD limitMs,
                 std::function<void()> afterEnd) {
    // On success the runner stays with the caller and afterEnd is not run.
    if (channel.Wait(limitMs))
        return true;
    Leave(std::move(runner), channel, std::move(afterEnd));
    return false;
}

void Leave(std::unique_ptr<command_interaction::CommandInteractor> runner,
           command_interaction::CommandChannel& channel, std::function<void()> afterEnd) {
    // Destroying the runner would end the tool: it goes only after the tool
    // has ended. A process that ends first leaves the tool running.
    std::wstring place = t_place;
    if (!place.empty()) {
        std::lock_guard<std::mutex> guard(g_waitingLock);
        // Entered before the thread starts, so that its removal finds the entry.
        g_left.push_back(place);
    }
    // The thread holds just the channel's address, so the channel must live until the wait
    // returns. afterEnd runs while the runner still exists, and the place is given up last.
    std::thread([runner = std::move(runner), ch = &channel, afterEnd = std::move(afterEnd),
                 place = std::move(place)]() mutable {
        ch->Wait(INFINITE);
        if (afterEnd)
            afterEnd();
        runner.reset();
        if (place.empty())
            return;
        std::lock_guard<std::mutex> guard(g_waitingLock);
        auto it = std::find(g_left.begin(), g_left.end(), place);
        if (it != g_left.end())
            g_left.erase(it);
    }).detach();
}

Waiting::Waiting(std::wstring name) : name_(std::move(name)) {
    std::lock_guard<std::mutex> guard(g_waitingLock);
    g_waiting.push_back(name_);
}

Waiting::~Waiting() {
    std::lock_guard<std::mutex> guard(g_waitingLock);
    // Erases one entry, so other waits for the same name stay listed.
    auto it = std::find(g_waiting.begin(), g_waiting.end(), name_);
    if (it != g_waiting.end())
        g_waiting.erase(it);
}

std::vector<std::wstring> WaitedFor() {
    std::lock_guard<std::mutex> guard(g_waitingLock);
    std::vector<std::wstring> names;
    for (const std::wstring& name : g_waiting)
        if (std::find(names.begin(), names.end(), name) == names.end())
            names.push_back(name);
    return names;
}

Place::Place(std::wstring letters) : previous_(std::exchange(t_place, std::move(letters))) {}

Place::~Place() {
    t_place = std::move(previous_);
}

// One shared letter is enough: a run left on EF answers true for fG.
bool LeftOnAnyOf(std::wstring_view letters) {
    std::lock_guard<std::mutex> guard(g_waitingLock);
    for (const std::wstring& place : g_left)
        for (wchar_t held : place)
            for (wchar_t asked : letters)
                if (held != 0 && Upper(held) == Upper(asked))
                    return true;
    return false;
}

}  // namespace tool_wait
