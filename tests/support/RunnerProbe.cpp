// The test runner's faults test (support/test_run_gtest.py) runs this program
// once for each way a test program can end: Probe.Fault does what
// VELMORA_PROBE_FAULT names between two cases that pass.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "Share/WinApi.h"
#include "tests/uikit/TestWindows.h"

namespace {

volatile std::uintptr_t g_nowhere = 0;

// Calls code at address 0: the fault of a task whose function is gone.
void JumpNowhere() {
    reinterpret_cast<void (*)()>(g_nowhere)();
}

std::string Fault() {
    const char* fault = std::getenv("VELMORA_PROBE_FAULT");
    return fault ? fault : "none";
}

}  // namespace

TEST(Probe, First) {
    EXPECT_EQ(2 + 2, 4);
}

TEST(Probe, Fault) {
    const std::string fault = Fault();
    if (fault == "fail") {
        EXPECT_EQ(Fault(), "a failing case");
    } else if (fault == "window_task") {
        uikittest::PostTask([] { JumpNowhere(); });
        uikittest::PumpMessages();
    } else if (fault == "thread") {
        std::thread([] { JumpNowhere(); }).join();
    } else if (fault == "thread_throw") {
        std::thread([] { throw std::runtime_error("thrown on a worker thread"); }).join();
    } else if (fault == "exit0") {
        std::exit(0);
    } else if (fault == "terminate0") {
        ::TerminateProcess(::GetCurrentProcess(), 0);
    } else if (fault == "hang") {
        ::Sleep(INFINITE);
    } else if (fault == "left_task") {
        // Ends with its task still waiting in the queue.
        uikittest::PostTask([] {});
    } else if (fault == "left_quit") {
        // Ends with a quit of its own code waiting (as a page's "later"
        // button posts one), and no task: the case passes, and the quit is
        // still there for Probe.Last.
        bool ran = false;
        uikittest::PostTask([&ran] { ran = true; });
        uikittest::PumpMessages();
        EXPECT_TRUE(ran);
        ::PostQuitMessage(5);
    } else {
        EXPECT_EQ(fault, "none");
    }
}

// Listed by the program, never run: the runner leaves it out of the selection.
TEST(Probe, DISABLED_LeftOut) {
    FAIL() << "a disabled case ran";
}

TEST(Probe, Last) {
    if (Fault() == "left_quit") {
        MSG m;
        ASSERT_TRUE(::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was taken away";
        EXPECT_EQ(m.wParam, 5u);
    }
    // A task left by the case before never runs here.
    uikittest::PumpMessages();
    EXPECT_EQ(3 * 3, 9);
}
