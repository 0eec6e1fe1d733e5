// The hook client against a hook pipe played by this test: what goes on the
// wire, how replies and notifications reach the owner's handlers on the UI
// thread, and how the waits end when the server never comes, never answers or
// dies. The window hooked belongs to the helper process, so the client takes
// the remote path and opens "\\.\pipe\<helper id>_hookpipe", which this test
// serves through pipe ends that the helper made (the client accepts only the
// window's own process as the server); a pipe of that name that this test
// makes itself is refused.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "frame/MainThreadTaskRecord.h"
#include "frame/MainThreadDispatcher.h"
#include "tests/frame/UiReceiverWindow.h"
#include "tests/uishare/HookTestSupport.h"
#include "uishare/CHookWndProc.h"
#include "uishare/HookPipe.h"

using hooktest::CallLog;
using hooktest::HookHelperProcess;
using testsupport::PumpUntil;

namespace {

using Clock = std::chrono::steady_clock;
long long MsSince(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A hook pipe server of our own, one client at a time: records every message
// it reads and answers hook requests with `hookReply`. Its pipe ends come from
// the helper (mode "lend"), or, as a stranger would make them, from this
// process.
class FakeHookServer {
public:
    explicit FakeHookServer(const HookHelperProcess& helper, bool stranger = false)
        : helper_(helper), stranger_(stranger) {
        thread_ = std::thread([this] { Serve(); });
    }
    ~FakeHookServer() {
        ::SetEvent(stop_.get());
        thread_.join();
    }

    std::atomic<int32_t> hookReply{0};
    // Holds the reply to an unhook request back until the next hook request,
    // then sends it just before that request's reply.
    std::atomic<bool> deferUnhookReply{false};

    std::vector<std::vector<BYTE>> Received() {
        std::lock_guard<std::mutex> lock(lock_);
        return received_;
    }
    int Clients() const { return clients_.load(); }
    bool Write(const void* data, DWORD size) {
        std::lock_guard<std::mutex> lock(lock_);
        return WriteLocked(data, size);
    }
    bool Write(const HookPipeRecord& r) { return Write(&r, sizeof r); }

private:
    bool WriteLocked(const void* data, DWORD size) {
        if (!pipe_)
            return false;
        handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        DWORD done = 0;
        if (!::WriteFile(pipe_.get(), data, size, nullptr, &ov) && ::GetLastError() != ERROR_IO_PENDING)
            return false;
        return ::GetOverlappedResult(pipe_.get(), &ov, &done, TRUE) && done == size;
    }
    // Waits for an overlapped operation or the stop event; false on stop.
    bool Finish(OVERLAPPED& ov, DWORD* done) {
        const HANDLE waits[2] = {ov.hEvent, stop_.get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            ::CancelIoEx(pipe_.get(), &ov);
            ::GetOverlappedResult(pipe_.get(), &ov, done, TRUE);
            return false;
        }
        return ::GetOverlappedResult(pipe_.get(), &ov, done, FALSE) != FALSE;
    }
    void Serve() {
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(lock_);
                pipe_.reset(stranger_ ? ::CreateNamedPipeW(HookPipeName(helper_.pid()).c_str(),
                                                           PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                                           PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE, 1, 4096,
                                                           4096, 0, nullptr)
                                      : helper_.LendPipe());
            }
            if (!pipe_)
                return;
            handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            OVERLAPPED ov{};
            ov.hEvent = event.get();
            DWORD done = 0;
            if (!::ConnectNamedPipe(pipe_.get(), &ov)) {
                const DWORD e = ::GetLastError();
                if (e == ERROR_IO_PENDING && !Finish(ov, &done))
                    return;
                if (e != ERROR_IO_PENDING && e != ERROR_PIPE_CONNECTED)
                    return;
            }
            ++clients_;
            for (;;) {
                BYTE buffer[256];
                OVERLAPPED rov{};
                rov.hEvent = event.get();
                ::ResetEvent(event.get());
                done = 0;
                if (!::ReadFile(pipe_.get(), buffer, sizeof buffer, nullptr, &rov) &&
                    ::GetLastError() != ERROR_IO_PENDING)
                    break;
                if (!Finish(rov, &done)) {
                    if (::WaitForSingleObject(stop_.get(), 0) == WAIT_OBJECT_0)
                        return;
                    break;  // the client went away
                }
                std::lock_guard<std::mutex> lock(lock_);
                received_.emplace_back(buffer, buffer + done);
                if (done != sizeof(HookPipeRecord))
                    continue;
                HookPipeRecord r;
                memcpy(&r, buffer, sizeof r);
                if (r.type == HookPipeRecord::kUnhook && deferUnhookReply.load()) {
                    deferred_ = HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, r.Window());
                    hasDeferred_ = true;
                } else if (r.type == HookPipeRecord::kHook) {
                    if (hasDeferred_)
                        WriteLocked(&deferred_, sizeof deferred_);
                    hasDeferred_ = false;
                    const auto reply =
                        HookPipeRecord::Make(HookPipeRecord::kHook, hookReply.load(), r.Window());
                    WriteLocked(&reply, sizeof reply);
                }
            }
            std::lock_guard<std::mutex> lock(lock_);
            ::DisconnectNamedPipe(pipe_.get());
            pipe_.reset();
        }
    }

    const HookHelperProcess& helper_;
    const bool stranger_;
    handles::UniqueHandle stop_{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::mutex lock_;
    handles::UniqueHandle pipe_;
    std::vector<std::vector<BYTE>> received_;
    HookPipeRecord deferred_;
    bool hasDeferred_ = false;
    std::atomic<int> clients_{0};
    std::thread thread_;
};

