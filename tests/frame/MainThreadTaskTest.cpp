// The main-thread task queue: delivery to the target window, parking until a
// host window exists, removal and the manager's destruction.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "frame/MainThreadDispatcher.h"
#include "frame/MgrMainThreadTask.h"
#include "tests/frame/UiReceiverWindow.h"

using testsupport::PumpUntil;
using testsupport::UiReceiverWindow;

namespace {

// Every test starts on the UI thread (this program's main thread) with no
// target window, and leaves none behind.
class MainThreadTaskTest : public ::testing::Test {
protected:
    // The dispatcher is shared by the whole process, so a window left by an earlier test would
    // take tasks that a test expects to stay parked. A failed assertion here keeps the test body
    // from running.
    void SetUp() override {
        ASSERT_EQ(Dispatcher().UiThreadId(), ::GetCurrentThreadId());
        Dispatcher().SetWindow(nullptr);
    }
    void TearDown() override { Dispatcher().SetWindow(nullptr); }
    static CMainThreadDispatcher& Dispatcher() { return CMainThreadDispatcher::Instance(); }
};

// Drains whatever is queued for this thread now.
void PumpBriefly() {
    // The condition never holds, so the pump runs for its full 200 ms. Tests also use this to show
    // that something did not happen in that time.
    PumpUntil([] { return false; }, 200);
}

}  // namespace

TEST_F(MainThreadTaskTest, AsyncTaskFromAWorkerWaitsForTheFirstHostWindowToInitialise) {
    CMgrMainThreadTask mgr;
    // Zero stands for "has not run", since no Windows thread has the id 0.
    std::atomic<DWORD> ranOn{0};
    // The worker is joined before any message is pumped, so an asynchronous post that waited for
    // its task would hang here.
    std::thread([&] {
        mgr.PostTask(
            [&](uint32_t, uint64_t, int64_t) {
                ranOn = ::GetCurrentThreadId();
                return 0;
            },
            1, 2, 3, false);
    }).join();
    PumpBriefly();
    EXPECT_EQ(ranOn.load(), 0u);

    UiReceiverWindow host;
    Dispatcher().SetWindow(host.hwnd());
    // Setting the window alone must not release the parked task; only WM_INITDIALOG, sent below,
    // may do that.
    PumpBriefly();
    EXPECT_EQ(ranOn.load(), 0u) << "ran before WM_INITDIALOG";

    ::SendMessageW(host.hwnd(), WM_INITDIALOG, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return ranOn.load() != 0; }));
    EXPECT_EQ(ranOn.load(), ::GetCurrentThreadId());
    EXPECT_EQ(mgr.PendingCount(), 0u);
}

TEST_F(MainThreadTaskTest, SyncTaskOnTheUiThreadWithoutWindowRunsInsidePost) {
    CMgrMainThreadTask mgr;
    std::vector<uint64_t> seen;
    uint32_t id = mgr.PostTask(
        [&](uint32_t m, uint64_t w, int64_t l) {
            seen = {m, w, static_cast<uint64_t>(l)};
            return 0;
        },
        7, 8, 9, true);
    // Nothing has been pumped since the post, so the values can only be here if the callback ran
    // inside PostTask.
    EXPECT_EQ(seen, (std::vector<uint64_t>{7, 8, 9}));
    EXPECT_FALSE(mgr.HasTask(id));
    EXPECT_EQ(mgr.PendingCount(), 0u);
}

TEST_F(MainThreadTaskTest, SyncTaskFromAWorkerBlocksUntilAWindowIsSetAndServed) {
    CMgrMainThreadTask mgr;
    std::atomic<bool> ran{false}, returned{false};
    // The two flags tell apart the task having run and PostTask having returned to the worker.
    std::thread worker([&] {
        mgr.PostTask(
            [&](uint32_t, uint64_t, int64_t) {
                ran = true;
                return 0;
            },
            0, 0, 0, true);
        returned = true;
    });
    ::Sleep(300);
    PumpBriefly();
    EXPECT_FALSE(ran.load());
    EXPECT_FALSE(returned.load());

    UiReceiverWindow host;
    Dispatcher().SetWindow(host.hwnd());
    // Pump first and join afterwards: the worker is blocked until this thread runs the task, so
    // joining before the pump would deadlock. Unlike the asynchronous case, no WM_INITDIALOG is
    // sent before the task is expected to run.
    EXPECT_TRUE(PumpUntil([&] { return returned.load(); }));
    worker.join();
    EXPECT_TRUE(ran.load());
}

