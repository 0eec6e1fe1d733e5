#pragma once
// How long the flows wait for one run of a tool that must never be ended
// half-way (7-Zip writing the WinPE files, dism mounting or committing an
// image): the run is waited for up to its limit; a run still going then is
// left to finish on its own, the step that waited ends as failed, and its
// runner moves to a thread of its own that releases it (and runs what was to
// follow the tool's end) once the tool has ended. Nothing here ends a tool.
// A tool left so stays on the tool record (Share/ToolRecord.h) until it has
// ended, also when the program ends first: the next start waits for it.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Share/CommandInteractor.h"
#include "Share/WinApi.h"

namespace tool_wait {

// The limit of one run of 7-Zip or dism: long enough for a WinPE image on a
// slow USB 2.0 disk.
inline constexpr DWORD kImageToolLimitMs = 30 * 60 * 1000;
DWORD ImageToolLimitMs();
// Test programs only: a shorter limit.
void SetImageToolLimitMs(DWORD ms);

// Milliseconds left until `deadline` (a GetTickCount64 value), 0 once passed.
DWORD Remaining(ULONGLONG deadline);

// Waits until the channel's tool has ended, at most `limitMs`. True when it
// ended. Otherwise the tool keeps running: `runner` is taken over by a
// detached thread that waits for the end, then runs `afterEnd` (when set)
// and releases the runner; `runner` is empty on return.
bool WaitOrLeave(std::unique_ptr<command_interaction::CommandInteractor>& runner,
                 command_interaction::CommandChannel& channel, DWORD limitMs,
                 std::function<void()> afterEnd = {});

// Hands a runner whose tool still runs to such a thread (as WaitOrLeave does
// when the limit passes). A run left while a Place lives on the calling
// thread stays known under that place until the tool ends.
void Leave(std::unique_ptr<command_interaction::CommandInteractor> runner,
           command_interaction::CommandChannel& channel, std::function<void()> afterEnd = {});

// While one lives, the process waits for a run of the named tool (until it
// ends or its limit passes): a quit shows what it still waits for.
class Waiting {
public:
    explicit Waiting(std::wstring name);
    ~Waiting();
    Waiting(const Waiting&) = delete;
    Waiting& operator=(const Waiting&) = delete;

private:
    std::wstring name_;
};

// The tools waited for now, each name once, in the order their first wait began.
std::vector<std::wstring> WaitedFor();

// While one lives, the tools the calling thread runs work on the drives of
// `letters` (a USB disk's letters, as "EF"): a run left at its limit then
// keeps those drives known as in use until it ends.
class Place {
public:
    explicit Place(std::wstring letters);
    ~Place();
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;

private:
    std::wstring previous_;
};

// Whether a tool left running at its limit works on one of the drives of
// `letters` (case does not matter).
bool LeftOnAnyOf(std::wstring_view letters);

}  // namespace tool_wait
