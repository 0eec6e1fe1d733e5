// The hook client's nested message loop: filters, idle processing, the end by
// WM_QUIT with its log line, and quit requests from this and other threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "shipped/soui/SoUiTypes.h"
#include "tests/uishare/HookTestSupport.h"
#include "uishare/HookMessageLoop.h"

using HOOKSPACE::CMessageLoop;

namespace {

// Drives CMessageLoop on the test's own thread with messages posted to its queue, mostly before
// Run starts, so that each Run ends by itself. Filters see a message before it is dispatched, and
// idle processing runs between messages with a count that starts again at 0 after a message that
// counts as activity. Small recording helpers note the order of these calls. A loop ends on
// WM_QUIT or on Quit, and Run's result shows which message ended it.
constexpr UINT kProbe = WM_APP + 9;

class RecordingFilter : public HOOKSPACE::IMessageFilter {
public:
    RecordingFilter(std::vector<int>* order, int id, BOOL consume)
        : order_(order), id_(id), consume_(consume) {}
    // Anything but a probe passes through unrecorded and unconsumed, even with consume_ set, so an
    // eating filter can't swallow other messages the loop takes.
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message == kProbe)
            order_->push_back(id_);
        return msg->message == kProbe ? consume_ : FALSE;
    }

private:
    std::vector<int>* order_;
    int id_;
    BOOL consume_;
};

class CountingIdle : public HOOKSPACE::IIdleHandler {
public:
    BOOL OnIdle() override {
        ++calls;
        return TRUE;
    }
    int calls = 0;
};

// Captures the toolkit's log lines while alive.
class LogCapture {
public:
    // The sink captures this, so it must be removed before the object goes; the destructor body
    // does that while lines still exists.
    LogCapture() {
        SOUI::SetLogSink([this](int level, const wchar_t* tag, const std::wstring& line) {
            lines.push_back({level, tag, line});
        });
    }
    ~LogCapture() { SOUI::SetLogSink(nullptr); }
    struct Line {
        int level;
        std::wstring tag, text;
    };
    std::vector<Line> lines;
};

TEST(HookMessageLoop, FiltersAreAskedLastToFirstAndAConsumingOneStopsTheMessage) {
    CMessageLoop loop;
    std::vector<int> order;
    RecordingFilter first(&order, 1, FALSE), second(&order, 2, TRUE), third(&order, 3, FALSE);
    EXPECT_TRUE(loop.AddMessageFilter(&first));
    // A null filter is reported as added too. The first walk stops at 2 before reaching its place,
    // but the second, 3 then 1, has to get past it.
    EXPECT_TRUE(loop.AddMessageFilter(nullptr));
    EXPECT_TRUE(loop.AddMessageFilter(&second));
    EXPECT_TRUE(loop.AddMessageFilter(&third));
    MSG msg{};
    msg.message = kProbe;
    EXPECT_TRUE(loop.PreTranslateMessage(&msg));
    EXPECT_EQ(order, (std::vector<int>{3, 2})) << "the filter added first never sees it";

    order.clear();
    EXPECT_TRUE(loop.RemoveMessageFilter(&second));
    EXPECT_FALSE(loop.RemoveMessageFilter(&second));
    EXPECT_FALSE(loop.PreTranslateMessage(&msg));
    EXPECT_EQ(order, (std::vector<int>{3, 1}));

    // A consumed message never reaches its window.
    hooktest::CallLog log;
    hooktest::TestWindow window(&log);
    RecordingFilter eater(&order, 4, TRUE);
    // Added last, this filter is asked first. The probe is handled before the quit although both
    // are posted before Run, because GetMessage reports a pending PostQuitMessage only once the
    // posted messages are gone.
    loop.AddMessageFilter(&eater);
    ::PostMessageW(window.hwnd(), kProbe, 0, 0);
    ::PostQuitMessage(0);
    loop.Run();
    EXPECT_EQ(log.Count(kProbe), 0u);
}

TEST(HookMessageLoop, IdleMessageTable) {
    const struct {
        UINT message;
        BOOL idle;
    } cases[] = {{WM_PAINT, FALSE},     {WM_NCMOUSEMOVE, FALSE}, {0x0118, FALSE},
                 {WM_MOUSEMOVE, FALSE}, {WM_TIMER, TRUE},        {WM_NULL, TRUE},
                 {WM_KEYDOWN, TRUE},    {WM_LBUTTONDOWN, TRUE},  {kProbe, TRUE}};
    for (const auto& c : cases) {
        MSG msg{};
        msg.message = c.message;
        EXPECT_EQ(CMessageLoop::IsIdleMessage(&msg), c.idle) << std::hex << c.message;
    }
}

