// The hook pipe server in the helper process serving its window to hosts of
// this process: notifications on the UI thread, several clients, the window's
// own procedure given back, refused requests and the server's stop.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "frame/MainThreadDispatcher.h"
#include "tests/frame/UiReceiverWindow.h"
#include "tests/uishare/HookTestSupport.h"
#include "uishare/CHookWndProc.h"
#include "uishare/HookPipe.h"

using hooktest::CallLog;
using hooktest::HookHelperProcess;
using testsupport::PumpUntil;

namespace {

// A host of this process and what its handlers saw of WM_MOVE and of the
// connection's end.
struct Watcher {
    CallLog log;
    std::unique_ptr<CHookWndProc> host = std::make_unique<CHookWndProc>();
    int Hook(HWND hwnd) {
        auto record = [this](char who) {
            return [this, who](HWND h, UINT m, WPARAM w, LPARAM l) {
                if (m == WM_MOVE || (m == WM_CLOSE && !h))
                    log.Add(who, h, m, w, l);
                return LRESULT{1};
            };
        };
        return host->Hook(hwnd, record('b'), record('a'));
    }
    // wParams of the WM_MOVE notifications that reached the before-handler.
    std::vector<WPARAM> Moves() {
        std::vector<WPARAM> out;
        for (const auto& c : log.Calls())
            if (c.who == 'b' && c.message == WM_MOVE)
                out.push_back(c.wParam);
        return out;
    }
    size_t Closings() {
        size_t n = 0;
        for (const auto& c : log.Calls())
            n += c.message == WM_CLOSE;
        return n;
    }
};

std::vector<WPARAM> Range(WPARAM from, WPARAM to) {
    std::vector<WPARAM> v;
    for (WPARAM i = from; i <= to; ++i)
        v.push_back(i);
    return v;
}

// Opens the helper's hook pipe as a client of our own (its server may still
// be making the first pipe instance).
HANDLE OpenHookPipe(DWORD pid) {
    const ULONGLONG end = ::GetTickCount64() + 10000;
    for (;;) {
        HANDLE h = ::CreateFileW(HookPipeName(pid).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetTickCount64() >= end)
            return h;
        ::Sleep(50);
    }
}

bool HasOwnProcedure(HWND helperWindow) {
    return ::SendMessageW(helperWindow, hooktest::kQueryOwnProc, 0, 0) == 1;
}

class HookServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CMainThreadDispatcher::Instance().UiThreadId(), ::GetCurrentThreadId());
        CMainThreadDispatcher::Instance().SetWindow(receiver_.hwnd());
    }
    void TearDown() override { CMainThreadDispatcher::Instance().SetWindow(nullptr); }
    testsupport::UiReceiverWindow receiver_;
};

TEST_F(HookServer, ClientsOneAfterAnotherGetTheirNotificationsAndTheWindowItsProcedureBack) {
    HookHelperProcess helper(L"serve");
    ASSERT_TRUE(HasOwnProcedure(helper.hwnd()));
    for (WPARAM round = 1; round <= 3; ++round) {
        Watcher w;
        ASSERT_EQ(w.Hook(helper.hwnd()), 0) << round;
        EXPECT_FALSE(HasOwnProcedure(helper.hwnd())) << "hooked again after the last client left";
        const LPARAM where = MAKELPARAM(11, 22);
        ::PostMessageW(helper.hwnd(), WM_MOVE, round, where);
        ASSERT_TRUE(PumpUntil([&] { return w.log.Count(WM_MOVE) == 2; }, 10000));
        const DWORD ui = ::GetCurrentThreadId();
        EXPECT_EQ(w.log.Calls(),
                  (std::vector<hooktest::Call>{{'b', helper.hwnd(), WM_MOVE, round, where, ui},
                                               {'a', helper.hwnd(), WM_MOVE, round, where, ui}}));
        w.host.reset();  // the only client leaves
        EXPECT_TRUE(PumpUntil([&] { return HasOwnProcedure(helper.hwnd()); }, 10000)) << round;
    }
}

TEST_F(HookServer, TwoClientsOfOneWindowEachGetEveryNotificationOnce) {
    HookHelperProcess helper(L"serve");
    Watcher first, second;
    ASSERT_EQ(first.Hook(helper.hwnd()), 0);
    ASSERT_EQ(second.Hook(helper.hwnd()), 0);
    for (WPARAM i = 1; i <= 20; ++i)
        ::PostMessageW(helper.hwnd(), WM_MOVE, i, 0);
    ASSERT_TRUE(PumpUntil([&] { return first.Moves().size() >= 20 && second.Moves().size() >= 20; }, 20000));
    PumpUntil([] { return false; }, 300);
    EXPECT_EQ(first.Moves(), Range(1, 20));
    EXPECT_EQ(second.Moves(), Range(1, 20));

    // A client leaving keeps the window hooked for the other. (Had the first
    // client, whose request hooked the window, left, its unhook request
    // would pause the window's notifications for everyone.)
    second.host.reset();
    ::PostMessageW(helper.hwnd(), WM_MOVE, 21, 0);
    ASSERT_TRUE(PumpUntil([&] { return first.Moves().size() == 21; }, 10000));
    EXPECT_FALSE(HasOwnProcedure(helper.hwnd()));
}

