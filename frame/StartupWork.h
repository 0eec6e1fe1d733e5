#pragma once
// Work of the program's start that runs beside the UI thread and that a run
// of the flows must not overlap: the look at a boot entry an earlier run left
// armed takes entries out of the boot store, as a new run's first step does,
// and two take-outs side by side make one of them fail. While such work
// runs, the runs' first tasks wait for it (as they wait for the main
// window's deferred start-up), and the program's end waits for it within a
// limit.
#include <functional>

namespace startup_work {

// While one lives, such work runs. Movable, so that the work's thread may
// take over what its starter began.
class Running {
public:
    Running();
    ~Running();
    Running(Running&& other) noexcept;
    Running& operator=(Running&&) = delete;
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

private:
    bool live_ = true;
};

// Whether such work runs now.
bool Busy();
// Waits while such work runs: until none runs (true), `limitMs` has passed,
// or cancelled() answers true (asked every 100 ms); false in the last two cases.
bool WaitDone(const std::function<bool()>& cancelled = {}, unsigned limitMs = 0xFFFFFFFFu);

}  // namespace startup_work
