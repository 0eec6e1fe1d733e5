// Tooltips: the factory gives hosts a manager but never the tooltip window;
// the manager routes by control; the common tip appears after timer 1 at 24
// pixels below the pointer, hides on timer 2, a click (not a double click)
// or a move out of the tool, stays inside the monitor's right and bottom
// edges, and wraps long text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shipped/soui/SImageWnd.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/STooltipCmn.h"

using namespace SOUI;

namespace {

// gtest builds a new fixture object for each TEST_F, so the tip's text, position and visibility
// start fresh every time. The tests drive the tip with hand-made mouse and timer messages instead
// of waiting: UpdateTip stores the tool and text, Move places the hidden window, Tick(kDelayTimer)
// shows it and Tick(kSpanTimer) hides it.
class Tooltip : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        // A failed ASSERT in SetUp makes gtest skip the test body, so the tests can use mgr and
        // tip without checking them again.
        ASSERT_TRUE(host.Create(nullptr, WS_POPUP, 0, 100, 100, 400, 300));
        host.ShowWindow(SW_SHOWNOACTIVATE);
        mgr = host.GetMgrTooltip();
        ASSERT_NE(mgr, nullptr);
        tip = mgr->GetCommonTip();
        ASSERT_NE(tip, nullptr);
        button = host.FindChildByName(L"btn_tool");
        // The control's window number is the key under which the manager looks up a tooltip, so
        // the id has to come from the real button.
        id.dwHi = static_cast<DWORD>(button->GetSwnd());
    }
    // Takes client coordinates, as a real WM_MOUSEMOVE carries them. The expected FALSE means the
    // message goes on to the host: the common tip watches mouse moves but does not consume them.
    // MAKELPARAM keeps 16 bits per coordinate, so a negative position survives when it is read
    // back as signed.
    void Move(CPoint client) {
        MSG m{host.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(client.x, client.y), 0, {}};
        EXPECT_FALSE(mgr->PreTranslateMessage(&m));
    }
    // The position stays 0,0 and the result is ignored, because the click test looks at nothing
    // but the tip's visibility afterwards.
    void Button(UINT msg) {
        MSG m{host.m_hWnd, msg, 0, 0, 0, {}};
        mgr->PreTranslateMessage(&m);
    }
    // SendMessage returns after the tip's handler has run, so the next line can check the outcome
    // without letting 300 or 5000 milliseconds pass.
    void Tick(UINT_PTR timer) { ::SendMessageW(tip->m_hWnd, WM_TIMER, timer, 0); }
    CRect TipRect() {
        CRect rc;
        tip->GetWindowRect(&rc);
        return rc;
    }
    // The host is declared before the raw pointers and the id. The pointers are borrowed from it
    // and are not deleted by the tests.
    SDlgBaseWnd host{L"LAYOUT:TEST_OWNER"};
    SMgrTooltip* mgr = nullptr;
    STooltipCmn* tip = nullptr;
    SWindow* button = nullptr;
    TIPID id;
};

// A tooltip with a manager of its own could go on to create a tooltip for itself, so the factory
// returns null for the tip's window and a manager for an ordinary host.
TEST_F(Tooltip, TheTooltipWindowGetsNoManagerOfItsOwn) {
    wchar_t title[64] = {};
    ::GetWindowTextW(tip->m_hWnd, title, 64);
    EXPECT_STREQ(title, L"template_stooltipcmn");
    EXPECT_EQ(tip->GetToolTip(), nullptr);
    EXPECT_EQ(tip->GetMgrTooltip(), nullptr);
    EXPECT_NE(tip->GetTextControl(), nullptr);
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetDelay(), 300);
    EXPECT_EQ(tip->GetSpan(), 5000);
    ToolTipFactory factory;
    EXPECT_EQ(factory.CreateToolTip(tip->m_hWnd), nullptr);
    IToolTip* made = factory.CreateToolTip(host.m_hWnd);
    EXPECT_NE(dynamic_cast<SMgrTooltip*>(made), nullptr);
    // The manager made here is separate from the host's own and goes back through the factory
    // instead of a plain delete.
    factory.DestroyToolTip(made);
}

