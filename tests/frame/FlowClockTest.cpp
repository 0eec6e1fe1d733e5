/*
 * Checks how an asked pause is divided down to a real one, how a stop test cuts a pause short, and
 * how a named step is held until the test releases it. The divisor outlives a single test, so the
 * fixture saves it before each one and puts it back after. The hold tests run the flow on a second
 * thread and watch it through atomics and the hold's arrival count.
 */
#include "frame/FlowClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "tests/support/HeldStep.h"

namespace {

// Leaves the divisor as the test program had it.
class FlowClockTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = flow_clock::Divisor(); }
    void TearDown() override { flow_clock::SetDivisor(saved_); }

private:
    int saved_ = 1;
};

TEST_F(FlowClockTest, UnscaledPausesLastWhatTheyAskFor) {
    flow_clock::SetDivisor(1);
    EXPECT_EQ(flow_clock::Scaled(3000).count(), 3000);
    EXPECT_EQ(flow_clock::Scaled(0).count(), 0);
    EXPECT_EQ(flow_clock::Scaled(-5).count(), 0);
}

TEST_F(FlowClockTest, ADivisorShortensEveryPauseButNeverToNothing) {
    // The real length is asked / divisor but at least 1: 3000 / 100 gives 30, while 50 / 100 would
    // round to 0 and becomes 1. Divisors of 0 and -3 leave 700 unchanged.
    const struct {
        int divisor, asked, real;
    } rows[] = {{100, 3000, 30}, {100, 100, 1}, {100, 50, 1}, {0, 700, 700}, {-3, 700, 700}, {7, 700, 100}};
    for (const auto& row : rows) {
        flow_clock::SetDivisor(row.divisor);
        EXPECT_EQ(flow_clock::Scaled(row.asked).count(), row.real) << row.divisor << " " << row.asked;
    }
}

TEST_F(FlowClockTest, APauseEndsEarlyOnceItsStopTestAnswersYes) {
    flow_clock::SetDivisor(1);
    std::atomic<int> asked{0};
    // An hour-long pause that a stop test ends at its third look.
    const bool whole = flow_clock::PauseUnless(3600 * 1000, [&] { return ++asked >= 3; });
    EXPECT_FALSE(whole);
    EXPECT_EQ(asked.load(), 3);
}

TEST_F(FlowClockTest, APauseThatRunsOutAnswersThatItRanWhole) {
    // 1000 / 1000 leaves a pause of 1, and even one that short must ask its stop test at least
    // once.
    flow_clock::SetDivisor(1000);
    int asked = 0;
    EXPECT_TRUE(flow_clock::PauseUnless(1000, [&] {
        ++asked;
        return false;
    }));
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(flow_clock::PauseUnless(1000, nullptr));
}

// Waits (bounded) until the condition holds.
template <class Condition>
bool Eventually(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The condition is tested before the clock, so one that already holds returns without
    // sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

TEST_F(FlowClockTest, AHeldStepWaitsUntilTheTestLetsGoAndOtherStepsPass) {
    flow_clock::SetDivisor(1000);
    testsupport::HeldStep held("page complete");
    std::atomic<int> passed{0};
    std::atomic<bool> heldEnded{false}, whole{false};
    std::thread flow([&] {
        // Another step goes by as usual, however long the held one is held.
        if (flow_clock::PauseAt("another step", 1000))
            ++passed;
        whole = flow_clock::PauseAt("page complete", 1000);
        heldEnded = true;
    });
    ASSERT_TRUE(Eventually([&] { return held.Arrivals() == 1; })) << "the flow never reached the step";
    // The flow counts this pass before it reaches the held step, so the arrival seen above
    // guarantees the count is already 1.
    EXPECT_EQ(passed.load(), 1);
    EXPECT_FALSE(heldEnded.load()) << "the flow went on before it was let go";
    held.Release();
    flow.join();
    EXPECT_TRUE(whole.load());
    // Let go: a later arrival passes at once.
    EXPECT_TRUE(flow_clock::PauseAt("page complete", 1000));
    EXPECT_EQ(held.Arrivals(), 2);
}

TEST_F(FlowClockTest, AStoppedFlowIsNotHeld) {
    flow_clock::SetDivisor(1000);
    testsupport::HeldStep held("page complete");
    // whole starts as true so that the false expected at the end can only come from PauseAt.
    std::atomic<bool> stop{false}, ended{false}, whole{true};
    std::thread flow([&] {
        whole = flow_clock::PauseAt("page complete", 1000, [&] { return stop.load(); });
        ended = true;
    });
    ASSERT_TRUE(Eventually([&] { return held.Arrivals() == 1; }));
    stop = true;
    EXPECT_TRUE(Eventually([&] { return ended.load(); })) << "a stopped flow stayed held";
    // Needed only when the stop did not end the hold: without the release, join would wait
    // forever.
    if (!ended)
        held.Release();
    flow.join();
    EXPECT_FALSE(whole.load());
}

TEST_F(FlowClockTest, WithoutAHoldAStepIsAPause) {
    flow_clock::SetDivisor(1000);
    EXPECT_TRUE(flow_clock::PauseAt("page complete", 1000));
    EXPECT_FALSE(flow_clock::PauseAt("page complete", 1000, [] { return true; }));
}

}  // namespace
