// The caption, image, icon, tab, progress, link and GIF player controls:
// built from XML at 100 % and 150 %, refused values, and the events that
// simulated mouse and key messages raise.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shipped/soui/SCaption.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SIconWnd.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/SLink.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// Sent, not posted: the control's handlers have run when this returns, so the tests check the
// result at once. The point is in client coordinates.
void Mouse(HWND h, UINT msg, CPoint p, WPARAM flags = 0) {
    ::SendMessageW(h, msg, flags, MAKELPARAM(p.x, p.y));
}

// A bare 400 x 300 host at a scale whose root gets the controls under test.
struct Host {
    SHostWnd wnd;
    // The window stays 400 x 300 pixels at each scale; only the controls in it grow. That is why
    // the caption, which spans the full width, is 400 wide at 150 % too while its height goes from
    // 30 to 45.
    explicit Host(int scale = 100) {
        souitest::TheApp();
        wnd.Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300);
        wnd.SetScale(scale);
    }
    // Lays out the whole tree before it returns, so the new control's rectangle can be read
    // straight away. The tree keeps the control, and the pointer is good while the host lives.
    SWindow* Add(const wchar_t* xml) {
        SWindow* w = wnd.GetRoot()->CreateChildren(xml);
        wnd.UpdateLayout();
        return w;
    }
};

struct LayoutCase {
    const char* what;
    const wchar_t* xml;
    // Both rectangles are written out as left, top, right, bottom in window pixels, so the test
    // does not repeat the scaling it checks.
    CRect at100, at150;
    // Optional further checks, run after the rectangle has been compared; null where the rectangle
    // says it all.
    std::function<void(SWindow*, int scale)> check;
};

