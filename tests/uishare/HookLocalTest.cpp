// CHookWndProc on a window of this process: subclassed once, several hosts,
// observers that cannot swallow, the window's own procedure given back.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/uishare/HookTestSupport.h"
#include "uishare/CHookWndProc.h"

using hooktest::CallLog;
using hooktest::TestWindow;

namespace {

// Sends a probe message to a window of the test's own thread while one or two hosts have it
// hooked, and reads back who saw it and in what order. Handlers and window procedure write to the
// same CallLog, so the list of tags shows the whole path of one message. The first host to hook
// replaces the window procedure, the second joins it, and the original returns when the last one
// lets go.
constexpr UINT kProbe = WM_APP + 11;

struct TwoHosts {
    CHookWndProc hosts[2];
};

// The tests use digits for before-handlers and letters for after-handlers. Only probes are logged,
// so other messages the window gets can't disturb the expected order, but the answer is given for
// every message.
HookHandler Logging(CallLog* log, char who, LRESULT answer) {
    return [log, who, answer](HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m == kProbe)
            log->Add(who, h, m, w, l);
        return answer;
    };
}

std::vector<char> Order(CallLog& log) {
    std::vector<char> order;
    for (const auto& c : log.Calls())
        order.push_back(c.who);
    return order;
}

TEST(HookLocal, TwoHostsShareOneSubclassAndTheLastGivesTheProcedureBack) {
    CallLog log;
    TestWindow window(&log);
    const LONG_PTR own = ::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC);
    auto two = std::make_unique<TwoHosts>();
    ASSERT_EQ(two->hosts[0].Hook(window.hwnd(), Logging(&log, '0', 1), Logging(&log, 'A', 1)), 0);
    const LONG_PTR hooked = ::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC);
    EXPECT_EQ(hooked, reinterpret_cast<LONG_PTR>(&CHookWndProc::LocalWndProc));
    ASSERT_EQ(two->hosts[1].Hook(window.hwnd(), Logging(&log, '1', 1), Logging(&log, 'B', 1)), 0);
    EXPECT_EQ(::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC), hooked);

    // 42 is the answer of TestWindow's own procedure; the 1 returned by each handler doesn't
    // replace it.
    EXPECT_EQ(::SendMessageW(window.hwnd(), kProbe, 1, 2), 42);
    EXPECT_EQ(Order(log), (std::vector<char>{'0', '1', 'w', 'A', 'B'}));

    // The host that installed the subclass leaves first, so the window must stay hooked for the
    // other one.
    EXPECT_EQ(two->hosts[0].UnHook(), 0);
    log.Clear();
    ::SendMessageW(window.hwnd(), kProbe, 1, 2);
    EXPECT_EQ(Order(log), (std::vector<char>{'1', 'w', 'B'}));
    EXPECT_EQ(two->hosts[1].UnHook(), 0);
    EXPECT_EQ(::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC), own);
    EXPECT_EQ(two->hosts[1].GetHookedWindow(), nullptr);
}

TEST(HookLocal, AZeroEndsAWalkButNeverSwallowsTheMessage) {
    CallLog log;
    TestWindow window(&log);
    auto two = std::make_unique<TwoHosts>();
    // Host 0 answers 0 in both walks: '0' keeps '1' from being asked and 'A' keeps 'B' from being
    // asked, yet 'w' still runs between them.
    ASSERT_EQ(two->hosts[0].Hook(window.hwnd(), Logging(&log, '0', 0), Logging(&log, 'A', 0)), 0);
    ASSERT_EQ(two->hosts[1].Hook(window.hwnd(), Logging(&log, '1', 1), Logging(&log, 'B', 1)), 0);
    EXPECT_EQ(::SendMessageW(window.hwnd(), kProbe, 0, 0), 42) << "the window's own answer";
    EXPECT_EQ(Order(log), (std::vector<char>{'0', 'w', 'A'}));
}

TEST(HookLocal, HandlesThatAreNotWindowsAreRefused) {
    CHookWndProc host;
    EXPECT_EQ(host.Hook(nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(host.Hook(reinterpret_cast<HWND>(0x7fff0), nullptr, nullptr), -1);
    EXPECT_EQ(host.UnHook(), -1) << "holds no window";
}

}  // namespace
