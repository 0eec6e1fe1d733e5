// Work that waits for the main window: held from the start-up until the
// window shows, ended early by its own cancel, and never held otherwise.
#include "frame/FirstWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// Leaves the gate open, as a program that never holds it has it.
class FirstWindowTest : public ::testing::Test {
protected:
    void TearDown() override { first_window::Shown(); }
};

TEST_F(FirstWindowTest, WorkWaitsUntilTheWindowShows) {
    first_window::Hold();
    ASSERT_TRUE(first_window::IsHeld());
    std::atomic<bool> shownCalled{false};
    bool sawShown = false;
    std::thread work([&] {
        first_window::WaitShown();
        sawShown = shownCalled.load();
    });
    shownCalled = true;
    first_window::Shown();
    work.join();
    EXPECT_TRUE(sawShown) << "the work went on before the window showed";
    EXPECT_FALSE(first_window::IsHeld());
}

TEST_F(FirstWindowTest, ACancelEndsTheWaitWhileTheWindowIsStillToCome) {
    first_window::Hold();
    std::atomic<bool> cancelled{false};
    std::thread work([&] { first_window::WaitShown([&] { return cancelled.load(); }); });
    cancelled = true;
    work.join();
    EXPECT_TRUE(first_window::IsHeld());
}

TEST_F(FirstWindowTest, NothingWaitsInAProgramThatDoesNotHoldIt) {
    EXPECT_FALSE(first_window::IsHeld());
    std::atomic<int> asked{0};
    first_window::WaitShown([&] { return ++asked > 1000; });
    EXPECT_LE(asked.load(), 1) << "it waited";
}

}  // namespace