TEST_F(HookServer, ARequestForAWindowOfAnotherProcessIsRefusedAndChangesNothing) {
    HookHelperProcess served(L"serve"), other(L"bare");
    Watcher w;
    ASSERT_EQ(w.Hook(served.hwnd()), 0);
    // Connected already: the request goes to the served process's server.
    EXPECT_EQ(w.host->Hook(other.hwnd(), nullptr, nullptr), -1);
    ::PostMessageW(served.hwnd(), WM_MOVE, 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return w.Moves() == std::vector<WPARAM>{1}; }, 10000));
    EXPECT_FALSE(HasOwnProcedure(served.hwnd()));
}

TEST_F(HookServer, StopWithTwoClientsEndsEveryConnectionAndThread) {
    HookHelperProcess helper(L"serve");
    Watcher first, second;
    ASSERT_EQ(first.Hook(helper.hwnd()), 0);
    ASSERT_EQ(second.Hook(helper.hwnd()), 0);
    DWORD_PTR extraThreads = 99;
    ASSERT_TRUE(
        ::SendMessageTimeoutW(helper.hwnd(), hooktest::kStopServer, 0, 0, SMTO_NORMAL, 20000, &extraThreads));
    EXPECT_EQ(static_cast<long>(extraThreads), 0) << "threads of the server left running";
    EXPECT_TRUE(PumpUntil([&] { return first.Closings() == 2 && second.Closings() == 2; }, 10000))
        << "each client's handlers hear that the connection ended";
    EXPECT_TRUE(HasOwnProcedure(helper.hwnd()));
}

TEST_F(HookServer, AClientThatStopsReadingGetsItsRecordsLaterWithoutDuplicatesForTheOthers) {
    HookHelperProcess helper(L"serve");
    Watcher healthy;
    ASSERT_EQ(healthy.Hook(helper.hwnd()), 0);
    // A second client of our own that asks for the window and then reads nothing.
    handles::UniqueHandle stuck(OpenHookPipe(helper.pid()));
    ASSERT_TRUE(stuck);
    const auto request = HookPipeRecord::Make(HookPipeRecord::kHook, 0, helper.hwnd());
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(stuck.get(), &request, sizeof request, &done, nullptr));
    HookPipeRecord reply;
    ASSERT_TRUE(::ReadFile(stuck.get(), &reply, sizeof reply, &done, nullptr));
    EXPECT_EQ(reply, HookPipeRecord::Make(HookPipeRecord::kHook, 0, helper.hwnd()));

    constexpr WPARAM kCount = 300;  // well over what the pipe buffers
    for (WPARAM i = 1; i <= kCount; ++i)
        ::PostMessageW(helper.hwnd(), WM_MOVE, i, 0);
    ASSERT_TRUE(PumpUntil([&] { return healthy.Moves().size() >= kCount; }, 60000));
    PumpUntil([] { return false; }, 500);
    EXPECT_EQ(healthy.Moves(), Range(1, kCount));

    std::vector<WPARAM> got;
    const ULONGLONG end = ::GetTickCount64() + 60000;
    while (got.size() < kCount && ::GetTickCount64() < end) {
        HookPipeRecord r;
        if (!::ReadFile(stuck.get(), &r, sizeof r, &done, nullptr) || done != sizeof r)
            break;
        if (r.type == HookPipeRecord::kNotify && r.message == WM_MOVE)
            got.push_back(static_cast<WPARAM>(r.wParam));
    }
    EXPECT_EQ(got, Range(1, kCount));
}

TEST_F(HookServer, TwoClientsOnTwoWindowsEachLetGoOfTheirOwnWindow) {
    HookHelperProcess helper(L"serve2");
    const HWND first = helper.hwnd(), second = helper.SecondWindow();
    ASSERT_NE(second, nullptr);
    Watcher a, b;
    ASSERT_EQ(a.Hook(first), 0);
    ASSERT_EQ(b.Hook(second), 0);
    EXPECT_FALSE(HasOwnProcedure(first));
    EXPECT_FALSE(HasOwnProcedure(second));
    ::PostMessageW(first, WM_MOVE, 1, 0);
    ::PostMessageW(second, WM_MOVE, 2, 0);
    ASSERT_TRUE(PumpUntil([&] { return a.Moves().size() == 1 && b.Moves().size() == 1; }, 10000));
    EXPECT_EQ(a.Moves(), std::vector<WPARAM>{1});
    EXPECT_EQ(b.Moves(), std::vector<WPARAM>{2});

    // The first client goes: its window is given back, the other stays served.
    a.host.reset();
    EXPECT_TRUE(PumpUntil([&] { return HasOwnProcedure(first); }, 10000));
    EXPECT_FALSE(HasOwnProcedure(second));
    ::PostMessageW(second, WM_MOVE, 3, 0);
    EXPECT_TRUE(PumpUntil([&] { return b.Moves() == std::vector<WPARAM>{2, 3}; }, 10000));

    b.host.reset();
    EXPECT_TRUE(PumpUntil([&] { return HasOwnProcedure(second); }, 10000));
}