TEST_F(Tooltip, ShowsAfterTheDelayBelowThePointerAndHidesAfterItsSpan) {
    CRect tool = button->GetWindowRect();
    mgr->UpdateTip(id, tool, L"工具提示文字", 100);
    // The point lies 10 and 5 pixels inside the tool, because a move outside it would hide the tip
    // instead of preparing it.
    CPoint at(tool.left + 10, tool.top + 5);
    Move(at);
    EXPECT_FALSE(tip->IsWindowVisible());  // waiting for timer 1
    CPoint screen = at;
    ::ClientToScreen(host.m_hWnd, &screen);
    // The window is placed during the move, while still hidden. With the pointer at screen y 115
    // its top is already at 139, and the timer then shows it there.
    EXPECT_EQ(TipRect().left, screen.x);
    EXPECT_EQ(TipRect().top, screen.y + 24);
    Tick(STooltipBase::kDelayTimer);
    EXPECT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetTextControl()->GetWindowText(), L"工具提示文字");
    EXPECT_EQ(TipRect().top, screen.y + 24);
    EXPECT_GT(TipRect().Width(), 20);
    SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"tooltip_100"));
    tip->SetScale(150);
    SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"tooltip_150"));
    // The scale goes back to 100 after the rendering, so the hide is checked in the state in which
    // the tip was shown.
    tip->SetScale(100);
    Tick(STooltipBase::kSpanTimer);
    EXPECT_FALSE(tip->IsWindowVisible());
    // The span timer drops the text as well as hiding the window.
    EXPECT_TRUE(tip->GetTipText().empty());
}

TEST_F(Tooltip, AClickHidesADoubleClickDoesNot) {
    CRect tool = button->GetWindowRect();
    // WM_RBUTTONUP is in the list to show that a release hides the tip too, not just a press.
    for (UINT msg : {WM_LBUTTONDBLCLK, WM_RBUTTONDBLCLK, WM_LBUTTONDOWN, WM_RBUTTONUP}) {
        mgr->UpdateTip(id, tool, L"提示", 100);
        Move(tool.CenterPoint());
        Tick(STooltipBase::kDelayTimer);
        ASSERT_TRUE(tip->IsWindowVisible());
        Button(msg);
        bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK;
        // Visibility must equal dbl: still shown after the two double clicks, hidden after the
        // other two messages.
        EXPECT_EQ(tip->IsWindowVisible() != FALSE, dbl) << msg;
        // Closes the tip that a double click left open, so the next message starts from a hidden
        // window and the delay timer has to show it again.
        Tick(STooltipBase::kSpanTimer);
    }
}

TEST_F(Tooltip, MovesOutsideTheToolHideANullToolShowsAnywhereAnEmptyTextNothing) {
    CRect tool = button->GetWindowRect();
    mgr->UpdateTip(id, tool, L"提示", 100);
    Move(tool.CenterPoint());
    Tick(STooltipBase::kDelayTimer);
    // 50 pixels past the tool's right and bottom edges, in the same client coordinates as the tool
    // rectangle given to UpdateTip.
    Move(CPoint(tool.right + 50, tool.bottom + 50));
    EXPECT_FALSE(tip->IsWindowVisible());

    // An empty tool rectangle stands for no bounds, so the move to 350,250 is accepted although it
    // is not tied to the button.
    mgr->UpdateTip(id, CRect(), L"任意位置", 100);
    Move(CPoint(350, 250));
    Tick(STooltipBase::kDelayTimer);
    EXPECT_TRUE(tip->IsWindowVisible());
    mgr->ClearTip();
    EXPECT_FALSE(tip->IsWindowVisible());
    // ClearTip resets the id along with hiding the window, so the tip no longer belongs to a
    // control.
    EXPECT_EQ(tip->GetTipId().dwHi, 0u);

    mgr->UpdateTip(id, tool, L"", 100);
    // Taken after UpdateTip and before the move: with an empty text the move must not even
    // reposition the window.
    CRect before = TipRect();
    Move(tool.CenterPoint());
    Tick(STooltipBase::kDelayTimer);
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_EQ(TipRect(), before);
}