std::vector<BYTE> Bytes(const HookPipeRecord& r) {
    const auto* p = reinterpret_cast<const BYTE*>(&r);
    return std::vector<BYTE>(p, p + sizeof r);
}

// Every test runs on the UI thread with a host window that serves the
// main-thread task queue.
class HookClient : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(CMainThreadDispatcher::Instance().UiThreadId(), ::GetCurrentThreadId());
        CMainThreadDispatcher::Instance().SetWindow(receiver_.hwnd());
    }
    void TearDown() override { CMainThreadDispatcher::Instance().SetWindow(nullptr); }

    HookHandler Logging(char who) {
        return [this, who](HWND h, UINT m, WPARAM w, LPARAM l) {
            log_.Add(who, h, m, w, l);
            return LRESULT{1};
        };
    }
    size_t ClosingCalls() {
        size_t n = 0;
        for (const auto& c : log_.Calls())
            n += c.hwnd == nullptr && c.message == WM_CLOSE;
        return n;
    }

    testsupport::UiReceiverWindow receiver_;
    CallLog log_;
};

TEST_F(HookClient, HookingSendsOneRecordAndAnswersTheServersResult) {
    HookHelperProcess helper(L"lend");
    for (int32_t reply : {0, -1}) {
        FakeHookServer server(helper);
        server.hookReply = reply;
        {
            CHookWndProc host;
            EXPECT_EQ(host.Hook(helper.hwnd(), Logging('b'), Logging('a')), reply);
            ::Sleep(200);
            const auto received = server.Received();
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0], Bytes(HookPipeRecord::Make(HookPipeRecord::kHook, 0, helper.hwnd())));
            EXPECT_EQ(host.GetHookedWindow(), reply == 0 ? helper.hwnd() : nullptr);
        }
    }
}

TEST_F(HookClient, NotificationsRunTheOwnersHandlersOnTheUiThreadWhileTheConnectionWaits) {
    HookHelperProcess helper(L"lend");
    FakeHookServer server(helper);
    auto host = std::make_unique<CHookWndProc>();
    std::atomic<int> postedOrSentDuringMove{-1};
    auto before = [&](HWND h, UINT m, WPARAM w, LPARAM l) {
        log_.Add('b', h, m, w, l);
        if (m == WM_MOVE) {
            // Had the connection thread gone on, the closing call after the
            // short record would be queued for this thread by now.
            ::Sleep(300);
            // (Only the task messages count: other programs and Wine may post
            // unrelated messages to this thread meanwhile.)
            MSG queued;
            postedOrSentDuringMove = ::PeekMessageW(&queued, nullptr, UM_MAIN_THREAD_TASK,
                                                    UM_MAIN_THREAD_TASK, PM_NOREMOVE | PM_QS_POSTMESSAGE)
                                         ? 1
                                         : 0;
        }
        return LRESULT{1};
    };
    ASSERT_EQ(host->Hook(helper.hwnd(), before, Logging('a')), 0);
    const LPARAM where = MAKELPARAM(11, 22);
    ASSERT_TRUE(server.Write(HookPipeRecord::Make(7, 0, helper.hwnd(), WM_SIZE, 1, 2)));  // ignored
    ASSERT_TRUE(
        server.Write(HookPipeRecord::Make(HookPipeRecord::kNotify, 0, helper.hwnd(), WM_MOVE, 5, where)));
    const BYTE shortRecord[10] = {1};
    ASSERT_TRUE(server.Write(shortRecord, sizeof shortRecord));  // ends the connection

    ASSERT_TRUE(PumpUntil([&] { return ClosingCalls() == 2; }, 10000));
    const DWORD ui = ::GetCurrentThreadId();
    const std::vector<hooktest::Call> expected = {
        {'b', helper.hwnd(), WM_MOVE, 5, where, ui},
        {'a', helper.hwnd(), WM_MOVE, 5, where, ui},
        {'b', nullptr, WM_CLOSE, 0, 0, ui},
        {'a', nullptr, WM_CLOSE, 0, 0, ui},
    };
    EXPECT_EQ(log_.Calls(), expected);
    EXPECT_EQ(postedOrSentDuringMove.load(), 0);

    // The connection is gone: the client's disconnection does not wait for it.
    const auto start = Clock::now();
    host.reset();
    EXPECT_LT(MsSince(start), 2000);
}

