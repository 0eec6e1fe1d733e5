#pragma once
// The flows' fixed pauses and polling intervals. Every wait a flow makes by
// design (a second per resource, three seconds before a page switch, the
// 100 ms poll of the download SDK) goes through here, so that a test program
// can run the same sequence in a fraction of the time: it sets a divisor
// once at start-up, and every pause then lasts the asked time divided by it
// (at least 1 ms). The product never sets one and waits exactly as asked.
//
// Time-outs that guard against a stuck peer (a stalled transfer, a tool that
// never answers) are not pauses and do not go through here.
#include <chrono>
#include <cstdint>
#include <functional>

namespace flow_clock {

// Sleeps the asked time (scaled).
void Pause(int milliseconds);

// Sleeps up to the asked time (scaled) in slices of at most 50 ms and
// returns early once `stop` answers true. True when the whole pause ran,
// false when `stop` ended it (also when it answers true at once).
bool PauseUnless(int milliseconds, const std::function<bool()>& stop);

// A pause at a named step of a flow, where it shows a passing state before
// it moves on (a download page complete before the next page, the PC check's
// rows waiting for the checks): PauseUnless, after the step hold, when a test
// program has set one, has let the flow go on.
bool PauseAt(const char* step, int milliseconds, const std::function<bool()>& stop = {});

// Test programs only: called by PauseAt on the flow's thread, with the step's
// name and the flow's stop, before the pause; the flow goes on when it
// returns. A test that must look at the step's state keeps the flow there
// until it has looked. An empty hold removes it.
using StepHold = std::function<void(const char* step, const std::function<bool()>& stop)>;
void SetStepHold(StepHold hold);

// The real time the asked time stands for (the asked time when unscaled).
std::chrono::milliseconds Scaled(int milliseconds);

// Test programs only: every later pause lasts milliseconds / divisor. A
// divisor below 1 counts as 1.
void SetDivisor(int divisor);
int Divisor();

}  // namespace flow_clock