// The tip is moved, not shrunk, when it would cross the right or bottom edge. The limit is the
// full monitor rectangle rcMonitor and not the work area, so a taskbar does not count.
TEST_F(Tooltip, PulledBackInsideTheMonitorOnTheRightAndBottomOnly) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    CRect hostRc;
    host.GetWindowRect(&hostRc);
    ::GetMonitorInfoW(::MonitorFromRect(&hostRc, MONITOR_DEFAULTTONEAREST), &mi);
    CRect mon = mi.rcMonitor;
    // A pointer at the monitor's bottom right corner.
    CPoint corner(mon.right - 3, mon.bottom - 3);
    ::ScreenToClient(host.m_hWnd, &corner);
    // The empty tool rectangle is needed here because the pointer lies far from the button, where
    // a real tool would hide the tip.
    mgr->UpdateTip(id, CRect(), L"靠近屏幕右下角的提示文字", 100);
    Move(corner);
    Tick(STooltipBase::kDelayTimer);
    CRect rc = TipRect();
    // Unclamped, the tip would start 3 pixels before the right edge and run past it. It is shifted
    // until its right edge meets the monitor's.
    EXPECT_EQ(rc.right, mon.right);
    EXPECT_EQ(rc.bottom, mon.bottom);
    Tick(STooltipBase::kSpanTimer);
    // Beyond the left and top edges nothing is clamped.
    CPoint outside(mon.left - 80, mon.top - 60);
    ::ScreenToClient(host.m_hWnd, &outside);
    mgr->UpdateTip(id, CRect(), L"左上", 100);
    Move(outside);
    Tick(STooltipBase::kDelayTimer);
    EXPECT_EQ(TipRect().left, mon.left - 80);
    // On a monitor whose top is 0 this gives -60 + 24 = -36: the usual distance below the pointer
    // holds even off the screen.
    EXPECT_EQ(TipRect().top, mon.top - 60 + 24);
    Tick(STooltipBase::kSpanTimer);
}

TEST_F(Tooltip, LongTextWrapsAt600PixelsAndTheWindowGrowsInHeight) {
    mgr->UpdateTip(id, CRect(), L"短", 100);
    Move(CPoint(10, 10));
    Tick(STooltipBase::kDelayTimer);
    // The height of a one-line tip serves as the measure, so the test does not depend on the
    // font's pixel size.
    int oneLine = TipRect().Height();
    Tick(STooltipBase::kSpanTimer);
    mgr->UpdateTip(id, CRect(), std::wstring(120, L'字').c_str(), 100);
    Move(CPoint(10, 10));
    Tick(STooltipBase::kDelayTimer);
    EXPECT_LE(TipRect().Width(), 600 + 2 + 8);
    // The lower bound shows that the line breaks near the limit and not far too early. With 120
    // characters of 12 pixels, for example, 1440 pixels would need three lines.
    EXPECT_GT(TipRect().Width(), 500);
    EXPECT_GT(TipRect().Height(), oneLine * 2);
    // A new text while shown is shown at once.
    mgr->UpdateTip(id, CRect(), L"新", 100);
    EXPECT_EQ(tip->GetTextControl()->GetWindowText(), L"新");
    // The window has to shrink again too: the height returns to that of one line, with no move or
    // timer in between.
    EXPECT_EQ(TipRect().Height(), oneLine);
    Tick(STooltipBase::kSpanTimer);
}

// A tooltip that records what reaches it.
struct RecordingTip : IToolTip {
    std::vector<std::string> log;
    BOOL PreTranslateMessage(MSG*) override {
        log.push_back("pre");
        // TRUE differs from the common tip's FALSE, so the caller can tell which tooltip answered.
        return TRUE;
    }
    void UpdateTip(const TIPID&, CRect, const wchar_t* text, int) override {
        log.push_back("update");
        (void)text;
    }
    void ClearTip() override { log.push_back("clear"); }
    void RelayEvent(const MSG*) override { log.push_back("relay"); }
};

TEST_F(Tooltip, ManagerRoutesSingleControlsToOtherTooltips) {
    RecordingTip other;
    // SetTip returns the tooltip registered before: null for the first call, and the recording tip
    // when it is replaced by null further down.
    EXPECT_EQ(mgr->SetTip(id.dwHi, &other), nullptr);
    mgr->UpdateTip(id, button->GetWindowRect(), L"别处", 100);
    EXPECT_TRUE(tip->GetTipText().empty());  // not the common tip
    TIPID otherId;
    // An id without an entry of its own falls back to the common tip.
    otherId.dwHi = id.dwHi + 1000;
    mgr->UpdateTip(otherId, CRect(), L"常规", 100);
    EXPECT_EQ(tip->GetTipText(), L"常规");
    mgr->ClearTip();
    MSG m{host.m_hWnd, WM_MOUSEMOVE, 0, 0, 0, {}};
    EXPECT_TRUE(mgr->PreTranslateMessage(&m));  // the recording tip consumes it
    // One update, because the second one went to the common tip. The clear and the mouse message
    // reached this tip without naming its control.
    EXPECT_EQ(other.log, (std::vector<std::string>{"update", "clear", "pre"}));
    EXPECT_EQ(mgr->SetTip(id.dwHi, nullptr), &other);
    mgr->RemoveTip(id.dwHi);
    SWindow* root = host.GetRoot();
    // Called on the root with true, this also makes an entry for the button, which lies below it.
    mgr->SetTipForWindow(root, &other, true);
    EXPECT_EQ(mgr->Entries().count(static_cast<DWORD>(button->GetSwnd())), 1u);
    EXPECT_EQ(mgr->Entries().count(static_cast<DWORD>(root->GetSwnd())), 1u);
    for (int i = 0; i < root->GetChildrenCount(); ++i)
        mgr->RemoveTip(static_cast<DWORD>(root->GetChild(i)->GetSwnd()));
    mgr->RemoveTip(static_cast<DWORD>(root->GetSwnd()));
}

