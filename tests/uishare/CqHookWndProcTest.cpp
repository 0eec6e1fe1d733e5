// Subclassing a window of this process: the before-handlers' results, several
// holders on one window, the window's own procedure given back, refusals.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "tests/uishare/HookTestSupport.h"
#include "uishare/CqHookWndProc.h"

using hooktest::CallLog;
using hooktest::HookHelperProcess;
using hooktest::TestWindow;

namespace {

// Lies in the WM_APP range, which Windows leaves to applications, so a probe seen by a handler is
// one that the test sent.
constexpr UINT kProbe = WM_APP + 7;

// Two holders in ascending address order (their handlers run in that order).
struct TwoHolders {
    // Array elements lie at rising addresses, so objects[0] is asked before objects[1]; two
    // separate allocations would leave that order to the heap.
    CqHookWndProc objects[2];
};

// One row of the table. A first answer of 0 stops the message: neither the second before-handler
// nor the window's own procedure runs, and the result is 0. Otherwise the last answer decides: 1
// lets the window see the message, while 5 becomes the result in its place. So {5, 1} still ends
// in 42, the window's own answer, and {1, 5} ends in 5.
struct ResultCase {
    const char* name;
    LRESULT first, second;  // what the two before-handlers answer
    bool secondRuns;        // the second before-handler is asked
    bool ownProcRuns;       // the window's own procedure runs
    LRESULT expected;       // the message's result
};

class BeforeResults : public ::testing::TestWithParam<ResultCase> {};

TEST_P(BeforeResults, DecideWhetherTheWindowSeesTheMessageAndWhatItAnswers) {
    const ResultCase& c = GetParam();
    // Scope exit destroys these in reverse order: the holders first, then the window, then the log
    // that the handlers capture by reference.
    CallLog log;
    TestWindow window(&log);
    auto holders = std::make_unique<TwoHolders>();
    const LRESULT answers[2] = {c.first, c.second};
    for (int i = 0; i < 2; ++i) {
        // One character per handler, '0' and '1' before, 'A' and 'B' after, so the order of calls
        // can be compared as a plain list.
        const char tagBefore = static_cast<char>('0' + i), tagAfter = static_cast<char>('A' + i);
        ASSERT_EQ(holders->objects[i].Hook(
                      window.hwnd(),
                      [&log, tagBefore, answer = answers[i]](HWND h, UINT m, WPARAM w, LPARAM l) {
                          log.Add(tagBefore, h, m, w, l);
                          return answer;
                      },
                      [&log, tagAfter](HWND h, UINT m, WPARAM w, LPARAM l) {
                          log.Add(tagAfter, h, m, w, l);
                          return LRESULT{0};
                      }),
                  0);
    }

    EXPECT_EQ(::SendMessageW(window.hwnd(), kProbe, 3, 4), c.expected);

    std::vector<char> order;
    for (const auto& call : log.Calls()) {
        if (call.message == kProbe) {
            order.push_back(call.who);
            EXPECT_EQ(call.wParam, 3u);
            EXPECT_EQ(call.lParam, 4);
        }
    }
    std::vector<char> expected = {'0'};
    if (c.secondRuns)
        expected.push_back('1');
    if (c.ownProcRuns)
        expected.push_back('w');
    // The after-handlers are expected in every row, even for a swallowed message, whose list is 0,
    // A, B.
    expected.push_back('A');
    expected.push_back('B');
    EXPECT_EQ(order, expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BeforeResults,
                         ::testing::Values(ResultCase{"swallowed", 0, 1, false, false, 0},
                                           ResultCase{"passed", 1, 1, true, true, 42},
                                           ResultCase{"lastOneLetsThrough", 5, 1, true, true, 42},
                                           ResultCase{"lastOneAnswers", 1, 5, true, false, 5}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CqHookWndProc, TheWindowGetsItsOwnProcedureBackWhenTheLastHolderLetsGo) {
    CallLog log;
    TestWindow window(&log);
    const LONG_PTR own = ::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC);
    auto holders = std::make_unique<TwoHolders>();
    int seen[2] = {0, 0};
    for (int i = 0; i < 2; ++i)
        ASSERT_EQ(holders->objects[i].Hook(
                      window.hwnd(),
                      [&seen, i](HWND, UINT m, WPARAM, LPARAM) {
                          // Adds 1 for a probe and 0 for another message; the answer 1 lets the
                          // message go on.
                          seen[i] += m == kProbe;
                          return LRESULT{1};
                      },
                      nullptr),
                  0);
    // Both holders share one SubclassProc on the window, so this pointer must stay the same while
    // either of them still holds on.
    const LONG_PTR hooked = ::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC);
    EXPECT_EQ(hooked, reinterpret_cast<LONG_PTR>(&CqHookWndProc::SubclassProc));

    holders->objects[0].UnHook();
    EXPECT_EQ(holders->objects[0].GetHookedWindow(), nullptr);
    EXPECT_EQ(::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC), hooked) << "the other holder still watches";
    ::SendMessageW(window.hwnd(), kProbe, 0, 0);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], 1);

    holders->objects[1].UnHook();
    EXPECT_EQ(::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC), own);
    // The 42 comes from the restored procedure, and seen[1] staying at 1 shows that the released
    // handler is no longer called.
    EXPECT_EQ(::SendMessageW(window.hwnd(), kProbe, 0, 0), 42);
    EXPECT_EQ(seen[1], 1);

    holders->objects[1].UnHook();  // holds nothing: no effect
    EXPECT_EQ(::GetWindowLongPtrW(window.hwnd(), GWLP_WNDPROC), own);
}