TEST(HookMessageLoop, QuitMessageEndsRunWithItsCodeAndLogsIt) {
    LogCapture capture;
    CMessageLoop loop;
    EXPECT_FALSE(loop.IsRunning());
    ::PostQuitMessage(7);
    EXPECT_EQ(loop.Run(), 7);
    EXPECT_FALSE(loop.IsRunning());
    ASSERT_EQ(capture.lines.size(), 1u);
    EXPECT_EQ(capture.lines[0].level, 1);
    EXPECT_EQ(capture.lines[0].tag, L"soui");
    EXPECT_NE(capture.lines[0].text.find(L"CMessageLoop::Run - exiting,code = 7"), std::wstring::npos)
        << std::string(capture.lines[0].text.begin(), capture.lines[0].text.end());
    EXPECT_NE(capture.lines[0].text.find(L"HOOKSPACE::CMessageLoop::Run"), std::wstring::npos);
}

// Idles three times (counts 0, 1, 2), then a probe message restarts idle
// processing (count 0 again), which posts `next`; a quit comes 300 ms later.
class ScriptedIdleLoop : public CMessageLoop {
public:
    ScriptedIdleLoop(HWND window, UINT next) : window_(window), next_(next) {}
    // The base call runs the added idle handlers, and its result is dropped: the script alone
    // decides whether idling goes on. Counts 0 and 1 return TRUE, the third call returns FALSE so
    // the loop waits for the probe, and the fourth posts next_. A fifth call happens only if next_
    // restarts idling.
    BOOL OnIdle(int count) override {
        CMessageLoop::OnIdle(count);
        counts.push_back(count);
        if (counts.size() == 3) {
            ::PostMessageW(window_, kProbe, 0, 0);
            return FALSE;
        }
        if (counts.size() == 4) {
            ::PostMessageW(window_, next_, 0, 0);
            // Taken here because inside the lambda it would name the new thread. The thread holds
            // only this copied id, so it can outlive the loop object.
            const DWORD thread = ::GetCurrentThreadId();
            std::thread([thread] {
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                ::PostThreadMessageW(thread, WM_QUIT, 0, 0);
            }).detach();
            return FALSE;
        }
        return counts.size() < 3;
    }
    std::vector<int> counts;

private:
    HWND window_;
    UINT next_;
};

TEST(HookMessageLoop, OtherMessagesRestartIdleProcessingButPaintMouseAndCaretDoNot) {
    const struct {
        UINT message;
        bool restarts;
    } cases[] = {{WM_MOUSEMOVE, false}, {WM_NCMOUSEMOVE, false}, {0x0118, false},
                 {WM_PAINT, false},     {kProbe, true},          {WM_TIMER, true}};
    for (const auto& c : cases) {
        hooktest::CallLog log;
        hooktest::TestWindow window(&log);
        ScriptedIdleLoop loop(window.hwnd(), c.message);
        CountingIdle handler;
        loop.AddIdleHandler(&handler);
        loop.Run();
        // The fourth entry, 0, comes from the probe and the fifth from the message under test. The
        // handler count must match because each override call runs the base once.
        const std::vector<int> expected =
            c.restarts ? std::vector<int>{0, 1, 2, 0, 0} : std::vector<int>{0, 1, 2, 0};
        EXPECT_EQ(loop.counts, expected) << std::hex << c.message;
        EXPECT_EQ(handler.calls, static_cast<int>(expected.size()));
    }
}

TEST(HookMessageLoop, QuitFromAnotherThreadEndsALoopBlockedInGetMessage) {
    CMessageLoop loop;
    std::atomic<bool> asked{false};
    // Quit is ignored while the loop isn't running, so this thread polls IsRunning before it asks.
    std::thread other([&] {
        while (!loop.IsRunning())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let it block
        loop.Quit();
        asked = true;
    });
    const auto start = std::chrono::steady_clock::now();
    loop.Run();
    other.join();
    EXPECT_TRUE(asked.load());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(loop.IsRunning());
}

TEST(HookMessageLoop, QuitInsideADispatchedMessageEndsRightAfterIt) {
    hooktest::CallLog log;
    hooktest::TestWindow window(&log);
    CMessageLoop loop;
    class QuitOnProbe : public HOOKSPACE::IMessageFilter {
    public:
        explicit QuitOnProbe(CMessageLoop* l) : loop(l) {}
        BOOL PreTranslateMessage(MSG* msg) override {
            // Only the probe with wParam 1 asks to quit. The filter stays attached for the second
            // Run, where the probe with wParam 2 must pass without ending it.
            if (msg->message == kProbe && msg->wParam == 1)
                loop->Quit();
            return FALSE;
        }
        CMessageLoop* loop;
    } quitter(&loop);
    loop.AddMessageFilter(&quitter);
    ::PostMessageW(window.hwnd(), kProbe, 1, 0);
    ::PostMessageW(window.hwnd(), kProbe, 2, 0);
    // Run returns the wParam of the last message it took: 1 from the first probe here, and the
    // exit code when that message is WM_QUIT, as with 5 below.
    EXPECT_EQ(loop.Run(), 1) << "the last message taken was the one that asked";
    ASSERT_EQ(log.Count(kProbe), 1u) << "that message was still dispatched, the next one not";
    // A quit request while not running is ignored; the next run sees the
    // waiting message and goes on until WM_QUIT.
    loop.Quit();
    ::PostQuitMessage(5);
    EXPECT_EQ(loop.Run(), 5);
    EXPECT_EQ(log.Count(kProbe), 2u);
}

}  // namespace
