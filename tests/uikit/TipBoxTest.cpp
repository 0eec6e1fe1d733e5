// The tip box: the body's size (320 minimum, 800 maximum, visible lines,
// the empty body), the buttons with their checks and keys, the place of a box
// whose owner is hidden, and renderings at 100 % and 150 %.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/UiTheme.h"
#include "shipped/soui/SPanel.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SUiUtil.h"
#include "res/UiTables.h"

using namespace SOUI;
using uikittest::PostTask;

namespace {

// A copy of what the open box showed. The tests compare it after DoModal has returned, when the
// controls themselves should no longer be asked.
struct TipSeen {
    CRect wnd, tip, content, bkgnd, okRect, noRect;
    std::vector<std::wstring> lines;
    std::vector<int> lineHeights;
    bool okVisible = false, noVisible = false;
    std::wstring title;
};

// Runs the box modally and measures it from inside its own message loop. The act passed in has to
// bring about the end of the box, because DoModal does not return before that.
TipSeen Look(SDlgTipChina& box, std::function<void()> act, INT_PTR expect, HWND owner = nullptr,
             const wchar_t* png = nullptr) {
    TipSeen seen;
    // Posted before DoModal is called, since that call blocks. The captured references stay valid
    // because this function does not return until the modal loop has ended.
    PostTask([&] {
        box.GetWindowRect(&seen.wnd);
        SWindow* tip = box.FindChildByName(ControlNameTable.wnd_tip);
        seen.tip = tip->GetWindowRect();
        seen.content = box.FindChildByName(ControlNameTable.wnd_content)->GetWindowRect();
        for (int i = 0; i < tip->GetChildrenCount(); ++i) {
            SWindow* line = tip->GetChild(i);
            seen.lines.push_back(line->GetWindowText());
            seen.lineHeights.push_back(line->GetWindowRect().Height());
        }
        seen.okVisible = box.FindChildByName(ControlNameTable.btn_ok)->IsVisible();
        seen.okRect = box.FindChildByName(ControlNameTable.btn_ok)->GetWindowRect();
        seen.noRect = box.FindChildByName(ControlNameTable.btn_no)->GetWindowRect();
        seen.bkgnd = box.FindChildByName(ControlNameTable.wnd_bkgnd)->GetWindowRect();
        seen.noVisible = box.FindChildByName(ControlNameTable.btn_no)->IsVisible();
        seen.title = box.FindChildByName(ControlNameTable.title_name)->GetWindowText();
        // The pictures come after all measurements, so the rectangles in the result are those at
        // 100 %. The box is left at 150 %, and an act that measures for itself has to set the
        // scale back first.
        if (png) {
            SaveRenderTargetPng(*box.Render(), uikittest::PngPath(std::wstring(png) + L"_100"));
            box.SetScale(150);
            SaveRenderTargetPng(*box.Render(), uikittest::PngPath(std::wstring(png) + L"_150"));
        }
        act();
    });
    EXPECT_EQ(box.DoModal(owner), expect);
    return seen;
}

// The returned function keeps a reference to the box and the bare name pointer, so both must
// outlive the call to Look. The tests pass a local box and string literals.
std::function<void()> Press(SDlgTipChina& box, const wchar_t* name) {
    return [&box, name] { uikittest::FireCommandOf(box, name); };
}

TEST(TipBox, SizingTable) {
    uikittest::TheApp();
    std::wstring wide(70, L'长');  // about 980 pixels at 14 px
    {
        SCOPED_TRACE("short lines: the minimum width, the body stretched across it");
        SDlgTipChina box(L"提示", L"确定", L"");
        box.AddLine(L"短").AddLine(L"两行");
        TipSeen s = Look(box, Press(box, L"btn_ok"), IDOK);
        // The window is 14 pixels wider than the box drawn in it, so the minimum of 320 gives 334.
        // The content loses another 60 to its side margins, which leaves 260.
        EXPECT_EQ(s.wnd.Width(), 320 + 14);
        EXPECT_EQ(s.content.Width(), 320 - 60);
        EXPECT_EQ(s.tip.Width(), s.content.Width());
        EXPECT_EQ(s.lines, (std::vector<std::wstring>{L"短", L"两行"}));
        EXPECT_EQ(s.title, L"提示");
        EXPECT_TRUE(s.okVisible);
        EXPECT_FALSE(s.noVisible);
    }
    {
        SCOPED_TRACE("a line wider than 800 pixels: the body is 800 wide");
        SDlgTipChina box(L"提示", L"确定", L"取消");
        box.AddLine(wide);
        TipSeen s = Look(box, Press(box, L"btn_no"), IDCANCEL);
        // The maximum limits the body, whereas the minimum applies to the whole box. The margins
        // therefore come on top here, and the window is 800 + 60 + 14 = 874 wide.
        EXPECT_EQ(s.tip.Width(), 800);
        EXPECT_EQ(s.wnd.Width(), 800 + 60 + 14);
    }
    {
        SCOPED_TRACE("five lines, two of them visible");
        SDlgTipChina box(L"提示", L"确定", L"");
        for (const wchar_t* l : {L"第一行", L"第二行", L"第三行", L"第四行", L"第五行"})
            box.AddLine(l);
        box.SetHeightLines(2);
        TipSeen s = Look(box, Press(box, L"btn_ok"), IDOK);
        ASSERT_EQ(s.lineHeights.size(), 5u);
        // The expected height is summed from the measured lines, so the check does not depend on
        // the font's line height.
        EXPECT_EQ(s.tip.Height(), s.lineHeights[0] + s.lineHeights[1]);
    }
    {
        SCOPED_TRACE("no lines: an empty body of 28 spaces");
        SDlgTipChina box(L"提示", L"", L"");
        // Neither OK nor No is visible in this box, so it is ended through its close button.
        TipSeen s = Look(box, Press(box, L"btn_close"), IDCLOSE);
        EXPECT_EQ(s.lines, (std::vector<std::wstring>{std::wstring(28, L' ')}));
        EXPECT_GT(s.tip.Width(), 0);
        EXPECT_FALSE(s.okVisible);
        EXPECT_FALSE(s.noVisible);
    }
}

// The button row: OK first and No 12 pixels right of it, the last one 20
// pixels from the box's right edge; a lone button stands in that corner.
TEST(TipBox, ButtonRowTable) {
    uikittest::TheApp();
    struct Case {
        const wchar_t *ok, *no;
    } cases[] = {{L"确定", L"取消"}, {L"确定", L""}, {L"", L"取消"}};
    for (const Case& c : cases) {
        // The double negation turns the first character of each caption into 0 or 1, so the trace
        // tells which buttons the case has.
        SCOPED_TRACE(testing::Message() << "ok " << !!*c.ok << ", no " << !!*c.no);
        SDlgTipChina box(L"提示", c.ok, c.no);
        box.AddLine(L"是否关闭客户端?");
        TipSeen s = Look(box, Press(box, L"btn_close"), IDCLOSE);
        // No is the rightmost button whenever it has a caption. Otherwise OK takes the corner, and
        // the same distance of 20 is measured from whichever is last.
        const CRect& last = *c.no ? s.noRect : s.okRect;
        EXPECT_EQ(s.bkgnd.right - last.right, 20);
        EXPECT_EQ(last.Size(), CSize(76, 30));
        if (*c.ok && *c.no) {
            EXPECT_EQ(s.noRect.left - s.okRect.right, 12);
            EXPECT_EQ(s.noRect.top, s.okRect.top);
        }
    }
}

TEST(TipBox, ChecksCanKeepItOpenAndTheCloseButtonAsksNone) {
    uikittest::TheApp();
    SDlgTipChina box(L"提示", L"确定", L"取消");
    box.AddLine(L"是否关闭客户端?");
    int okAsked = 0, noAsked = 0;
    // Each check counts its call and then returns false, which refuses the end of the box. The
    // comma operator does both in one return expression.
    box.SetOkCheck([&] { return ++okAsked, false; }).SetNoCheck([&] { return ++noAsked, false; });
    bool stillOpen = false;
    Look(
        box,
        [&] {
            uikittest::FireCommandOf(box, L"btn_ok");
            uikittest::FireCommandOf(box, L"btn_no");
            // Whether the box is still open is asked in a later turn of the modal loop, after both
            // refused commands have returned. The variables captured by reference belong to the
            // test, so they are still there when this inner task runs.
            PostTask([&] {
                stillOpen = box.IsModalRunning();
                uikittest::FireCommandOf(box, L"btn_close");
            });
        },
        IDCLOSE);
    EXPECT_TRUE(stillOpen);
    // One question each, although the box was closed after that, shows that the close button went
    // past both checks.
    EXPECT_EQ(okAsked, 1);
    EXPECT_EQ(noAsked, 1);
}

// A tip box that counts how often it is ended.
struct CountingTip : SDlgTipChina {
    using SDlgTipChina::SDlgTipChina;
    // Counting at EndDialog reveals a key that is handled twice, which the result code of DoModal
    // alone would not show.
    int ends = 0;
    void EndDialog(INT_PTR code) override {
        ++ends;
        SDlgTipChina::EndDialog(code);
    }
};

TEST(TipBox, EachKeyPressFiresItsButtonExactlyOnce) {
    uikittest::TheApp();
    {
        SCOPED_TRACE("Esc ends the box once");
        CountingTip box(L"提示", L"确定", L"取消");
        box.AddLine(L"按键");
        // SendMessage calls the window procedure directly and returns when the key has been
        // handled, without passing through the message queue.
        Look(
            box, [&] { ::SendMessageW(box.m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0); }, IDCLOSE);
        EXPECT_EQ(box.ends, 1);
    }
    // N and Enter ask their checks (which keep the box open) once a press.
    CountingTip box(L"提示", L"确定", L"取消");
    box.AddLine(L"按键");
    int okAsked = 0, noAsked = 0;
    box.SetOkCheck([&] { return ++okAsked, false; }).SetNoCheck([&] { return ++noAsked, false; });
    // The counters are noted after each key press and not only at the end, so an extra call can be
    // traced to the press that caused it.
    std::vector<int> asked;
    Look(
        box,
        [&] {
            ::SendMessageW(box.m_hWnd, WM_KEYDOWN, 'N', 0);
            asked.push_back(noAsked);
            ::SendMessageW(box.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
            asked.push_back(okAsked);
            ::SendMessageW(box.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
            asked.push_back(okAsked);
            uikittest::FireCommandOf(box, L"btn_close");
        },
        IDCLOSE);
    // N asks its check once, the first Enter asks the other check once and the second Enter brings
    // that one to 2. A key handled twice would show as a 2 at the first or second place.
    EXPECT_EQ(asked, (std::vector<int>{1, 1, 2}));
    // The refused presses never reached EndDialog. The only end is that of the close button.
    EXPECT_EQ(box.ends, 1);
}

TEST(TipBox, KeysOfTheButtons) {
    uikittest::TheApp();
    struct {
        UINT vk;
        INT_PTR code;
    } cases[] = {{VK_ESCAPE, IDCLOSE}, {'N', IDCANCEL}, {VK_RETURN, IDOK}};
    for (auto& c : cases) {
        SDlgTipChina box(L"提示", L"确定", L"取消");
        box.AddLine(L"按键");
        // The key is posted here, so it takes the way through the modal loop that a real key press
        // takes, unlike the sent keys of the test before.
        Look(
            box, [&] { ::PostMessageW(box.m_hWnd, WM_KEYDOWN, c.vk, 0); }, c.code);
    }
    // A hidden button's key does nothing.
    SDlgTipChina box(L"提示", L"确定", L"");
    // N is sent and so fully handled before Enter is even posted. If N had worked, the box would
    // end with IDCANCEL instead of IDOK.
    Look(
        box,
        [&] {
            ::SendMessageW(box.m_hWnd, WM_KEYDOWN, 'N', 0);
            ::PostMessageW(box.m_hWnd, WM_KEYDOWN, VK_RETURN, 0);
        },
        IDOK);
}

TEST(TipBox, HiddenLinesScrollIntoView) {
    uikittest::TheApp();
    SDlgTipChina box(L"提示", L"确定", L"");
    for (const wchar_t* l : {L"第一行：系统镜像已下载完成", L"第二行：正在校验文件", L"第三行：校验通过",
                             L"第四行：准备重启电脑", L"第五行：请勿关闭电源"})
        box.AddLine(l);
    box.SetHeightLines(2);
    struct Seen {
        bool isView = false, hasBar = false;
        CRect tip;
        std::vector<CRect> before, afterLine, atBottom;
        bool wheelMoved = false;
    } seen;
    // Reads where the lines are at this moment. Scrolling moves the child windows themselves, so
    // lists taken before and after a scroll can be compared line by line.
    auto lineRects = [&](SWindow* tip) {
        std::vector<CRect> r;
        for (int i = 0; i < tip->GetChildrenCount(); ++i)
            r.push_back(tip->GetChild(i)->GetWindowRect());
        return r;
    };
    // Look measures only once, and this test needs readings between the scroll steps, so it posts
    // its own task.
    PostTask([&] {
        // If the body were no scroll view, the cast gives null and the steps are skipped, but the
        // button below still ends the box. The test then fails at the assertion instead of hanging
        // in the modal loop.
        auto* view = dynamic_cast<SScrollView*>(box.FindChildByName(ControlNameTable.wnd_tip));
        seen.isView = view != nullptr;
        if (view) {
            seen.hasBar = view->HasScrollBar(TRUE);
            seen.tip = view->GetWindowRect();
            seen.before = lineRects(view);
            view->OnScroll(TRUE, SB_LINEDOWN, 0);
            seen.afterLine = lineRects(view);
            view->OnScroll(TRUE, SB_BOTTOM, 0);
            seen.atBottom = lineRects(view);
            SaveRenderTargetPng(*box.Render(), uikittest::PngPath(L"tip_box_scrolled_100"));
            // Back at the top the position is 0, so any position above 0 after the wheel was
            // turned comes from the wheel alone. A negative delta scrolls down.
            view->OnScroll(TRUE, SB_TOP, 0);
            seen.wheelMoved = view->OnMouseWheel(0, -WHEEL_DELTA, view->GetWindowRect().CenterPoint()) &&
                              view->GetScrollPos(TRUE) > 0;
            box.SetScale(150);
            // Scrolls to the end once more after the change of scale, so that the second picture
            // shows the last lines too.
            view->OnScroll(TRUE, SB_BOTTOM, 0);
            SaveRenderTargetPng(*box.Render(), uikittest::PngPath(L"tip_box_scrolled_150"));
        }
        uikittest::FireCommandOf(box, L"btn_ok");
    });
    EXPECT_EQ(box.DoModal(nullptr), IDOK);
    ASSERT_TRUE(seen.isView);
    EXPECT_TRUE(seen.hasBar);
    ASSERT_EQ(seen.before.size(), 5u);
    EXPECT_EQ(seen.before[0].top, seen.tip.top);
    EXPECT_EQ(seen.before[1].bottom, seen.tip.bottom);     // two lines visible
    EXPECT_GT(seen.before[4].top, seen.tip.bottom);        // the rest below
    EXPECT_LT(seen.afterLine[0].top, seen.before[0].top);  // a line step moves them up
    EXPECT_EQ(seen.atBottom[4].bottom, seen.tip.bottom);   // the last line comes into view
    EXPECT_LT(seen.atBottom[0].bottom, seen.tip.top);
    EXPECT_TRUE(seen.wheelMoved);
}

TEST(TipBox, PlacedOnTheWorkAreaWhenTheOwnerIsHiddenAndOnTheOwnerOtherwise) {
    uikittest::TheApp();
    MONITORINFO mi{};
    // GetMonitorInfoW requires the structure's size to be filled in before the call.
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &mi);
    CRect work = mi.rcWork;
    {
        uikittest::OwnerWnd hidden(false);
        SDlgTipChina box(L"提示", L"确定", L"");
        box.AddLine(L"居中");
        TipSeen s = Look(box, Press(box, L"btn_ok"), IDOK, hidden.hwnd);
        // The tolerance of one pixel allows for the halving of odd widths and heights.
        EXPECT_NEAR(s.wnd.CenterPoint().x, work.CenterPoint().x, 1);
        EXPECT_NEAR(s.wnd.CenterPoint().y, work.CenterPoint().y, 1);
    }
    {
        uikittest::OwnerWnd owner;
        ::MoveWindow(owner.hwnd, 10, 20, 600, 500, TRUE);
        SDlgTipChina box(L"提示", L"确定", L"");
        box.AddLine(L"居中于主窗口");
        box.SetTopmost(true);
        EXPECT_TRUE(box.IsTopmost());
        TipSeen s = Look(box, Press(box, L"btn_ok"), IDOK, owner.hwnd);
        // The owner covers 10 to 610 across and 20 to 520 down. The mask reaches 7 pixels further
        // on every side, so both have the centre (310, 270).
        CRect mask(10 - 7, 20 - 7, 610 + 7, 520 + 7);  // over the mask on the owner
        EXPECT_NEAR(s.wnd.CenterPoint().x, mask.CenterPoint().x, 1);
        EXPECT_NEAR(s.wnd.CenterPoint().y, mask.CenterPoint().y, 1);
    }
}

// The box shows the mark its caller names left of the lines, level with
// their middle; without one the lines start at the content's left edge.
TEST(TipBox, ThemeMarkAndRenderings) {
    uikittest::TheApp();
    SDlgTipChina box(L"Velmora一键重装", L"是否关闭客户端?", L"关闭后正在进行的下载任务将暂停。",
                     L"skin_tip_question", L"确定", L"取消");
    EXPECT_EQ(box.GetTheme(), L"velmora");
    EXPECT_TRUE(box.ThemeDiffers());  // "velmora" against the UI theme "default"
    std::wstring lineColour;
    CRect mark;
    // The line's colour and the mark are read inside the act because the result of Look has no
    // field for them.
    TipSeen s = Look(
        box,
        [&] {
            SWindow* line = box.FindChildByName(ControlNameTable.wnd_tip)->GetChild(0);
            lineColour = line->GetTextColor() == RGBA(0x66, 0x66, 0x66, 0xFF) ? L"grey" : L"other";
            // Look has just rendered at 150 %. The scale goes back to 100 % and the layout is
            // redone, or the mark could not be compared with the rectangles that Look took before.
            box.SetScale(100);
            box.UpdateLayout();
            mark = box.FindChildByName(ControlNameTable.img_tip)->GetWindowRect();
            uikittest::FireCommandOf(box, L"btn_ok");
        },
        IDOK, nullptr, L"tip_box");
    EXPECT_EQ(lineColour, L"grey");  // the velmora style of cls_tip_txt
    EXPECT_EQ(s.lines.size(), 2u);
    EXPECT_EQ(mark.Size(), CSize(32, 32));
    EXPECT_EQ(mark.left, s.content.left);
    // The body begins 14 pixels right of the mark, so with the mark's 32 pixels it stands 46
    // pixels inside the content.
    EXPECT_EQ(s.tip.left, mark.right + 14);
    EXPECT_NEAR(mark.CenterPoint().y, s.tip.CenterPoint().y, 1);

    SDlgTipChina plain(L"提示", L"一行", L"", L"", L"确定", L"");
    TipSeen p = Look(plain, Press(plain, L"btn_ok"), IDOK);
    EXPECT_EQ(p.tip.left, p.content.left);
}

}  // namespace

namespace {

TEST(TipBox, RefreshRebuildsTheBodyAndEmptyTextsCollapse) {
    uikittest::TheApp();
    SDlgTipChina box(L"提示", L"确定", L"");
    box.AddLine(L"旧的一行");
    box.Refresh();  // not initialised yet: nothing happens
    std::vector<std::wstring> lines;
    // The starting values are ones the checks below reject, so a step that did not run can't pass
    // for a good result.
    int collapsedHeight = -1, shownHeight = -1;
    std::wstring tipText = L"?";
    Look(
        box,
        [&] {
            box.AddLine(L"新的一行");
            box.Refresh();
            // The body is looked up after Refresh, so the lines read here are the rebuilt ones.
            // Both texts are expected once and in the order they were added.
            SWindow* tip = box.FindChildByName(ControlNameTable.wnd_tip);
            for (int i = 0; i < tip->GetChildrenCount(); ++i)
                lines.push_back(tip->GetChild(i)->GetWindowText());
            SWindow* first = tip->GetChild(0);
            SDlgTipChina::SetTextOrCollapse(first, L"");
            // A new text changes the height only with the next layout, so each height is read
            // after an update.
            box.UpdateLayout();
            collapsedHeight = first->GetWindowRect().Height();
            // The tooltip is expected to follow the text and be empty as well, so a collapsed line
            // keeps no old tip.
            tipText = first->GetToolTipText();
            SDlgTipChina::SetTextOrCollapse(first, L"回来了");
            box.UpdateLayout();
            shownHeight = first->GetWindowRect().Height();
            uikittest::FireCommandOf(box, L"btn_ok");
        },
        IDOK);
    EXPECT_EQ(lines, (std::vector<std::wstring>{L"旧的一行", L"新的一行"}));
    EXPECT_EQ(collapsedHeight, 0);
    EXPECT_TRUE(tipText.empty());
    EXPECT_GT(shownHeight, 0);
}

}  // namespace