TEST_F(HookClient, ClosingMessagesAreQueuedAndTheConnectionGoesOnAtOnce) {
    HookHelperProcess helper(L"lend");
    FakeHookServer server(helper);
    CHookWndProc host;
    std::atomic<bool> wentOn{false};
    auto before = [&](HWND h, UINT m, WPARAM w, LPARAM l) {
        log_.Add('b', h, m, w, l);
        if (m == WM_CLOSE && h) {
            // Without waiting for this handler the connection thread reads the
            // short record, ends and queues the closing call for this thread.
            const ULONGLONG end = ::GetTickCount64() + 5000;
            while (::GetTickCount64() < end && !wentOn)
                if (HIWORD(::GetQueueStatus(QS_POSTMESSAGE)) & QS_POSTMESSAGE)
                    wentOn = true;
                else
                    ::Sleep(10);
        }
        return LRESULT{1};
    };
    ASSERT_EQ(host.Hook(helper.hwnd(), before, nullptr), 0);
    ASSERT_TRUE(
        server.Write(HookPipeRecord::Make(HookPipeRecord::kNotify, 0, helper.hwnd(), WM_CLOSE, 0, 0)));
    const BYTE shortRecord[10] = {1};
    ASSERT_TRUE(server.Write(shortRecord, sizeof shortRecord));
    ASSERT_TRUE(PumpUntil([&] { return ClosingCalls() == 1; }, 10000));
    EXPECT_TRUE(wentOn.load());
    EXPECT_EQ(log_.Calls().front(),
              (hooktest::Call{'b', helper.hwnd(), WM_CLOSE, 0, 0, ::GetCurrentThreadId()}));
}

TEST_F(HookClient, UnHookSendsAnUnhookRecordWithoutWaitingForItsReply) {
    HookHelperProcess helper(L"lend");
    FakeHookServer server(helper);
    CHookWndProc host;
    ASSERT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), 0);
    const auto start = Clock::now();
    EXPECT_EQ(host.UnHook(), 1);
    EXPECT_LT(MsSince(start), 1000);
    ASSERT_TRUE(PumpUntil([&] { return server.Received().size() == 2; }, 5000));
    EXPECT_EQ(server.Received()[1], Bytes(HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, helper.hwnd())));
}

TEST_F(HookClient, AnUnhookReplyDoesNotAnswerALaterHookRequest) {
    HookHelperProcess helper(L"lend");
    FakeHookServer server(helper);
    server.deferUnhookReply = true;
    CHookWndProc host;
    ASSERT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), 0);
    EXPECT_EQ(host.UnHook(), 1);
    server.hookReply = -1;
    // The server now answers the unhook (result 0) and then refuses the hook.
    EXPECT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), -1);
}

TEST_F(HookClient, HookingAgainAfterTheConnectionEndedConnectsAgain) {
    HookHelperProcess helper(L"lend");
    FakeHookServer server(helper);
    CHookWndProc host;
    ASSERT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), 0);
    const BYTE shortRecord[10] = {1};
    ASSERT_TRUE(server.Write(shortRecord, sizeof shortRecord));
    ASSERT_TRUE(PumpUntil([&] { return ClosingCalls() == 1; }, 10000));
    EXPECT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), 0);
    EXPECT_EQ(server.Clients(), 2);
    ASSERT_TRUE(server.Write(HookPipeRecord::Make(HookPipeRecord::kNotify, 0, helper.hwnd(), WM_MOVE, 9, 0)));
    EXPECT_TRUE(PumpUntil([&] { return log_.Count(WM_MOVE) == 1; }, 10000));
}