TEST(MiscControls, LayoutsGiveStatesAndRectanglesAtBothScales) {
    const std::vector<LayoutCase> cases = {
        {"image wraps its skin frame",
         L"<img pos='10,10' skin='skin_dots' iconIndex='2'/>",
         {10, 10, 18, 18},
         {15, 15, 27, 27},
         [](SWindow* w, int) {
             auto* img = static_cast<SImageWnd*>(w);
             EXPECT_EQ(img->GetIcon(), 2);
             // Valid indexes run from 0 to 3, and a refused index is reported by the return value.
             EXPECT_FALSE(img->SetIcon(4));  // the skin has four frames
             EXPECT_TRUE(img->SetIcon(3));
         }},
        {"image without picture or skin is 0 x 0",
         L"<img pos='10,10'/>",
         {10, 10, 10, 10},
         {15, 15, 15, 15},
         nullptr},
        {"image's own picture wins over its skin",
         L"<img pos='0,0' skin='skin_dots'/>",
         {0, 0, 8, 8},
         {0, 0, 12, 12},
         [](SWindow* w, int) {
             SAutoRefPtr<SBitmap> b;
             b.Attach(SBitmap::Create(20, 6));
             static_cast<SImageWnd*>(w)->SetImage(b, kHigh_FilterLevel);
             // The same size is expected at both scales: a picture set by code keeps its own
             // pixels, while the 8 x 8 skin frame before it grew to 12 x 12.
             EXPECT_EQ(w->GetDesiredSize(-1, -1), CSize(20, 6));
         }},
        {"image attributes",
         L"<img pos='0,0,@40,@20' tile='2' keepAspect='1' filter='medium'/>",
         {0, 0, 40, 20},
         {0, 0, 60, 30},
         [](SWindow* w, int) {
             auto* img = static_cast<SImageWnd*>(w);
             EXPECT_EQ(img->GetTile(), 2);
             EXPECT_TRUE(img->IsKeepAspect());
             EXPECT_EQ(img->GetFilterLevel(), kMedium_FilterLevel);
         }},
        {"progress at 40 %",
         L"<progress pos='10,10,@200,@10' value='40'/>",
         {10, 10, 210, 20},
         {15, 15, 315, 30},
         [](SWindow* w, int scale) {
             auto* pg = static_cast<SProgress*>(w);
             EXPECT_EQ(pg->GetValue(), 40);
             // The bar covers 40 % of the width: 80 of 200 pixels, or 120 of 300 at 150 %.
             EXPECT_EQ(pg->GetPosRect().Width(), scale == 100 ? 80 : 120);
         }},
        {"progress clamps to its range",
         L"<progress pos='0,0,@100,@8' value='140'/>",
         {0, 0, 100, 8},
         {0, 0, 150, 12},
         [](SWindow* w, int) {
             auto* pg = static_cast<SProgress*>(w);
             // 140 in the XML was cut to the upper end of the range, and -5 below is raised to the
             // lower end.
             EXPECT_EQ(pg->GetValue(), 100);
             pg->SetValue(-5);
             EXPECT_EQ(pg->GetValue(), 0);
             // A range whose minimum is above its maximum is refused. The next call is accepted
             // and lifts the value from 0 to the new minimum, 20.
             EXPECT_FALSE(pg->SetRange(10, 5));
             EXPECT_TRUE(pg->SetRange(20, 40));
             EXPECT_EQ(pg->GetValue(), 20);
         }},
        {"progress range read after its value",
         L"<progress pos='0,0,@100,@8' value='150' max='200'/>",
         {0, 0, 100, 8},
         {0, 0, 150, 12},
         [](SWindow* w, int) { EXPECT_EQ(static_cast<SProgress*>(w)->GetValue(), 150); }},
        {"tab control with headers",
         L"<tabctrl pos='0,0,@300,@200' tabWidth='80' tabHeight='30'><page title='a'/><page "
         L"title='b'/></tabctrl>",
         {0, 0, 300, 200},
         {0, 0, 450, 300},
         [](SWindow* w, int scale) {
             auto* tab = static_cast<STabCtrl*>(w);
             ASSERT_EQ(tab->GetItemCount(), 2);
             // Without a curSel attribute the first page is selected.
             EXPECT_EQ(tab->GetCurSel(), 0);
             // The page gets what the header row leaves: it starts at y 30, or 45 at 150 %.
             EXPECT_EQ(tab->GetItem(0)->GetWindowRect(),
                       scale == 100 ? CRect(0, 30, 300, 200) : CRect(0, 45, 450, 300));
             // Header 1 follows one 80-wide header, so it spans 80 to 160, or 120 to 240 at 150 %.
             EXPECT_EQ(tab->GetItemRect(1), scale == 100 ? CRect(80, 0, 160, 30) : CRect(120, 0, 240, 45));
             EXPECT_TRUE(tab->GetItem(0)->IsVisible());
             EXPECT_FALSE(tab->GetItem(1)->IsVisible());
         }},
        {"tab size 0,0 hides the headers",
         L"<tabctrl pos='0,0,@300,@200' tabSize='0,0' curSel='1'><page/><page name='p2'/></tabctrl>",
         {0, 0, 300, 200},
         {0, 0, 450, 300},
         [](SWindow* w, int scale) {
             auto* tab = static_cast<STabCtrl*>(w);
             EXPECT_EQ(tab->GetCurSel(), 1);
             // With no header area there is nothing to hit, and the page fills the whole control.
             EXPECT_TRUE(tab->GetItemRect(0).IsRectEmpty());
             EXPECT_EQ(tab->HitTest(CPoint(5, 5)), -1);
             EXPECT_EQ(tab->GetItem(1)->GetWindowRect(),
                       scale == 100 ? CRect(0, 0, 300, 200) : CRect(0, 0, 450, 300));
         }},
        {"tab headers on the left",
         L"<tabctrl pos='0,0,@300,@200' tabAlign='left' tabSize='60,24'><page/></tabctrl>",
         {0, 0, 300, 200},
         {0, 0, 450, 300},
         [](SWindow* w, int scale) {
             // With headers on the left, the width in tabSize is what the page gives up: 60, or 90
             // at 150 %.
             EXPECT_EQ(static_cast<STabCtrl*>(w)->GetItem(0)->GetWindowRect(),
                       scale == 100 ? CRect(60, 0, 300, 200) : CRect(90, 0, 450, 300));
         }},
        {"caption", L"<caption pos='0,0,-0,@30'/>", {0, 0, 400, 30}, {0, 0, 400, 45}, nullptr},
        {"GIF player wraps its skin",
         L"<gifplayer pos='4,4' skin='_skin.sys.anim'/>",
         {4, 4, 6, 6},
         {6, 6, 9, 9},
         [](SWindow* w, int) {
             auto* gif = static_cast<SGifPlayer*>(w);
             EXPECT_EQ(gif->GetFrameCount(), 2);
             // The player starts by itself once it has a skin; no call to Start is needed.
             EXPECT_TRUE(gif->IsPlaying());
         }},
        {"link",
         L"<link pos='0,0,@100,@20'>help</link>",
         {0, 0, 100, 20},
         {0, 0, 150, 30},
         [](SWindow* w, int) {
             EXPECT_TRUE(w->IsFocusable());
             EXPECT_FALSE(static_cast<SLink*>(w)->IsUnderlined());
         }},
    };
    // Each case gets a new host at each scale, so a check may change its control without touching
    // the next one.
    for (const auto& c : cases) {
        for (int scale : {100, 150}) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(scale));
            Host h(scale);
            SWindow* w = h.Add(c.xml);
            ASSERT_NE(w, nullptr);
            EXPECT_EQ(w->GetWindowRect(), scale == 100 ? c.at100 : c.at150);
            if (c.check)
                c.check(w, scale);
        }
    }
}

