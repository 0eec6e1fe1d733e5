#include "frame/FlowClock.h"

#include <gtest/gtest.h>

#include <atomic>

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
    flow_clock::SetDivisor(1000);
    int asked = 0;
    EXPECT_TRUE(flow_clock::PauseUnless(1000, [&] {
        ++asked;
        return false;
    }));
    EXPECT_GE(asked, 1);
    EXPECT_TRUE(flow_clock::PauseUnless(1000, nullptr));
}

}  // namespace
