// Handing callables to the UI thread (this test program's main thread).
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "frame/RunOnUiThread.h"
#include "tests/frame/UiReceiverWindow.h"

using testsupport::PumpUntil;
using testsupport::UiReceiverWindow;

// The test thread creates the receiver window and so plays the UI thread. The worker copies
// finished right after the call; had the call returned while the callable slept, the copy would be
// false.
TEST(RunOnUiThreadTest, WorkerCallRunsOnTheUiThreadBeforeTheSendReturns) {
    UiReceiverWindow receiver;
    const DWORD ui = ::GetCurrentThreadId();
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> finishedBeforeReturn{false}, answer{false}, workerDone{false};
    std::thread worker([&] {
        bool finished = false;
        answer = RunOnUiThread(receiver.hwnd(), [&] {
            ranOn = ::GetCurrentThreadId();
            ::Sleep(50);  // a slow callable: the worker must still wait for it
            finished = true;
        });
        finishedBeforeReturn = finished;
        workerDone = true;
    });
    // Messages must be served before the join. Joining first would deadlock, with the worker
    // waiting for this thread to run its callable and this thread waiting for the worker.
    EXPECT_TRUE(PumpUntil([&] { return workerDone.load(); }));
    worker.join();
    EXPECT_EQ(ranOn.load(), ui);
    EXPECT_TRUE(finishedBeforeReturn.load());
    EXPECT_TRUE(answer.load());
}

// Nothing pumps messages in this test, so a callable that was merely queued would never run and
// ranAt would stay -1. Run in place, it takes 0 and leaves order at 1.
TEST(RunOnUiThreadTest, CallOnTheUiThreadRunsAtOnceInsideTheCall) {
    UiReceiverWindow receiver;
    int order = 0, ranAt = -1;
    EXPECT_TRUE(RunOnUiThread(receiver.hwnd(), [&] { ranAt = order++; }));
    EXPECT_EQ(ranAt, 0);
    EXPECT_EQ(order, 1);
}

TEST(RunOnUiThreadTest, ConcurrentWorkersEachWaitForTheirOwnCallable) {
    UiReceiverWindow receiver;
    std::atomic<int> inside{0}, maxInside{0}, done{0};
    std::atomic<int> ranCount{0};
    auto work = [&](int n) {
        for (int i = 0; i < n; ++i) {
            // Each round has a fresh flag on the worker's own stack, so it can only be true if
            // this very callable ran before the call returned. A wait ended by the other worker's
            // callable would show up here.
            bool mine = false;
            RunOnUiThread(receiver.hwnd(), [&] {
                int now = ++inside;
                if (now > maxInside)
                    maxInside = now;
                ::Sleep(2);
                mine = true;
                ++ranCount;
                --inside;
            });
            EXPECT_TRUE(mine);
        }
        ++done;
    };
    std::thread a(work, 20), b(work, 20);
    EXPECT_TRUE(PumpUntil([&] { return done == 2; }));
    a.join();
    b.join();
    // Two workers with 20 rounds each make 40 runs. The highest overlap is 1 because one thread
    // runs them all and Sleep serves no messages, so no callable can start inside another.
    EXPECT_EQ(ranCount.load(), 40);
    EXPECT_EQ(maxInside.load(), 1);
}

namespace {

// Shared by the test, the dialog procedure and the worker. It lives on the test's stack, so the
// worker has to be joined before the test returns.
struct ModalState {
    HWND receiver = nullptr;
    std::atomic<DWORD> ranOn{0};
    std::atomic<bool> insideModal{false};
    bool ranInsideModal = false;
    std::thread worker;
};

INT_PTR CALLBACK ModalProc(HWND dlg, UINT msg, WPARAM w, LPARAM l) {
    if (msg == WM_INITDIALOG) {
        // DialogBoxIndirectParamW hands its last argument over as the lParam of this message.
        // Starting the worker here ensures that its call comes after the dialog exists, and
        // insideModal is set before the thread can read it.
        auto* st = reinterpret_cast<ModalState*>(l);
        st->insideModal = true;
        st->worker = std::thread([st, dlg] {
            RunOnUiThread(st->receiver, [st] {
                st->ranOn = ::GetCurrentThreadId();
                st->ranInsideModal = st->insideModal;
            });
            // Answer the dialog, as nobody can click under the null display driver.
            ::PostMessageW(dlg, WM_COMMAND, IDOK, 0);
        });
        return TRUE;
    }
    if (msg == WM_COMMAND && LOWORD(w) == IDOK) {
        ::EndDialog(dlg, IDOK);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

// The UI thread sits in a dialog's nested modal loop; the sent call is still served.
TEST(RunOnUiThreadTest, CallIsServedInsideANestedModalLoop) {
    UiReceiverWindow receiver;
    ModalState st;
    st.receiver = receiver.hwnd();
    // A dialog template must be aligned to 4 bytes. The zeroed words after the DLGTEMPLATE header
    // stand for no menu, the default class and an empty title, and the zero item count means no
    // controls follow.
    alignas(4) WORD templ[32] = {};
    auto* dt = reinterpret_cast<DLGTEMPLATE*>(templ);
    dt->style = WS_POPUP | DS_MODALFRAME;
    dt->cx = 50;
    dt->cy = 20;
    INT_PTR r = ::DialogBoxIndirectParamW(::GetModuleHandleW(nullptr), dt, nullptr, &ModalProc,
                                          reinterpret_cast<LPARAM>(&st));
    // Cleared once the modal loop has ended, so a callable served later than that would record
    // false in ranInsideModal.
    st.insideModal = false;
    // If the dialog couldn't be created, no worker was started and there is nothing to join.
    if (st.worker.joinable())
        st.worker.join();
    EXPECT_EQ(r, IDOK);
    EXPECT_EQ(st.ranOn.load(), ::GetCurrentThreadId());
    EXPECT_TRUE(st.ranInsideModal);
}

// Covers two ways to fail: a handle whose window was destroyed at the end of the block, and a live
// window of a system class that doesn't know the request and so never runs the callable.
TEST(RunOnUiThreadTest, UndeliveredCallIsReportedAndFreed) {
    HWND gone = nullptr;
    {
        UiReceiverWindow receiver;
        gone = receiver.hwnd();
    }
    HWND plain =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(plain, nullptr);
    for (HWND target : {gone, plain}) {
        auto token = std::make_shared<int>(0);
        bool ran = false;
        std::atomic<bool> answer{true}, done{false};
        std::thread worker([&, token] {
            answer = RunOnUiThread(target, [&ran, token] { ran = true; });
            done = true;
        });
        // The STATIC window belongs to this thread, so the worker's call to it can only come back
        // while messages are served here.
        EXPECT_TRUE(PumpUntil([&] { return done.load(); }));
        worker.join();
        EXPECT_FALSE(answer.load());
        EXPECT_FALSE(ran);
        // The worker and the callable each held a copy of token. A count of 1 after the join means
        // that only the test's own copy is left, so nothing kept the callable alive.
        EXPECT_EQ(token.use_count(), 1) << "the undelivered copy was not freed";
    }
    ::DestroyWindow(plain);
}
