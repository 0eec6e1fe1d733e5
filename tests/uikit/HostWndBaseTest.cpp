// The host window base: theme styles picked from the layout for the style
// theme, the re-fit on a display change, messages forwarded to receivers in
// order, and main-thread tasks (31027) consumed before the receivers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/MainThreadDispatcher.h"
#include "frame/MgrMainThreadTask.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/SWnd2Msg.h"
#include "uikit/ThemeStyle.h"

using namespace SOUI;

namespace {

TEST(ThemeStyle, LoadTable) {
    uikittest::TheApp();
    // A missing element gives -1, an existing one 0 even if nothing in it matches. The theme's
    // name is compared with case, so Velmora is not velmora, and the first matching style wins. A
    // src on themeStyle that resolves replaces the inline styles; one that does not, or that lacks
    // the type before the colon, leaves them in use. On a style, a src that does not resolve gives
    // an empty pool, and the search does not go on to the next style.
    struct Case {
        const char* xml;
        int result;
        std::vector<const wchar_t*> present, absent;
    } cases[] = {
        {"", -1, {}, {}},
        {"<themeStyle/>", 0, {}, {}},
        {"<themeStyle><style theme='dark'><class name='a'/></style></themeStyle>", 0, {}, {L"a"}},
        {"<themeStyle><style theme='Velmora'><class name='a'/></style></themeStyle>", 0, {}, {L"a"}},
        {"<themeStyle><other theme='velmora'><class name='o'/></other>"
         "<style theme='velmora'><class name='first'/></style>"
         "<style theme='velmora'><class name='second'/></style></themeStyle>",
         0,
         {L"first"},
         {L"second", L"o"}},
        {"<themeStyle src='UIDEFGLOBAL:NO_SUCH'><style theme='velmora'><class "
         "name='own'/></style></themeStyle>",
         0,
         {L"own"},
         {}},
        {"<themeStyle src='THEME_SRC'><style theme='velmora'><class name='own'/></style></themeStyle>",
         0,
         {L"own"},
         {L"from_src"}},
        {"<themeStyle src='UIDEFGLOBAL:THEME_SRC'><style theme='velmora'><class "
         "name='own'/></style></themeStyle>",
         0,
         {L"from_src"},
         {L"own"}},
        {"<themeStyle><style theme='velmora' src='UIDEFGLOBAL:STYLE_SRC'><class name='inline'/></style>"
         "</themeStyle>",
         0,
         {L"from_style_src"},
         {L"inline"}},
        {"<themeStyle><style theme='velmora' src='UIDEFGLOBAL:NO_SUCH'/>"
         "<style theme='velmora'><class name='later'/></style></themeStyle>",
         0,
         {},
         {L"later"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xml);
        pugi::xml_document doc;
        doc.load_string(c.xml);
        SAutoRefPtr<SStylePool> pool;
        // Attach takes over the reference that new created, so the pool goes at the end of the
        // round and no class carries over to the next case.
        pool.Attach(new SStylePool());
        EXPECT_EQ(uikit::LoadThemeStyle(doc.child("themeStyle"), L"velmora", pool), c.result);
        for (const wchar_t* n : c.present)
            EXPECT_TRUE(pool->GetStyle(n)) << n;
        for (const wchar_t* n : c.absent)
            EXPECT_FALSE(pool->GetStyle(n)) << n;
        // The absent list names just a few classes; with nothing expected, the pool must hold no
        // others either.
        if (c.present.empty()) {
            EXPECT_TRUE(pool->IsEmpty());
        }
    }
}

TEST(HostWndBase, ThemeStyleOfTheStyleThemeServesTheLayoutAndIsPushedOnlyWhenFilled) {
    uikittest::TheApp();
    // Asks the manager and not a window's own pool, so it finds the class only while a pool
    // holding it is pushed.
    auto probeClassKnown = [] { return static_cast<bool>(SStylePoolMgr::Instance().GetStyle(L"cls_probe")); };
    {
        // The plain window comes first: once the themed one has pushed its pool, the class would
        // be known whatever the plain one did.
        SDlgBaseWnd plain(L"LAYOUT:TEST_OWNER");
        ASSERT_TRUE(plain.Create(nullptr));
        EXPECT_TRUE(plain.GetStylePool()->IsEmpty());
        EXPECT_FALSE(probeClassKnown());
        SDlgBaseWnd themed(L"LAYOUT:TEST_THEMED");
        // The theme is already set before Create, which needs it to pick the style from the
        // layout.
        EXPECT_EQ(themed.GetTheme(), L"velmora");
        ASSERT_TRUE(themed.Create(nullptr));
        EXPECT_EQ(themed.GetStylePool()->GetCount(), 1u);
        EXPECT_TRUE(probeClassKnown());  // pushed: windows built meanwhile see its classes
        EXPECT_EQ(themed.FindChildByName(L"probe")->GetTextColor(), RGBA(0x22, 0x22, 0x22, 0xFF));
        // The tooltip of every host is the program's manager.
        EXPECT_NE(themed.GetMgrTooltip(), nullptr);
    }
    EXPECT_FALSE(probeClassKnown());  // popped with the window
}

TEST(HostWndBase, DisplayChangeTable) {
    uikittest::TheApp();
    // The layout's minimum is 300 x 200. A height below it sets off the re-fit, a width alone does
    // not: 200 x 250 stays. The re-fit then raises both sides to the minimum, but no further than
    // the screen: on 250 x 150 the result is min(300, 250) x min(200, 150).
    struct Case {
        int w, h, screenW, screenH, wantW, wantH;
    } cases[] = {
        {200, 250, 1024, 768, 200, 250},  // high enough, only too narrow: left alone
        {200, 100, 1024, 768, 300, 200},  // both below: the minimum
        {400, 100, 1024, 768, 400, 200},  // wide enough: only the height
        {200, 100, 250, 150, 250, 150},   // minimum beyond the screen: the screen
    };
    for (const Case& c : cases) {
        SDlgBaseWnd wnd(L"LAYOUT:TEST_THEMED");
        ASSERT_TRUE(wnd.Create(nullptr));
        wnd.MoveWindow(30, 40, c.w, c.h);
        // The screen's size travels in lParam, width in the low word and height in the high one,
        // so the table can use screens this machine does not have.
        EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_DISPLAYCHANGE, 32, MAKELPARAM(c.screenW, c.screenH)), 0);
        CRect rc;
        wnd.GetWindowRect(&rc);
        EXPECT_EQ(rc.Width(), c.wantW) << c.w << "x" << c.h;
        EXPECT_EQ(rc.Height(), c.wantH) << c.w << "x" << c.h;
        // The re-fit changes the size alone; the corner stays where MoveWindow put it.
        EXPECT_EQ(rc.left, 30);
        EXPECT_EQ(rc.top, 40);
    }
}

