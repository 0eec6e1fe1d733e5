// A task body that passed its cancel test just before the owner shut the pool
// down on the UI thread, and then hands a call to the UI thread: the shutdown
// must serve that call instead of waiting for the body for ever.
#include <gtest/gtest.h>

#include <atomic>

#include "frame/RunOnUiThread.h"
#include "frame/ThreadPool.h"
#include "tests/frame/UiReceiverWindow.h"

TEST(ThreadPoolUiCallTest, ShutdownServesACallSentByABodyPastItsCancelTest) {
    testsupport::UiReceiverWindow receiver;
    const DWORD ui = ::GetCurrentThreadId();
    std::atomic<bool> passedTest{false};
    std::atomic<DWORD> ranOn{0};
    auto pool = task_scheduler::ThreadPool::Create();
    pool->AddTaskById("late-ui-call", [&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        if (ctx->command.load() == task_scheduler::kCommandCancel)
            return 0;
        passedTest = true;
        ::Sleep(300);  // the owner starts shutting down meanwhile
        RunOnUiThread(receiver.hwnd(), [&] { ranOn = ::GetCurrentThreadId(); });
        return 1;
    });
    while (!passedTest)
        ::Sleep(5);
    pool->Shutdown();  // returns only once the body has ended
    EXPECT_EQ(ranOn.load(), ui);
    bool finished = false;
    pool->IsTaskFinished("late-ui-call", finished);
    EXPECT_TRUE(finished);
}