TEST_F(HookClient, AQuitTakenWhileDisconnectingIsPostedAgain) {
    HookHelperProcess helper(L"lend");
    FakeHookServer server(helper);
    auto host = std::make_unique<CHookWndProc>();
    ASSERT_EQ(host->Hook(helper.hwnd(), Logging('b'), nullptr), 0);
    // The connection thread hands a notification to this thread and waits.
    ASSERT_TRUE(server.Write(HookPipeRecord::Make(HookPipeRecord::kNotify, 0, helper.hwnd(), WM_MOVE, 1, 0)));
    const ULONGLONG end = ::GetTickCount64() + 10000;
    while (!(HIWORD(::GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE) && ::GetTickCount64() < end)
        ::Sleep(10);
    // The program decides to end meanwhile; disconnecting pumps messages.
    ::PostQuitMessage(7);
    host.reset();
    EXPECT_EQ(log_.Count(WM_MOVE), 1u);
    MSG m{};
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) << "the quit was swallowed";
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 7u);
}

TEST_F(HookClient, AHookPipeServedByAnotherProcessIsRefused) {
    HookHelperProcess helper(L"bare");
    // This process makes the helper's pipe name, as any program could.
    FakeHookServer stranger(helper, true);
    CHookWndProc host;
    EXPECT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), -1);
    ::Sleep(200);
    EXPECT_TRUE(stranger.Received().empty()) << "a request went to the stranger";
    EXPECT_EQ(host.GetHookedWindow(), nullptr);
}

// Sends a message to a window of the UI thread from another thread after
// 300 ms and notes whether it was answered.
class SentDuringWait {
public:
    explicit SentDuringWait(HWND target) {
        thread_ = std::thread([this, target] {
            ::Sleep(300);
            DWORD_PTR r = 0;
            if (::SendMessageTimeoutW(target, WM_APP + 20, 0, 0, SMTO_NORMAL, 20000, &r))
                answered = true;
        });
    }
    ~SentDuringWait() { thread_.join(); }
    std::atomic<bool> answered{false};

private:
    std::thread thread_;
};

TEST_F(HookClient, AServerThatNeverComesEndsHookWithinTheConnectBoundWhileTheUiThreadServesMessages) {
    HookHelperProcess helper(L"bare");
    CallLog windowLog;
    hooktest::TestWindow window(&windowLog);
    CHookWndProc host;
    std::optional<SentDuringWait> sender;
    sender.emplace(window.hwnd());
    const auto start = Clock::now();
    EXPECT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), -1);
    const auto end = Clock::now();
    sender.reset();
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count(),
              kHookConnectWaitMs - 100);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(end - start).count(),
              kHookConnectWaitMs + 2000);
    EXPECT_EQ(windowLog.Count(WM_APP + 20), 1u);
    ASSERT_FALSE(windowLog.Calls().empty());
    EXPECT_EQ(windowLog.Calls()[0].thread, ::GetCurrentThreadId());
}

TEST_F(HookClient, AServerKilledMidRequestEndsHookAtOnceAndOneThatNeverAnswersWithinTheReplyBound) {
    for (bool kill : {true, false}) {
        HookHelperProcess helper(L"mute");
        CallLog windowLog;
        hooktest::TestWindow window(&windowLog);
        auto sender = std::make_unique<SentDuringWait>(window.hwnd());
        std::thread killer;
        if (kill) {
            killer = std::thread([&helper, &sender] {
                const std::wstring name = helper.title() + L"_read";
                const ULONGLONG end = ::GetTickCount64() + 20000;
                handles::UniqueHandle read;
                while (!read && ::GetTickCount64() < end) {
                    read.reset(::OpenEventW(SYNCHRONIZE, FALSE, name.c_str()));
                    if (!read)
                        ::Sleep(10);
                }
                ::WaitForSingleObject(read.get(), 20000);
                // Kill it once the waiting UI thread has shown that it serves
                // sent messages.
                while (!sender->answered && ::GetTickCount64() < end)
                    ::Sleep(10);
                helper.Kill();
            });
        }
        CHookWndProc host;
        const auto start = Clock::now();
        EXPECT_EQ(host.Hook(helper.hwnd(), Logging('b'), nullptr), -1) << kill;
        const long long took = MsSince(start);
        if (killer.joinable())
            killer.join();
        sender.reset();
        if (kill) {
            EXPECT_LT(took, kHookReplyWaitMs - 1000);
        } else {
            EXPECT_GE(took, kHookReplyWaitMs - 100);
            EXPECT_LT(took, kHookReplyWaitMs + kHookConnectWaitMs);
        }
        EXPECT_EQ(windowLog.Count(WM_APP + 20), 1u) << "the UI thread served a sent message while it waited";
    }
}

}  // namespace
