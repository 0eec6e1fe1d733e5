// Named background tasks on the manager's own worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <vector>

#include "frame/MgrThreadTask.h"
#include "tests/frame/UiReceiverWindow.h"

namespace {

// A task whose body is a function; Run returns once the body does. A "held"
// task loops until it is cancelled.
class FnTask : public ITask {
public:
    // The body may be null; Run then skips it and only holds, if asked to.
    explicit FnTask(std::function<void()> body, bool holdUntilCancelled = false)
        : body_(std::move(body)), hold_(holdUntilCancelled) {}
    int32_t Run() override {
        // Counted before the body starts, so a test that sees runs == 1 knows that a worker has
        // picked the task up.
        ++runs;
        ranOn = ::GetCurrentThreadId();
        if (body_)
            body_();
        while (hold_ && !cancelled)
            ::Sleep(5);
        // Set last: once a test sees it, the body is over and will not touch the test's locals
        // again.
        finished = true;
        return 0;
    }
    // Only raises the flag and returns at once. A held Run notices it at its next check, about 5
    // ms later, so a test that needs the end has to wait for finished.
    bool Cancel() override {
        ++cancels;
        cancelled = true;
        return true;
    }
    std::atomic<int> runs{0}, cancels{0};
    std::atomic<bool> cancelled{false}, finished{false};
    std::atomic<DWORD> ranOn{0};

private:
    std::function<void()> body_;
    bool hold_;
};

// Checks the condition every 5 ms and gives up with false after ms milliseconds. The condition is
// tried before the deadline is looked at, so one that already holds succeeds even with a limit of
// 0.
bool WaitFor(const std::function<bool()>& cond, DWORD ms = 20000) {
    for (ULONGLONG end = ::GetTickCount64() + ms; !cond();) {
        if (::GetTickCount64() > end)
            return false;
        ::Sleep(5);
    }
    return true;
}

}  // namespace

TEST(MgrThreadTaskTest, LimitOneRunsTasksInOrderOnOneWorker) {
    CMgrThreadTask mgr;
    std::mutex m;
    std::vector<int> order;
    auto first = std::make_shared<FnTask>(
        [&] {
            std::lock_guard<std::mutex> l(m);
            order.push_back(1);
        },
        true);
    auto second = std::make_shared<FnTask>([&] {
        std::lock_guard<std::mutex> l(m);
        order.push_back(2);
    });
    auto third = std::make_shared<FnTask>([&] {
        std::lock_guard<std::mutex> l(m);
        order.push_back(3);
    });
    mgr.AddTask(L"1", first);
    // The first task must hold the only worker before the others are added; otherwise the check
    // that the second has not run would prove nothing.
    ASSERT_TRUE(WaitFor([&] { return first->runs == 1; }));
    mgr.AddTask(L"2", second);
    mgr.AddTask(L"3", third);
    EXPECT_EQ(second->runs, 0);
    first->cancelled = true;  // let the first end by itself
    ASSERT_TRUE(WaitFor([&] { return third->finished.load(); }));
    // Read without the mutex: the third task set finished after its push_back, and the tasks ran
    // one after another.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(second->ranOn.load(), first->ranOn.load());
    EXPECT_EQ(third->ranOn.load(), first->ranOn.load());
    // finished is set before Run returns, so the manager may still count the task for a moment;
    // hence the wait.
    EXPECT_TRUE(WaitFor([&] { return mgr.TaskCount() == 0; }));
}

TEST(MgrThreadTaskTest, CancellingATaskThatHasNotStartedDropsIt) {
    CMgrThreadTask mgr;
    // The default limit is one worker, so this held task keeps the next one waiting for as long as
    // the test needs.
    auto blocker = std::make_shared<FnTask>(nullptr, true);
    auto waiting = std::make_shared<FnTask>(nullptr);
    mgr.AddTask(L"blocker", blocker);
    mgr.AddTask(L"waiting", waiting);
    ASSERT_TRUE(WaitFor([&] { return blocker->runs == 1; }));
    EXPECT_EQ(mgr.GetTaskState(L"waiting"), ITask::kWaiting);
    EXPECT_TRUE(mgr.Cancel(L"waiting"));
    EXPECT_FALSE(mgr.HasTask(L"waiting"));
    // The task's own Cancel is called even though its Run never started.
    EXPECT_EQ(waiting->cancels, 1);
    EXPECT_FALSE(mgr.Cancel(L"unknown"));
    EXPECT_EQ(mgr.GetTaskState(L"unknown"), -1);
    EXPECT_TRUE(mgr.Cancel(L"blocker"));
    ASSERT_TRUE(WaitFor([&] { return blocker->finished.load(); }));
    ::Sleep(50);
    // The short sleep after the blocker's end gives the freed worker time to pick up the dropped
    // task, if it were still queued.
    EXPECT_EQ(waiting->runs, 0);
}

TEST(MgrThreadTaskTest, CancellingASuspendedTaskResumesItsThreadFirst) {
    CMgrThreadTask mgr(2);
    auto task = std::make_shared<FnTask>(nullptr, true);
    mgr.AddTask(L"t", task);
    ASSERT_TRUE(WaitFor([&] { return task->runs == 1; }));
    EXPECT_TRUE(mgr.Suspend(L"t"));
    EXPECT_TRUE(task->HasState(ITask::kSuspended));
    EXPECT_TRUE(mgr.IsBusy(true));
    // A suspended thread cannot poll its cancelled flag, so raising the flag alone would never end
    // this task.
    EXPECT_TRUE(mgr.Cancel(L"t"));
    EXPECT_EQ(task->cancels, 1);
    EXPECT_TRUE(WaitFor([&] { return task->finished.load(); })) << "the suspended thread was not resumed";
    EXPECT_TRUE(task->HasState(ITask::kCancelled));
}

