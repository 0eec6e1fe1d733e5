#pragma once
// For test programs that run the flows: every fixed pause and polling
// interval of a flow (frame/FlowClock.h) lasts a thousandth of its time, from
// before the first test on. The program names it once, in one of its files:
//   VELMORA_FAST_FLOW_CLOCK();
// A test that needs the real times (or another divisor) holds a
// ScopedFlowDivisor, which restores the one it found. VELMORA_FLOW_DIVISOR, when set, is the
// program's divisor instead (1: the real times, to tell a fault of the
// scaled run from one of the flow).
#include <gtest/gtest.h>

#include <cstdlib>

#include "frame/FlowClock.h"

namespace testsupport {

inline constexpr int kFlowClockDivisor = 1000;

class FastFlowClock : public ::testing::Environment {
public:
    void SetUp() override {
        const char* asked = std::getenv("VELMORA_FLOW_DIVISOR");
        flow_clock::SetDivisor(asked && *asked ? std::atoi(asked) : kFlowClockDivisor);
    }
    void TearDown() override { flow_clock::SetDivisor(1); }
};

// Another divisor for one scope; 1 (the default) gives the real times, for
// a test that measures a pause itself.
class ScopedFlowDivisor {
public:
    explicit ScopedFlowDivisor(int divisor = 1) : saved_(flow_clock::Divisor()) {
        flow_clock::SetDivisor(divisor);
    }
    ~ScopedFlowDivisor() { flow_clock::SetDivisor(saved_); }
    ScopedFlowDivisor(const ScopedFlowDivisor&) = delete;
    ScopedFlowDivisor& operator=(const ScopedFlowDivisor&) = delete;

private:
    const int saved_;
};

}  // namespace testsupport

#define VELMORA_FAST_FLOW_CLOCK()                                          \
    [[maybe_unused]] static ::testing::Environment* const kFastFlowClock = \
        ::testing::AddGlobalTestEnvironment(new ::testsupport::FastFlowClock)