TEST_F(MainThreadTaskTest, RemovedTaskDoesNotRunWhenItsMessageArrives) {
    UiReceiverWindow host;
    Dispatcher().SetWindow(host.hwnd());
    CMgrMainThreadTask mgr;
    int runs = 0;
    auto count = [&](uint32_t, uint64_t, int64_t) { return ++runs; };
    uint32_t removed = mgr.PostTask(count, 0, 0, 0, false);
    mgr.PostTask(count, 0, 0, 0, false);
    EXPECT_TRUE(mgr.HasTask(removed));
    // The message for this task was posted before the removal, so it still arrives and must find
    // nothing to run. Only the second task counts, which leaves runs at 1.
    EXPECT_EQ(mgr.RemoveTask(removed), 1);
    EXPECT_TRUE(PumpUntil([&] { return mgr.PendingCount() == 0; }));
    PumpBriefly();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadTaskTest, MessagesForOtherWindowsOrGoneManagersAreIgnored) {
    UiReceiverWindow host, other;
    Dispatcher().SetWindow(host.hwnd());
    int runs = 0;
    {
        // The inner scope destroys the manager while the message posted back at its end is still
        // in the queue.
        CMgrMainThreadTask mgr;
        mgr.PostTask([&](uint32_t, uint64_t, int64_t) { return ++runs; }, 0, 0, 0, false);
        // Posted to the wrong window by hand: not the target, not run.
        MSG m;
        // The message is taken out of the queue by hand, so that its unchanged parameters can be
        // offered for a different window first.
        ASSERT_TRUE(::PeekMessageW(&m, host.hwnd(), UM_MAIN_THREAD_TASK, UM_MAIN_THREAD_TASK, PM_REMOVE));
        Dispatcher().OnMessage(other.hwnd(), m.message, m.wParam, m.lParam);
        EXPECT_EQ(runs, 0);
        ::PostMessageW(host.hwnd(), m.message, m.wParam, m.lParam);
    }
    // The manager ran its task when it was destroyed; the late message finds no manager.
    EXPECT_EQ(runs, 1);
    PumpBriefly();
    EXPECT_EQ(runs, 1);
}

TEST_F(MainThreadTaskTest, DestroyingAManagerRunsPendingTasksInOrderEvenWhenTheyPostMore) {
    std::vector<int> order;
    {
        CMgrMainThreadTask mgr;
        mgr.PostTask(
            [&](uint32_t, uint64_t, int64_t) {
                order.push_back(1);
                // Posting to the same manager while it is being destroyed must not deadlock.
                mgr.PostTask([&](uint32_t, uint64_t, int64_t) { return order.push_back(3), 0; }, 0, 0, 0,
                             false);
                return 0;
            },
            0, 0, 0, false);
        mgr.PostTask([&](uint32_t, uint64_t, int64_t) { return order.push_back(2), 0; }, 0, 0, 0, false);
        // With no window set, both tasks stay parked and are left for the manager's destructor.
        EXPECT_EQ(mgr.PendingCount(), 2u);
        EXPECT_TRUE(order.empty());
    }
    // Task 1 posts task 3 while task 2 is already queued, so the new one goes to the end and the
    // order is 1, 2, 3.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // Their parked entries belong to a manager that is gone: a flush skips them.
    UiReceiverWindow host;
    Dispatcher().SetWindow(host.hwnd());
    Dispatcher().FlushPending();
    PumpBriefly();
    EXPECT_EQ(order.size(), 3u);
}

TEST_F(MainThreadTaskTest, ObjectTasksAndIdsFromOneCounter) {
    struct Handler : IMainThreadTask {
        int32_t OnMainThreadTask(uint32_t m, uint64_t w, int64_t l) override {
            got = {m, w, static_cast<uint64_t>(l)};
            return 5;
        }
        std::vector<uint64_t> got;
    };
    auto handler = std::make_shared<Handler>();
    CMgrMainThreadTask mgr;
    uint32_t first = mgr.PostTaskEx(handler, 31, 32, -1, true);
    // Managers and tasks draw ids from the same counter: a manager with id n gives its first task
    // n + 1, and a manager made later gets a higher id than that task. The handler's return value
    // of 5 is not what PostTaskEx returns.
    EXPECT_EQ(first, static_cast<uint32_t>(mgr.GetId()) + 1);
    EXPECT_EQ(handler->got, (std::vector<uint64_t>{31, 32, static_cast<uint64_t>(int64_t(-1))}));
    CMgrMainThreadTask second;
    EXPECT_GT(second.GetId(), static_cast<int32_t>(first));
    EXPECT_EQ(Dispatcher().FindManager(second.GetId()), &second);
}

TEST_F(MainThreadTaskTest, MarkRunningAndClearTasks) {
    CMgrMainThreadTask mgr;
    int runs = 0;
    auto count = [&](uint32_t, uint64_t, int64_t) { return ++runs; };
    uint32_t a = mgr.PostTask(count, 0, 0, 0, false);
    mgr.PostTask(count, 0, 0, 0, false);
    // Marking a task as running takes it off the pending list, so of the two posted tasks only one
    // is left for ClearTasks to count.
    EXPECT_EQ(mgr.MarkRunning(a), 0);
    EXPECT_FALSE(mgr.HasTask(a));
    EXPECT_EQ(mgr.PendingCount(), 1u);
    EXPECT_EQ(mgr.ClearTasks(), 1);
    EXPECT_EQ(mgr.PendingCount(), 0u);
    // Nothing left to run at destruction either.
}