TEST(MiscControls, RefusedValuesAreRefused) {
    struct Refused {
        const wchar_t* xml;
        const wchar_t* attr;
        const wchar_t* value;
    };
    // Some values are bad in themselves, such as "forty" or an unfinished key name. Others are bad
    // only against the control's state: min 200 lies above the default maximum of 100, and curSel
    // 3 asks for a page that a one-page control lacks.
    const Refused cases[] = {
        {L"<img/>", L"tile", L"3"},
        {L"<img/>", L"iconIndex", L"-1"},
        {L"<img/>", L"skin", L"no_such_skin"},
        {L"<img/>", L"filter", L"ultra"},
        {L"<icon/>", L"src", L"NO_SUCH_ICON"},
        {L"<progress/>", L"value", L"forty"},
        {L"<progress/>", L"min", L"200"},
        {L"<progress/>", L"posSkin", L"no_such_skin"},
        {L"<tabctrl/>", L"tabAlign", L"bottom"},
        {L"<tabctrl/>", L"tabSize", L"10"},
        {L"<tabctrl/>", L"tabHeight", L"-4"},
        {L"<tabctrl><page/></tabctrl>", L"curSel", L"3"},
        {L"<gifplayer/>", L"skin", L"skin_dots"},
        {L"<button/>", L"accel", L"ctrl+"},
        {L"<button/>", L"accel", L"Hyper+Q"},
    };
    Host h;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.xml) + L" " + c.attr + L"=" + c.value);
        SWindow* w = h.Add(c.xml);
        ASSERT_NE(w, nullptr);
        // The value is set on a finished control because SetAttribute returns the result, which
        // building from XML does not show.
        EXPECT_EQ(w->SetAttribute(c.attr, c.value), E_INVALIDARG);
    }
}

TEST(MiscControls, IconWindowOwnsItsIconAndWrapsItsSize) {
    Host h(150);
    auto* icon = static_cast<SIconWnd*>(h.Add(L"<icon pos='5,5'/>"));
    // One bit per pixel makes 16 * 16 / 8 = 32 bytes a mask. Only xorBits is zeroed by the
    // initialiser; andBits is filled with ones below, and the two together give a fully
    // transparent icon.
    BYTE andBits[16 * 16 / 8], xorBits[16 * 16 / 8] = {};
    memset(andBits, 0xFF, sizeof(andBits));
    HICON hi = ::CreateIcon(nullptr, 16, 16, 1, 1, andBits, xorBits);
    ASSERT_NE(hi, nullptr);
    icon->SetIcon(hi);
    // The control wraps its icon, so the layout must run again after SetIcon. The position 5
    // becomes 7.5 at 150 % and rounds to 8, and 8 + 16 = 24 gives the far edges.
    h.wnd.UpdateLayout();
    // Drawn at the icon's own size, whatever the scale.
    EXPECT_EQ(icon->GetWindowRect(), CRect(8, 8, 24, 24));
    EXPECT_EQ(icon->GetIcon(), hi);
}