// A receiver that logs what it is sent and claims the messages it is told to.
class Receiver : public SWindow {
public:
    // The log belongs to the test and is shared by the receivers, so that one list shows the order
    // in which they were asked.
    Receiver(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) {}
    BOOL ProcessSwndMessage(UINT msg, WPARAM, LPARAM, LRESULT& result) override {
        // Logged before the answer is given, so a message that the receiver declines is recorded
        // too.
        log->push_back(name + ":" + std::to_string(msg));
        // Set even when the message is declined, so that a receiver's result reaching the sender
        // would show as 42.
        result = 42;
        return msg == claims;
    }
    std::string name;
    std::vector<std::string>* log;
    // 0 is WM_NULL, which the test does not send, so a receiver claims nothing until told to.
    UINT claims = 0;
};

TEST(HostWndBase, ReceiversAreAskedInOrderAndMainThreadTasksNeverReachThem) {
    uikittest::TheApp();
    SDlgBaseWnd wnd(L"LAYOUT:TEST_OWNER");
    ASSERT_TRUE(wnd.Create(nullptr));
    std::vector<std::string> log;
    Receiver caption("caption", &log), bottom("bottom", &log);
    bottom.claims = WM_USER + 7;
    wnd.AddMsgReceiver(&caption);
    wnd.AddMsgReceiver(&bottom);
    EXPECT_EQ(::SendMessageW(wnd.m_hWnd, WM_USER + 7, 0, 0), 0);  // handled: 0, not the receiver's 42
    // WM_USER is 1024, so WM_USER + 7 is logged as 1031. Caption declines it, and bottom, added
    // second, is asked next.
    EXPECT_EQ(log, (std::vector<std::string>{"caption:1031", "bottom:1031"}));
    log.clear();
    bottom.claims = WM_USER + 8;
    caption.claims = WM_USER + 8;
    ::SendMessageW(wnd.m_hWnd, WM_USER + 8, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"caption:1032"}));  // the first that handles stops the walk
    log.clear();
    ::SendMessageW(wnd.m_hWnd, WM_COMMAND, 5, 0);
    ::SendMessageW(wnd.m_hWnd, WM_TIMER, 77, 0);
    COPYDATASTRUCT cds{0, 0, nullptr};
    ::SendMessageW(wnd.m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    // 273 is WM_COMMAND, 275 WM_TIMER and 74 WM_COPYDATA. Both receivers still claim WM_USER + 8,
    // so neither stops the walk here.
    EXPECT_EQ(log, (std::vector<std::string>{"caption:273", "bottom:273", "caption:275", "bottom:275",
                                             "caption:74", "bottom:74"}));
    log.clear();
    // 12345 names no task that exists. The message ends here all the same, as the empty log shows.
    EXPECT_EQ(::SendMessageW(wnd.m_hWnd, UM_MAIN_THREAD_TASK, 12345, 0), 0);  // consumed, no task found
    EXPECT_TRUE(log.empty());
    wnd.RemoveMsgReceiver(&caption);
    wnd.RemoveMsgReceiver(&caption);  // absent: nothing happens
    ::SendMessageW(wnd.m_hWnd, WM_USER + 9, 0, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"bottom:1033"}));
    // The receivers are declared after the window and so are destroyed before it. The window must
    // not keep their addresses, since its own destruction sends further messages.
    wnd.ClearMsgReceivers();
}

