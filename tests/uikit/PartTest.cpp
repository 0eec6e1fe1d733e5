// Part controls: the `src` rules, the routing of messages to the handler
// (which never claims them), and forwarded messages reaching the caption
// part, then the bottom part, then the host's own handling.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SDlgBaseWnd.h"

using namespace SOUI;

namespace {

// Lists direct children only, in child order, so the comparisons below also check where new
// children are added.
std::vector<std::wstring> ChildNames(SWindow* w) {
    std::vector<std::wstring> names;
    for (int i = 0; i < w->GetChildrenCount(); ++i)
        names.push_back(w->GetChild(i)->GetName());
    return names;
}

TEST(Part, SrcRules) {
    uikittest::TheApp();
    struct Step {
        const wchar_t* src;
        std::vector<std::wstring> children;
    };
    struct Case {
        const char* what;
        // Steps of one case run on the same part and build on each other. In the fourth case {a1,
        // a2} loses a1 and then gains b1 at the end, giving {a2, b1}.
        std::vector<Step> steps;
    } cases[] = {
        {"a bare name is of type LAYOUT", {{L"part_test", {L"a1", L"a2"}}}},
        {"a typed name", {{L"LAYOUTGLOBAL:part_test", {L"b1"}}}},
        {"an empty src leaves the part", {{L"part_test", {L"a1", L"a2"}}, {L"", {L"a1", L"a2"}}}},
        {"a second src destroys only the first child",
         {{L"part_test", {L"a1", L"a2"}}, {L"LAYOUTGLOBAL:part_test", {L"a2", L"b1"}}}},
        {"a layout without include adds nothing", {{L"part_noinclude", {}}}},
        {"a missing resource leaves the part empty", {{L"LAYOUT:NO_SUCH_PART", {}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SCtrlPart part;
        for (const Step& s : c.steps) {
            part.SetAttribute(L"src", s.src);
            EXPECT_EQ(ChildNames(&part), s.children) << s.src;
        }
        // Cases ending without children are left out here. After an empty src the part must still
        // report the source of the first step, since the empty one changed nothing.
        if (!c.steps.back().children.empty()) {
            EXPECT_EQ(part.GetSource(), c.steps.back().src[0] ? c.steps.back().src : c.steps.front().src);
        }
    }
}

// A handler that logs its calls.
class LogHandler : public ISCtrlPartHandler {
public:
    // The host may be null, as in the routing test. Handlers can share one log, which is how the
    // order between two parts becomes visible.
    LogHandler(SHostWnd* host, SCtrlPart* part, std::string n, std::vector<std::string>* l)
        : ISCtrlPartHandler(host, part), name(std::move(n)), log(l) {}
    int OnInitDialog() override {
        log->push_back(name + " init");
        return 0;
    }
    void OnCommand(UINT code, int id, HWND ctl) override {
        log->push_back(name + " command " + std::to_string(code) + "," + std::to_string(id) + "," +
                       std::to_string(reinterpret_cast<uintptr_t>(ctl)));
    }
    // 77 is an arbitrary mark: seeing it at the sender proves that the answer is passed back.
    LRESULT OnMessage(UINT msg, WPARAM, LPARAM) override {
        log->push_back(name + " message " + std::to_string(msg));
        return 77;
    }
    // Answers 1 on purpose; the part is expected to report 0 to the sender all the same.
    LRESULT OnCopyData(WPARAM, PCOPYDATASTRUCT cds) override {
        log->push_back(name + " copydata " + std::to_string(cds->cbData));
        return 1;
    }
    std::string name;
    std::vector<std::string>* log;
};

TEST(Part, RoutingTable) {
    uikittest::TheApp();
    std::vector<std::string> log;
    SCtrlPart part;
    LRESULT r = 0;
    EXPECT_FALSE(part.ProcessSwndMessage(WM_USER + 1, 0, 0, r));  // no handler: nothing routed
    LogHandler handler(nullptr, &part, "h", &log);
    part.SetPartHandler(&handler);
    EXPECT_EQ(part.GetPartHandler(), &handler);
    EXPECT_EQ(log, (std::vector<std::string>{"h init"}));  // at once
    log.clear();
    // Starts as TRUE so that the FALSE expected below must have been written by the part.
    BOOL handled = TRUE;
    // The low word is the control id 6 and the high word the code 1, hence "1,6,99" in the log.
    EXPECT_EQ(part.SSendMessage(WM_COMMAND, MAKEWPARAM(6, 1), 99, &handled), 0);
    EXPECT_FALSE(handled);
    // No data is attached, as LogHandler reads only the size.
    COPYDATASTRUCT cds{0, 536, nullptr};
    EXPECT_EQ(part.SSendMessage(WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds), &handled), 0);
    EXPECT_EQ(part.SSendMessage(WM_TIMER, 3, 0, &handled), 0);
    EXPECT_FALSE(handled);
    // WM_USER is 1024, so this is logged as 1027. The result comes through although the message is
    // reported as not handled.
    EXPECT_EQ(part.SSendMessage(WM_USER + 3, 0, 0, &handled), 77);
    EXPECT_FALSE(handled);
    EXPECT_EQ(part.SSendMessage(WM_MOUSEMOVE, 0, 0, &handled), 0);
    // The timer and the mouse move are missing here: the part did not route them to the handler.
    EXPECT_EQ(log, (std::vector<std::string>{"h command 1,6,99", "h copydata 536", "h message 1027"}));
}

// A host like the main window: parts as receivers, its own handling after them.
class PartsHost : public SDlgBaseWnd {
public:
    explicit PartsHost(std::vector<std::string>* l) : SDlgBaseWnd(L"LAYOUT:TEST_PARTS"), log(l) {}
    BOOL ProcessWindowMessage(HWND h, UINT m, WPARAM w, LPARAM l, LRESULT& r, DWORD id = 0) override {
        // The base goes first because it forwards to the receivers. Its FALSE lets this window's
        // own handling run after both parts.
        if (SDlgBaseWnd::ProcessWindowMessage(h, m, w, l, r, id))
            return TRUE;
        if (m == WM_USER + 20) {
            log->push_back("host");
            // Replaces any result a part left behind, so the sender sees the host's answer.
            r = 5;
            return TRUE;
        }
        return FALSE;
    }
    std::vector<std::string>* log;
};

TEST(Part, ForwardedMessagesReachCaptionThenBottomThenTheHost) {
    uikittest::TheApp();
    std::vector<std::string> log;
    PartsHost host(&log);
    ASSERT_TRUE(host.Create(nullptr));
    auto* caption = host.FindChildByName2<SCtrlPart>(L"part_caption");
    auto* bottom = host.FindChildByName2<SCtrlPart>(L"part_bottom");
    ASSERT_TRUE(caption && bottom);
    caption->SetAttribute(L"src", L"part_test");
    bottom->SetAttribute(L"src", L"LAYOUTGLOBAL:part_test");
    LogHandler hc(&host, caption, "caption", &log), hb(&host, bottom, "bottom", &log);
    // The order of these two calls is the order in which the parts get forwarded messages.
    host.AddMsgReceiver(caption);
    host.AddMsgReceiver(bottom);
    caption->SetPartHandler(&hc);
    bottom->SetPartHandler(&hb);
    // A handler searches its own part only: a2 came with the caption's layout, while the bottom
    // holds just b1.
    EXPECT_EQ(hc.FindChildByName(L"a2"), caption->FindChildByName(L"a2"));
    EXPECT_EQ(hb.FindChildByName(L"a2"), nullptr);
    // Drops the two init entries logged when the handlers were attached.
    log.clear();
    // 1024 + 20 is the 1044 in the log. The answer is the host's 5, not the 77 of the handlers.
    EXPECT_EQ(::SendMessageW(host.m_hWnd, WM_USER + 20, 0, 0), 5);
    EXPECT_EQ(log, (std::vector<std::string>{"caption message 1044", "bottom message 1044", "host"}));
    log.clear();
    ::SendMessageW(host.m_hWnd, WM_COMMAND, MAKEWPARAM(666, 0), 0);
    // Nothing from the host here, as it logs only WM_USER + 20.
    EXPECT_EQ(log, (std::vector<std::string>{"caption command 0,666,0", "bottom command 0,666,0"}));
}

}  // namespace

namespace {

TEST(Part, ACaptionExPressMovesItsHostThroughTheToolkitsCaption) {
    uikittest::TheApp();
    SDlgBaseWnd host(L"LAYOUT:TEST_OWNER");
    ASSERT_TRUE(host.Create(nullptr, WS_POPUP, 0, 100, 100, 400, 300));
    SWindow* cap = host.GetRoot()->CreateChildren(L"<captionex name='cap' pos='0,0,-0,@30'/>");
    ASSERT_NE(dynamic_cast<SCaption*>(cap), nullptr);
    // The new child needs a layout pass before its rectangle, used below to aim the press, means
    // anything.
    host.UpdateLayout();
    host.ShowWindow(SW_SHOWNOACTIVATE);
    std::vector<HWND> moves;
    // The seam takes the place of the system move and notes the window it was asked to move, so no
    // real move loop can block the test.
    auto old = SCaption::SetSysMoveSeam([&](HWND top) { moves.push_back(top); });
    CPoint at = cap->GetWindowRect().CenterPoint();
    ::SendMessageW(host.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
    ::SendMessageW(host.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
    // Restored before the vector goes out of scope, because the seam holds a reference to it.
    SCaption::SetSysMoveSeam(old);
    // Exactly one entry: the press starts the move, and the release adds none.
    EXPECT_EQ(moves, (std::vector<HWND>{host.m_hWnd}));
    host.DestroyWindow();
}

}  // namespace