TEST(MiscControls, TabSelectionEventsAndCancel) {
    Host h;
    auto* tab = static_cast<STabCtrl*>(
        h.Add(L"<tabctrl name='tab' pos='0,0,@300,@200' tabWidth='80' tabHeight='30'>"
              L"<page name='a' title='A'/><page name='b' title='B'/><page name='c' title='C'/></tabctrl>"));
    // Both handlers write here, so the log shows the order of the events as well as their page
    // numbers.
    std::vector<std::string> log;
    bool cancel = false;
    tab->SubscribeEvent(EVT_TAB_SELCHANGING, [&](EventArgs* e) {
        auto* ev = static_cast<EventTabSelChanging*>(e);
        log.push_back("11000 " + std::to_string(ev->uOldSel) + ">" + std::to_string(ev->uNewSel));
        // The veto travels in bCancel; the handler returns false either way.
        ev->bCancel = cancel;
        return false;
    });
    tab->SubscribeEvent(EVT_TAB_SELCHANGED, [&](EventArgs* e) {
        auto* ev = static_cast<EventTabSelChanged*>(e);
        log.push_back("11001 " + std::to_string(ev->uOldSel) + ">" + std::to_string(ev->uNewSel));
        return false;
    });
    bool command = false;
    tab->SubscribeEvent(EVT_CMD, [&](EventArgs*) { return command = true; });
    // The tab control sits at 0,0 in the host, so a point in a header is also a client point of
    // the window.
    CPoint second = tab->GetItemRect(1).CenterPoint();
    Mouse(h.wnd, WM_LBUTTONDOWN, second, MK_LBUTTON);
    Mouse(h.wnd, WM_LBUTTONUP, second);
    EXPECT_EQ(tab->GetCurSel(), 1);
    EXPECT_TRUE(tab->GetItem(1)->IsVisible());
    EXPECT_FALSE(tab->GetItem(0)->IsVisible());
    EXPECT_FALSE(command);  // a tab click raises no command
    // A handler that cancels keeps the page.
    cancel = true;
    CPoint third = tab->GetItemRect(2).CenterPoint();
    Mouse(h.wnd, WM_LBUTTONDOWN, third, MK_LBUTTON);
    Mouse(h.wnd, WM_LBUTTONUP, third);
    EXPECT_EQ(tab->GetCurSel(), 1);
    cancel = false;
    EXPECT_TRUE(tab->SetCurSel(L"c"));
    // Selecting the current page counts as success, though nothing changes; an index past the last
    // page fails.
    EXPECT_TRUE(tab->SetCurSel(2));  // the same page again: no events
    EXPECT_FALSE(tab->SetCurSel(3));
    // The first click gives the pair 0>1. The cancelled click leaves a lone 11000 1>2, and
    // selecting "c" by name gives the full pair 1>2. The last two calls add nothing.
    EXPECT_EQ(log,
              (std::vector<std::string>{"11000 0>1", "11001 0>1", "11000 1>2", "11000 1>2", "11001 1>2"}));
    // Pages inserted and removed by code keep the selection on its page.
    EXPECT_EQ(tab->InsertItem(L"<page name='z' title='Z'/>", 0), 0);
    // Page "c" was at 2, and the page inserted before it moves it to 3. Removing that page below
    // brings it back to 2.
    EXPECT_EQ(tab->GetCurSel(), 3);
    // An element that is not a page is refused with -1 and leaves the indexes alone.
    EXPECT_EQ(tab->InsertItem(L"<window/>"), -1);
    EXPECT_TRUE(tab->RemoveItem(0));
    EXPECT_EQ(tab->GetCurSel(), 2);
    EXPECT_EQ(tab->GetPageIndex(L"c"), 2);
}

TEST(MiscControls, LinkFollowsHoverAndPressAndRaisesCommand) {
    Host h;
    auto* link =
        static_cast<SLink*>(h.Add(L"<link name='lnk' id='9' pos='10,10,@100,@20' colorText='#0000FF' "
                                  L"colorTextHover='#FF0000'>go</link>"));
    int commands = 0;
    link->SubscribeEvent(EVT_CMD, [&](EventArgs* e) {
        // Counts only commands that carry the link's own id.
        commands += e->idFrom == 9;
        return true;
    });
    CPoint in = link->GetWindowRect().CenterPoint();
    EXPECT_EQ(link->GetTextColor(), RGBA(0, 0, 255, 255));
    Mouse(h.wnd, WM_MOUSEMOVE, in);
    EXPECT_TRUE(link->IsUnderlined());
    EXPECT_EQ(link->GetTextColor(), RGBA(255, 0, 0, 255));
    Mouse(h.wnd, WM_LBUTTONDOWN, in, MK_LBUTTON);
    EXPECT_TRUE(link->GetState() & WndState_PushDown);
    Mouse(h.wnd, WM_LBUTTONUP, in);
    // The command comes from a press and a release that are both inside the link, once for the
    // pair.
    EXPECT_EQ(commands, 1);
    EXPECT_TRUE(link->OnSetCursor(in));  // the hand
    // The leave message is sent by hand, as the real pointer was never over this hidden window.
    Mouse(h.wnd, WM_MOUSELEAVE, CPoint());
    EXPECT_FALSE(link->IsUnderlined());
}