TEST(Wnd2Msg, MainThreadTaskForAnotherWindowIsConsumedWithoutRunning) {
    uikittest::TheApp();
    SWnd2Msg target, other;
    ASSERT_NE(target.Create(L"target"), nullptr);
    ASSERT_NE(other.Create(L"other"), nullptr);
    EXPECT_EQ(::GetParent(target.m_hWnd), nullptr);
    // The dispatcher has to know the window before PostTask is called, as the task's message is
    // posted to it.
    CMainThreadDispatcher::Instance().SetWindow(target.m_hWnd);
    bool ran = false;
    {
        CMgrMainThreadTask tasks;
        tasks.PostTask(
            [&](uint32_t, uint64_t, int64_t) {
                ran = true;
                return 0;
            },
            1, 0, 0, false);
        MSG m{};
        // Takes the posted message off the queue, so that no message pump delivers it and the test
        // can hand the same wParam and lParam first to the wrong window and then to the right one.
        ASSERT_TRUE(::PeekMessageW(&m, target.m_hWnd, UM_MAIN_THREAD_TASK, UM_MAIN_THREAD_TASK, PM_REMOVE));
        EXPECT_EQ(::SendMessageW(other.m_hWnd, UM_MAIN_THREAD_TASK, m.wParam, m.lParam), 0);
        EXPECT_FALSE(ran);
        ::SendMessageW(target.m_hWnd, UM_MAIN_THREAD_TASK, m.wParam, m.lParam);
        // The task still runs after the other window consumed its message, so that window neither
        // ran it nor dropped it.
        EXPECT_TRUE(ran);
    }
    // The dispatcher is shared by the whole process, so it has to forget the window before target
    // is destroyed at the end of the test.
    CMainThreadDispatcher::Instance().SetWindow(nullptr);
}

}  // namespace