TEST(CqHookWndProc, ASecondHookOnAHoldingObjectIsRefusedAndTheFirstStays) {
    CallLog log;
    TestWindow first(&log), second(&log);
    const LONG_PTR secondOwn = ::GetWindowLongPtrW(second.hwnd(), GWLP_WNDPROC);
    CqHookWndProc holder;
    int seen = 0;
    auto count = [&seen](HWND, UINT m, WPARAM, LPARAM) {
        seen += m == kProbe;
        return LRESULT{1};
    };
    ASSERT_EQ(holder.Hook(first.hwnd(), count, nullptr), 0);
    EXPECT_EQ(holder.Hook(second.hwnd(), count, nullptr), -1);
    EXPECT_EQ(holder.GetHookedWindow(), first.hwnd());
    // A refused Hook must leave the other window untouched, not just report -1.
    EXPECT_EQ(::GetWindowLongPtrW(second.hwnd(), GWLP_WNDPROC), secondOwn);
    ::SendMessageW(first.hwnd(), kProbe, 0, 0);
    EXPECT_EQ(seen, 1);
    // Released while seen is alive: seen is declared after holder, so it would go first at the end
    // of the scope.
    holder.UnHook();
}

TEST(CqHookWndProc, WindowsItCannotSubclassAreRefused) {
    CqHookWndProc holder;
    EXPECT_EQ(holder.Hook(reinterpret_cast<HWND>(0x7fff0), nullptr, nullptr), -1) << "not a window";

    HookHelperProcess helper(L"bare");
    // Without a real foreign window the -1 below could come from a null handle and would prove
    // nothing about other processes.
    ASSERT_NE(helper.hwnd(), nullptr);
    EXPECT_EQ(holder.Hook(helper.hwnd(), nullptr, nullptr), -1) << "a window of another process";
    EXPECT_EQ(holder.GetHookedWindow(), nullptr);
    // Nothing was recorded: the object is free to hook a window of its own.
    CallLog log;
    TestWindow window(&log);
    EXPECT_EQ(holder.Hook(window.hwnd(), nullptr, nullptr), 0);
    holder.UnHook();
}

}  // namespace