TEST(MiscControls, CaptionMovesThroughTheSeamAndDoubleClickMaximises) {
    Host h;
    SWindow* cap = h.Add(L"<caption pos='0,0,-0,@30'/>");
    std::vector<HWND> moves;
    // The seam hands the top-level window to this recorder in place of a window move. It is static
    // and the recorder refers to a local, so the old one is put back at the end of the test.
    auto old = SCaption::SetSysMoveSeam([&](HWND top) { moves.push_back(top); });
    ::ShowWindow(h.wnd, SW_SHOWNORMAL);
    // The caption is 30 high, so y 10 is inside it and y 100 further down is outside.
    Mouse(h.wnd, WM_LBUTTONDOWN, CPoint(50, 10), MK_LBUTTON);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0], h.wnd.m_hWnd);
    Mouse(h.wnd, WM_LBUTTONUP, CPoint(50, 10));
    // A press beside the caption is not a move.
    Mouse(h.wnd, WM_LBUTTONDOWN, CPoint(50, 100), MK_LBUTTON);
    Mouse(h.wnd, WM_LBUTTONUP, CPoint(50, 100));
    EXPECT_EQ(moves.size(), 1u);
    Mouse(h.wnd, WM_LBUTTONDBLCLK, CPoint(50, 10), MK_LBUTTON);
    EXPECT_TRUE(::IsZoomed(h.wnd));
    // Maximised, a press does not move the window.
    Mouse(h.wnd, WM_LBUTTONDOWN, cap->GetWindowRect().CenterPoint(), MK_LBUTTON);
    // Still the one move from the first press. The point came from the caption's current
    // rectangle, since its width follows the window.
    EXPECT_EQ(moves.size(), 1u);
    // A second double click restores the window; 50,10 lies in the caption in either state.
    Mouse(h.wnd, WM_LBUTTONDBLCLK, CPoint(50, 10), MK_LBUTTON);
    EXPECT_FALSE(::IsZoomed(h.wnd));
    SCaption::SetSysMoveSeam(old);
}

TEST(MiscControls, GifPlayerAdvancesOnFrameTicksAndPlaysOnce) {
    Host h;
    auto* gif = static_cast<SGifPlayer*>(h.Add(L"<gifplayer pos='0,0' skin='_skin.sys.anim'/>"));
    ASSERT_TRUE(gif->IsPlaying());
    // Frame 0 shows for 100 ms (10 ticks), frame 1 for 300 ms.
    for (int i = 0; i < 9; ++i)
        h.wnd.OnNextFrame();
    // Each call stands for 10 ms: nine make 90 ms, short of frame 0's 100, and the tenth changes
    // the frame.
    EXPECT_EQ(gif->GetCurFrame(), 0);
    h.wnd.OnNextFrame();
    EXPECT_EQ(gif->GetCurFrame(), 1);
    // 30 ticks are the full 300 ms of frame 1, so the last of them wraps round to frame 0.
    for (int i = 0; i < 30; ++i)
        h.wnd.OnNextFrame();
    EXPECT_EQ(gif->GetCurFrame(), 0);  // looped
    gif->Stop();
    for (int i = 0; i < 20; ++i)
        h.wnd.OnNextFrame();
    // 20 ticks are twice the time of frame 0, so a player that still ran would have moved on.
    EXPECT_EQ(gif->GetCurFrame(), 0);
    EXPECT_TRUE(gif->PlayOnce());
    for (int i = 0; i < 100; ++i)
        h.wnd.OnNextFrame();
    // 100 ticks are 1000 ms, well past the 400 ms of one pass, so a looping player would still be
    // playing.
    EXPECT_EQ(gif->GetCurFrame(), 1);  // the last frame stays
    EXPECT_FALSE(gif->IsPlaying());
    // A player that is destroyed leaves the host's frame ticks.
    EXPECT_TRUE(gif->Start());
    // The pointer is converted while the player still exists; afterwards it serves only as a value
    // to look up.
    ITimelineHandler* handler = gif;
    h.wnd.GetRoot()->DestroyChild(gif);
    h.wnd.OnNextFrame();
    // False means that the host no longer knew the handler, so the player had taken itself off the
    // list when it was destroyed.
    EXPECT_FALSE(h.wnd.UnregisterTimelineHandler(handler));
}

TEST(MiscControls, GifSkinAnswersTheAnimatedSkinClass) {
    souitest::TheApp();
    ISkinObj* s = GETSKIN(L"_skin.sys.anim", 100);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->IsClass(L"gif"));
    // The skin answers to a second, more general class name besides its own. skin_dots does not,
    // and it is the skin that a GIF player refuses in the table of refused values.
    EXPECT_TRUE(s->IsClass(L"skinani"));
    EXPECT_FALSE(GETSKIN(L"skin_dots", 100)->IsClass(L"skinani"));
}

}  // namespace