// This tip is created directly, without a manager, and Show is called in place of the timer. It
// sits above its tool, centred on it, where the common tip follows the pointer.
TEST(ArrowTooltip, CentredAboveItsToolWithLineBreaksAndOffsets) {
    uikittest::TheApp();
    SDlgBaseWnd host(L"LAYOUT:TEST_OWNER");
    ASSERT_TRUE(host.Create(nullptr, WS_POPUP, 0, 300, 300, 400, 300));
    auto* tip = new STooltip(300);
    ASSERT_TRUE(tip->CreateEx(nullptr, 0x82000003, 0x08000088, 0, 0, 0, 0));
    ::SendMessageW(tip->m_hWnd, WM_INITDIALOG, 0, 0);
    SWindow* button = host.FindChildByName(L"btn_tool");
    TIPID id;
    id.dwHi = static_cast<DWORD>(button->GetSwnd());
    // The offset is kept per control and added to the computed place: 5 pixels to the right and 3
    // up.
    tip->SetTipOffset(id.dwHi, 5, -3);
    CRect tool = button->GetWindowRect();
    // The text holds a backslash followed by the letter n, as a layout attribute would, and the
    // tip turns the pair into a real line break.
    tip->UpdateTip(id, tool, L"第一行\\n第二行", 100);
    EXPECT_EQ(tip->GetTipText(), L"第一行\n第二行");
    // No window was passed to UpdateTip, so the tip finds the host from the control's number in
    // the id.
    EXPECT_EQ(tip->GetToolHost(), host.m_hWnd);
    tip->Show();
    CRect rc;
    tip->GetWindowRect(&rc);
    CRect screenTool = tool;
    ::MapWindowPoints(host.m_hWnd, nullptr, reinterpret_cast<POINT*>(&screenTool), 2);
    // One pixel of tolerance covers the halving of odd widths.
    EXPECT_NEAR((rc.left + rc.right) / 2, (screenTool.left + screenTool.right) / 2 + 5, 1);
    // The bottom is 2 pixels above the tool, less the offset of 3: a tool starting at 200 puts it
    // at 195.
    EXPECT_EQ(rc.bottom, screenTool.top - 2 - 3);
    SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"arrow_tooltip_100"));
    // The arrow is an image under the box, centred.
    auto* arrow = dynamic_cast<SImageWnd*>(tip->FindChildByName(L"img_tip"));
    ASSERT_NE(arrow, nullptr);
    EXPECT_NE(arrow->GetSkin(), nullptr);
    // This rectangle is relative to the tip's own window, so it is compared with the window's
    // width and height and not with screen positions.
    CRect arrowRc = arrow->GetWindowRect();
    EXPECT_EQ(arrowRc.Size(), CSize(18, 18));
    EXPECT_NEAR(arrowRc.CenterPoint().x, rc.Width() / 2, 1);
    EXPECT_EQ(arrowRc.bottom, rc.Height());
    // A long text wraps at the text's 400 pixels; the box is 20 wider.
    int oneLine = tip->GetTextControl()->GetWindowRect().Height() / 2;  // of the two lines above
    tip->UpdateTip(
        id, tool,
        L"正在下载系统镜像，下载完成后将自动校验文件并准备重装，整个过程需要几分钟，请保持网络连接畅通并"
        L"不要关闭电脑电源。",
        100);
    tip->Show();
    tip->GetWindowRect(&rc);
    SWindow* text = tip->GetTextControl();
    EXPECT_LE(text->GetWindowRect().Width(), 400);
    EXPECT_GT(text->GetWindowRect().Width(), 300);
    EXPECT_LE(rc.Width(), 420);
    EXPECT_GE(text->GetWindowRect().Height(), 2 * oneLine);  // wrapped: two lines at least
    SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"arrow_tooltip_long"));
    tip->SetScale(150);
    SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"arrow_tooltip_150"));
    ::DestroyWindow(tip->m_hWnd);
    // The window is destroyed first, since its handle is read from the object.
    delete tip;
}

}  // namespace