TEST_F(HookServer, AClientThatNeverReadsHoldsUpNeitherTheWindowNorTheOthersAndIsLetGo) {
    HookHelperProcess helper(L"serve");
    Watcher healthy;
    ASSERT_EQ(healthy.Hook(helper.hwnd()), 0);
    handles::UniqueHandle stuck(OpenHookPipe(helper.pid()));
    ASSERT_TRUE(stuck);
    const auto request = HookPipeRecord::Make(HookPipeRecord::kHook, 0, helper.hwnd());
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(stuck.get(), &request, sizeof request, &done, nullptr));
    HookPipeRecord reply;
    ASSERT_TRUE(::ReadFile(stuck.get(), &reply, sizeof reply, &done, nullptr));
    ASSERT_EQ(reply.result, 0);

    // Far more than the pipe buffers and than is kept for one client.
    const WPARAM count = kHookMaxClientBacklog + 500;
    for (WPARAM i = 1; i <= count; ++i)
        ::PostMessageW(helper.hwnd(), WM_MOVE, i, 0);
    // The window answers while the server waits for the stuck client (a
    // write to it waits up to kHookWriteWaitMs).
    for (int i = 0; i < 8; ++i) {
        DWORD_PTR own = 0;
        EXPECT_TRUE(::SendMessageTimeoutW(helper.hwnd(), hooktest::kQueryOwnProc, 0, 0, SMTO_NORMAL,
                                          kHookWriteWaitMs * 3 / 4, &own))
            << "the window was held up, " << i;
        PumpUntil([] { return false; }, 250);
    }
    // All of them reach the healthy client; on a loaded machine that takes
    // long, so the wait fails only when the moves stop coming.
    ASSERT_TRUE(testsupport::PumpWhileMoving([&] { return healthy.Moves().size() >= count; },
                                             [&] { return healthy.Moves().size(); }, 30000));
    EXPECT_EQ(healthy.Moves(), Range(1, count));

    // The stuck client is disconnected instead of being kept records for.
    size_t got = 0;
    bool ended = false;
    const ULONGLONG end = ::GetTickCount64() + 30000;
    while (!ended && ::GetTickCount64() < end) {
        DWORD available = 0;
        if (!::PeekNamedPipe(stuck.get(), nullptr, 0, nullptr, &available, nullptr)) {
            ended = true;
        } else if (available) {
            HookPipeRecord r;
            ended = !::ReadFile(stuck.get(), &r, sizeof r, &done, nullptr);
            got += !ended;
        } else {
            ::Sleep(50);
        }
    }
    EXPECT_TRUE(ended);
    EXPECT_LT(got, count);
}

TEST_F(HookServer, TheClientWhoseRequestHookedTheWindowVanishingLeavesItServedForTheOthers) {
    HookHelperProcess helper(L"serve");
    // The first client is ours: it asks for the window, then closes its end
    // without an unhook request.
    handles::UniqueHandle first(OpenHookPipe(helper.pid()));
    ASSERT_TRUE(first);
    const auto request = HookPipeRecord::Make(HookPipeRecord::kHook, 0, helper.hwnd());
    DWORD done = 0;
    ASSERT_TRUE(::WriteFile(first.get(), &request, sizeof request, &done, nullptr));
    HookPipeRecord reply;
    ASSERT_TRUE(::ReadFile(first.get(), &reply, sizeof reply, &done, nullptr));
    ASSERT_EQ(reply.result, 0);

    Watcher second;
    ASSERT_EQ(second.Hook(helper.hwnd()), 0);
    first.reset();
    ::Sleep(300);  // the server ends that connection
    for (WPARAM i = 1; i <= 5; ++i)
        ::PostMessageW(helper.hwnd(), WM_MOVE, i, 0);
    ASSERT_TRUE(PumpUntil([&] { return second.Moves().size() >= 5; }, 10000));
    EXPECT_EQ(second.Moves(), Range(1, 5));
    EXPECT_FALSE(HasOwnProcedure(helper.hwnd()));

    second.host.reset();
    EXPECT_TRUE(PumpUntil([&] { return HasOwnProcedure(helper.hwnd()); }, 10000));
}

TEST_F(HookServer, AHostThatLetGoCanHookTheSameWindowAgain) {
    HookHelperProcess helper(L"serve");
    Watcher w;
    ASSERT_EQ(w.Hook(helper.hwnd()), 0);
    EXPECT_EQ(w.host->UnHook(), 1);
    ASSERT_EQ(w.Hook(helper.hwnd()), 0);
    ::PostMessageW(helper.hwnd(), WM_MOVE, 1, 0);
    EXPECT_TRUE(PumpUntil([&] { return w.Moves() == std::vector<WPARAM>{1}; }, 10000));
}

}  // namespace