TEST(MgrThreadTaskTest, SuspendedTaskGoesOnAfterResume) {
    CMgrThreadTask mgr(2);
    std::atomic<int> ticks{0};
    std::atomic<bool> stop{false};
    auto task = std::make_shared<FnTask>([&] {
        while (!stop) {
            ++ticks;
            ::Sleep(2);
        }
    });
    mgr.AddTask(L"t", task);
    ASSERT_TRUE(WaitFor([&] { return ticks > 0; }));
    ASSERT_TRUE(mgr.Suspend(L"t"));
    ::Sleep(50);
    // Sampled 50 ms after the suspend so that the thread has come to rest. A body still running
    // would add several ticks during the next 100 ms.
    const int frozen = ticks;
    ::Sleep(100);
    EXPECT_EQ(ticks.load(), frozen);
    ASSERT_TRUE(mgr.Resume(L"t"));
    EXPECT_TRUE(WaitFor([&] { return ticks > frozen; }));
    EXPECT_TRUE(task->HasState(ITask::kResumed));
    // This body looks only at stop, so cancelling would not end it. It also uses ticks and stop,
    // which are destroyed before mgr, so it has to finish before the test returns.
    stop = true;
    EXPECT_TRUE(WaitFor([&] { return task->finished.load(); }));
}

TEST(MgrThreadTaskTest, LimitBelowOneMeansOneAndDuplicateNamesAreDropped) {
    CMgrThreadTask mgr(4);
    // The limit of 4 is replaced by 0, which must act as 1; the highest number of bodies seen
    // inside at once shows it.
    mgr.SetMaxThreads(0);
    std::atomic<int> inside{0}, maxInside{0};
    std::vector<std::shared_ptr<FnTask>> tasks;
    for (int i = 0; i < 4; ++i) {
        tasks.push_back(std::make_shared<FnTask>([&] {
            int now = ++inside;
            if (now > maxInside)
                maxInside = now;
            ::Sleep(20);
            --inside;
        }));
        mgr.AddTask(L"t" + std::to_wstring(i), tasks.back());
    }
    auto duplicate = std::make_shared<FnTask>(nullptr);
    // With one worker and 20 ms per body, t3 is still queued behind the other three when its name
    // is added again.
    mgr.AddTask(L"t3", duplicate);
    // The tasks run in the order they were added, so the end of the last one means that all four
    // have run.
    EXPECT_TRUE(WaitFor([&] { return tasks.back()->finished.load(); }));
    EXPECT_EQ(maxInside.load(), 1);
    EXPECT_EQ(duplicate->runs, 0);
}

// Many tasks added quickly, while workers end and start: none is stranded and
// no more than the limit run at once.
TEST(MgrThreadTaskTest, RapidAddsNeitherStrandTasksNorExceedTheLimit) {
    for (int round = 0; round < 5; ++round) {
        CMgrThreadTask mgr(2);
        std::atomic<int> inside{0}, maxInside{0}, done{0};
        for (int i = 0; i < 40; ++i) {
            mgr.AddTask(std::to_wstring(i), std::make_shared<FnTask>([&] {
                            int now = ++inside;
                            if (now > maxInside)
                                maxInside = now;
                            --inside;
                            // Incremented last, so when done reaches 40 no body touches these
                            // counters any more, although they are destroyed before mgr.
                            ++done;
                        }));
            // The pause after every seventh add lets workers run out of work, so later adds meet
            // idle or ending workers as well as busy ones.
            if (i % 7 == 0)
                ::Sleep(1);
        }
        ASSERT_TRUE(WaitFor([&] { return done == 40; })) << "round " << round << ": " << done << " of 40 ran";
        EXPECT_LE(maxInside.load(), 2);
    }
}

TEST(MgrThreadTaskTest, DestroyingTheManagerCancelsAndWaitsForRunningTasks) {
    auto task = std::make_shared<FnTask>(nullptr, true);
    {
        // The inner scope destroys the manager while the task is held. The checks after it do not
        // poll, so the destructor itself must have waited for Run to end.
        CMgrThreadTask mgr;
        mgr.AddTask(L"t", task);
        ASSERT_TRUE(WaitFor([&] { return task->runs == 1; }));
    }
    EXPECT_EQ(task->cancels, 1);
    EXPECT_TRUE(task->finished.load());
}

TEST(MgrThreadTaskTest, NoticesReachTheNotifyWindow) {
    testsupport::UiReceiverWindow window;
    CMgrThreadTask mgr;
    auto param = std::make_shared<int>(5);
    // The window and parameter are set before the task is added, because an empty task can end at
    // once and its notices would be missed.
    mgr.SetNotifyWindow(window.hwnd());
    mgr.SetNotifyParam(param);
    mgr.AddTask(L"t", std::make_shared<FnTask>(nullptr));
    bool idle = false, ended = false;
    // The result is ignored on purpose; the two checks below tell which notice is missing.
    WaitFor([&] {
        MSG m;
        // The filter takes the whole range of message numbers from the idle to the ended notice
        // and removes each match, so the window's own procedure does not see them. The two may
        // arrive in either order.
        while (::PeekMessageW(&m, window.hwnd(), UM_THREAD_TASK_IDLE, UM_THREAD_TASK_ENDED, PM_REMOVE)) {
            EXPECT_EQ(m.wParam, reinterpret_cast<WPARAM>(param.get()));
            EXPECT_EQ(m.lParam, reinterpret_cast<LPARAM>(&mgr));
            (m.message == UM_THREAD_TASK_IDLE ? idle : ended) = true;
        }
        return idle && ended;
    });
    EXPECT_TRUE(idle);
    EXPECT_TRUE(ended);
}
