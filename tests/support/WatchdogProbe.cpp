// A test program whose one case hangs: the watchdog must end it and print
// every thread's stack, where the hanging function can be found
// (support/watchdog_check.sh reads the output).
#include <gtest/gtest.h>

#include <thread>

#include "Share/WinApi.h"

namespace {

// The function the printed stacks must show, on the test's thread and on a
// second one.
__attribute__((noinline)) void HangHere(HANDLE never) {
    ::WaitForSingleObject(never, INFINITE);
    asm volatile("");  // keeps the call a call, not a jump
}

}  // namespace

TEST(WatchdogProbe, HangsInAKnownFunction) {
    HANDLE never = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(never, nullptr);
    std::thread([never] { HangHere(never); }).detach();
    HangHere(never);
}
