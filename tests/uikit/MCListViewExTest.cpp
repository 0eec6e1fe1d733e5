// The program's multi-column list view over the test adapter: the adapter
// calls of each mouse gesture in order, the holder row's slot, the scroll-bar
// switches, the drop line, panel re-use while scrolling 10,000 rows, and a
// rendering with a selection and a band.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shipped/soui/SRender.h"
#include "tests/uikit/ListWidgetHost.h"
#include "tests/uikit/TestMcListAdapter.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SMCListViewEx.h"

using namespace SOUI;
using uikittest::Mouse;
using uikittest::TestMcListAdapter;
using uikittest::WidgetHost;

namespace {

// Rows of 30 pixels (plus the default divider of 1) under a 30-pixel header.
std::wstring ViewXml(const wchar_t* attrs, bool holder = false) {
    std::wstring xml = L"<mclistviewex name='lv' pos='0,0,@300,@200' headerHeight='30' colorBkgnd='#FFFFFF' ";
    xml += attrs;
    xml +=
        L"><header name='hd' colorBkgnd='#F0F2F5'><items><item width='180'>名称</item><item "
        L"width='100'>大小</item></items></header>"
        L"<template itemHeight='30' colorHover='#F0F5FF' colorSelected='#D6E4FF'>"
        L"<text name='col_name' padding='6,0,0,0'/><text name='col_size'/></template>";
    // The holder template is optional, so that HolderSlot can also check a view without one.
    if (holder)
        xml +=
            L"<template_holder colorBkgnd='#FFF4E0'><text name='col_name' "
            L"text='拖到这里'/></template_holder>";
    return xml + L"</mclistviewex>";
}

// A view with its adapter and a clock the test sets by hand. The tick source captures this, so a
// fixture must stay where it was built and must not be copied or moved.
struct ViewFixture {
    ViewFixture(int rows, const wchar_t* attrs = L"", bool holder = false, int scale = 100)
        : host(ViewXml(attrs, holder).c_str(), 300, 200, scale) {
        lv = host.Get<SMCListViewEx>(L"lv");
        adapter.Attach(new TestMcListAdapter(rows));
        if (lv) {
            // The view reads time from now, so hold and drag delays pass by assignment instead of
            // by waiting.
            lv->SetTickSource([this] { return now; });
            lv->SetAdapter(adapter);
        }
    }
    TestMcListAdapter& A() { return *adapter; }
    // A point 40 pixels in from the row's left edge and dy pixels from its vertical centre. The
    // row needs a panel at that moment, since the result of GetItemPanel is used unchecked.
    // Unscrolled at 100 %, row 2 starts at 30 + 2 * 31 = 92 and its centre is at 107.
    CPoint RowPoint(int row, int dy = 0) {
        CRect rc = lv->GetItemPanel(row)->GetWindowRect();
        return CPoint(rc.left + 40, rc.top + rc.Height() / 2 + dy);
    }
    void Send(UINT msg, CPoint pt, WPARAM keys) { Mouse(host.Hwnd(), msg, pt, keys); }
    WidgetHost host;
    SMCListViewEx* lv = nullptr;
    SAutoRefPtr<TestMcListAdapter> adapter;
    ULONGLONG now = 1000;
};

struct Step {
    UINT msg;
    int row;  // -1: empty space below the rows
    int dy;   // offset from the row's centre
    WPARAM keys;
    ULONGLONG at;  // clock, ms after the start
};

// Each case plays its steps on a fresh view of four rows and compares the adapter's whole log, so
// an extra call or a changed order fails as much as a missing one.
TEST(MCListViewEx, GestureTable) {
    const UINT D = WM_LBUTTONDOWN, U = WM_LBUTTONUP, M = WM_MOUSEMOVE;
    const WPARAM L = MK_LBUTTON, S = MK_SHIFT, C = MK_CONTROL;
    struct Case {
        const char* name;
        // Rows selected before the first step. They decide the path of a plain press: on a
        // selected row it can become a drag, on an unselected one it starts a band.
        std::vector<int> selected;
        const wchar_t* attrs;
        std::vector<Step> steps;
        // The number after "move:" is the place to insert at, not the row under the pointer. Over
        // row 3, 8 pixels above the centre gives 3 and 8 below gives 4, which is behind the last
        // of the four rows.
        std::vector<std::string> calls;
    } cases[] = {
        {"click", {}, L"", {{D, 2, 0, L, 0}, {U, 2, 0, 0, 10}}, {"cur:-1", "only:2", "cur:2", "finished"}},
        {"ctrl", {}, L"", {{D, 1, 0, L | C, 0}, {U, 1, 0, C, 10}}, {"toggle:1", "finished"}},
        {"shift", {}, L"", {{D, 3, 0, L | S, 0}, {U, 3, 0, S, 10}}, {"range:3", "finished"}},
        {"both keys: a plain message", {}, L"", {{D, 1, 0, L | S | C, 0}, {U, 1, 0, S | C, 10}}, {"cur:1"}},
        {"band from empty space",
         {},
         L"",
         {{D, -1, 0, L, 0}, {M, 1, 0, L, 20}, {U, 1, 0, 0, 30}},
         {"only:-1", "cur:-1", "band:1", "finished"}},
        {"press and hold",
         {},
         L"",
         {{D, 0, 0, L, 0}, {M, 0, 2, L, 50}, {M, 0, 3, L, 150}, {U, 0, 3, 0, 160}},
         {"cur:-1", "only:0", "cur:0", "band:0", "hold", "band:0", "finished"}},
        {"drag after more than 100 ms, upper half",
         {1},
         L"",
         {{D, 1, 0, L, 0}, {M, 3, -8, L, 150}, {U, 3, -8, 0, 160}},
         {"cur:1", "move:3"}},
        {"drag, lower half",
         {1},
         L"",
         {{D, 1, 0, L, 0}, {M, 3, 8, L, 150}, {U, 3, 8, 0, 160}},
         {"cur:1", "move:4"}},
        {"release within 100 ms", {1}, L"", {{D, 1, 0, L, 0}, {M, 1, 2, L, 50}, {U, 1, 2, 0, 60}}, {"cur:1"}},
        {"canSwapItem 0 bands instead",
         {1},
         L"canSwapItem='0'",
         {{D, 1, 0, L, 0}, {U, 1, 0, 0, 150}},
         {"cur:-1", "only:1", "cur:1", "finished"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        ViewFixture f(4, c.attrs);
        ASSERT_NE(f.lv, nullptr);
        for (int s : c.selected)
            f.A().Selected().insert(s);
        f.lv->OnDataSetChanged();
        // Drops whatever the set-up logged, so that the comparison starts with the first step.
        f.A().Log().clear();
        ULONGLONG start = f.now;
        for (auto& s : c.steps) {
            // Step times count from the start of the case, not from the step before: with the
            // clock at 1000, a step at 150 runs at 1150.
            f.now = start + s.at;
            // Four rows end at 30 + 4 * 31 = 154 and the view at 200, so y = 190 hits neither a
            // row nor the outside.
            CPoint pt = s.row >= 0 ? f.RowPoint(s.row, s.dy) : CPoint(40, 190);
            f.Send(s.msg, pt, s.keys);
        }
        EXPECT_EQ(f.A().Log(), c.calls);
        // Each case ends with the button released, so neither a drag nor a band may outlive it.
        EXPECT_FALSE(f.lv->IsDragging());
        EXPECT_FALSE(f.lv->IsBandActive());
    }
}

TEST(MCListViewEx, ADragReordersTheRowsAndShowsTheDropLine) {
    ViewFixture f(4, L"colorSwapLine='#FF0000' droplineheight='2'");
    // The pressed row has to be selected already, otherwise the gesture would be a band and not a
    // drag.
    f.A().Selected() = {0};
    f.lv->OnDataSetChanged();
    f.Send(WM_LBUTTONDOWN, f.RowPoint(0), MK_LBUTTON);
    // Takes the press past the 100 ms after which a move counts as a drag.
    f.now += 150;
    f.Send(WM_MOUSEMOVE, f.RowPoint(2, 8), MK_LBUTTON);
    ASSERT_TRUE(f.lv->IsDragging());
    // The pointer is in the lower half of row 2, so the row would land behind it.
    EXPECT_FALSE(f.lv->IsDropBefore());
    CRect row = f.lv->GetItemPanel(2)->GetWindowRect();
    SRenderTarget* page = f.host.Host().Render();
    // The rectangle's bottom is exclusive, so bottom - 1 is the row's last pixel line. A drop line
    // of height 2 covers that line and the one above, and the third must keep another colour. The
    // mask leaves out the alpha byte.
    EXPECT_EQ(page->PixelAt(row.left + 100, row.bottom - 1) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(page->PixelAt(row.left + 100, row.bottom - 2) & 0xFFFFFF, 0xFF0000u);
    EXPECT_NE(page->PixelAt(row.left + 100, row.bottom - 3) & 0xFFFFFF, 0xFF0000u);
    f.Send(WM_LBUTTONUP, f.RowPoint(2, 8), 0);
    // Row 0 goes in behind row 2, at place 3 of the old order. Once it is taken out of the front,
    // its index is 2, and the selection has to follow it there.
    EXPECT_EQ(f.A().Rows(), (std::vector<int>{1, 2, 0, 3}));
    EXPECT_EQ(f.A().Selected(), (std::set<int>{2}));
    // The rows show the new order.
    EXPECT_EQ(std::wstring(f.lv->GetItemPanel(2)->FindChildByName(L"col_name")->GetWindowText()), L"镜像 0");
}

TEST(MCListViewEx, HolderSlot) {
    // All rows fit: the holder sits right after the last row.
    ViewFixture few(3, L"", true);
    ASSERT_NE(few.lv->GetHolderPanel(), nullptr);
    // Slots count from 0, so rows 0 to 2 come before the holder. Together they take 3 * 31 = 93 of
    // the 170 pixels.
    EXPECT_EQ(few.lv->GetHolderSlot(), 3);
    EXPECT_EQ(few.lv->GetHolderPanel()->GetWindowRect().top,
              few.lv->GetItemPanel(2)->GetWindowRect().top + 31);
    // More rows than fit: 170 pixels of list area hold 5 whole slots of 31 and
    // a part of the sixth, which the holder takes; row 5 goes below it.
    ViewFixture many(20, L"", true);
    EXPECT_EQ(many.lv->GetHolderSlot(), 5);
    CRect holder = many.lv->GetHolderPanel()->GetWindowRect();
    // This is 185, which leaves only 15 of the holder's 30 pixels above the view's lower edge at
    // 200.
    EXPECT_EQ(holder.top, 30 + 5 * 31);
    EXPECT_EQ(holder.Height(), 30);
    // Row 5 would start at 216, below the view, so it may well have no panel. Its place is checked
    // only if it has one.
    SItemPanel* row5 = many.lv->GetItemPanel(5);
    if (row5) {
        EXPECT_EQ(row5->GetWindowRect().top, holder.top + 31);
    }
    // A click on the holder clears the current row and reaches no row.
    many.lv->SetSel(1);
    many.A().Log().clear();
    // Five pixels down is y = 190. The holder's centre would be at 200, already outside the view.
    CPoint onHolder(holder.left + 40, holder.top + 5);  // its visible part
    many.Send(WM_LBUTTONDOWN, onHolder, MK_LBUTTON);
    many.Send(WM_LBUTTONUP, onHolder, 0);
    EXPECT_EQ(many.lv->GetSel(), -1);
    // The same calls as for a press on empty space in GestureTable, but with the current row
    // cleared first.
    EXPECT_EQ(many.A().Log(), (std::vector<std::string>{"cur:-1", "only:-1", "finished"}));
    // Without a holder template there is no holder.
    ViewFixture none(3);
    EXPECT_EQ(none.lv->GetHolderPanel(), nullptr);
    EXPECT_EQ(none.lv->GetHolderSlot(), -1);
}

// Twenty rows need 20 * 31 = 620 pixels of the 170 available, three rows only 93. The two columns
// take 280 of the 300 pixels in width, so no case in the table needs a horizontal bar.
TEST(MCListViewEx, ScrollBarSwitches) {
    struct Case {
        const wchar_t* attrs;
        int rows;
        bool vShown, hShown;
    } cases[] = {
        {L"", 20, true, false},
        {L"vscrollshow='0'", 20, false, false},
        {L"", 3, false, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.attrs);
        ViewFixture f(c.rows, c.attrs);
        EXPECT_EQ(f.lv->GetScrollBarState(TRUE).show, c.vShown);
        EXPECT_EQ(f.lv->GetScrollBarState(FALSE).show, c.hShown);
    }
    // Columns wider than the view: a horizontal bar, unless switched off,
    // which keeps the horizontal position at 0.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on);
        ViewFixture f(3, on ? L"" : L"hscrollshow='false'");
        // Makes the columns 180 + 100 + 200 = 480 pixels wide in a view of 300.
        f.lv->InsertColumn(-1, L"更多", 200);
        // Lays the view out again, so that the bar state read next takes the new column into
        // account.
        f.lv->UpdateChildrenPosition();
        EXPECT_EQ(f.lv->GetScrollBarState(FALSE).show, on);
        // The columns overhang by 180 pixels, so position 100 is within reach when the bar is on.
        f.lv->OnScroll(FALSE, SB_THUMBPOSITION, 100);
        EXPECT_EQ(f.lv->GetScrollPos(FALSE), on ? 100 : 0);
    }
}

TEST(MCListViewEx, TenThousandRowsKeepOneScreenfulOfPanels) {
    ViewFixture f(10000);
    int screen = f.lv->GetVisibleItemCount();
    ASSERT_GT(screen, 3);
    int most = 0;
    // OnScroll has to return false at the end of the list, as nothing else stops this loop.
    // Recycled panels are counted with the visible ones, because a pile of unused panels would
    // also be a leak of re-use.
    while (f.lv->OnScroll(TRUE, SB_PAGEDOWN, 0))
        most = std::max(most, f.lv->GetVisibleItemCount() + f.lv->GetRecycledPanelCount());
    EXPECT_EQ(f.lv->GetFirstVisibleItem() + f.lv->GetVisibleItemCount(), 10000);
    // At the top, 170 pixels touch six slots of 31. Scrolled so that one pixel of the first row is
    // left, they touch seven: 1 + 5 * 31 = 156, and 14 pixels of another. Hence the one extra
    // panel.
    EXPECT_LE(most, screen + 1);
    // A row-changed notice binds the visible rows again, and only those.
    f.A().ResetBindCount();
    // The view stands at the end of the list here, so row 9999 is among the visible ones.
    f.A().notifyItemDataChanged(9999);
    EXPECT_EQ(f.A().BindCount(), f.lv->GetVisibleItemCount());
}

TEST(MCListViewEx, ABandAutoScrollsWithTimer110) {
    ViewFixture f(40);
    f.Send(WM_LBUTTONDOWN, f.RowPoint(1), MK_LBUTTON);
    f.Send(WM_MOUSEMOVE, CPoint(40, 260), MK_LBUTTON);  // below the view
    ASSERT_TRUE(f.lv->IsBandActive());
    int pos = f.lv->GetScrollPos(TRUE);
    // Calls the handler directly, so one timer step runs without waiting for a real timer.
    f.lv->OnTimer(SMCListViewEx::kBandTimer);
    EXPECT_GT(f.lv->GetScrollPos(TRUE), pos);
    // With the pointer below the view, the band reaches to the last visible row after the scroll.
    EXPECT_EQ(f.A().Log().back(),
              "band:" + std::to_string(f.lv->GetFirstVisibleItem() + f.lv->GetVisibleItemCount() - 1));
    // Losing the focus must end the band even though no button-up message arrives.
    f.lv->KillFocus();
    f.lv->OnKillFocus();
    EXPECT_FALSE(f.lv->IsBandActive());
}

TEST(MCListViewEx, SelectionAndBandRenderAtBothScales) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ViewFixture f(12, L"colorDropBk='#2F7BF5FF' dropBkAlpha='64'", true, scale);
        f.Send(WM_LBUTTONDOWN, f.RowPoint(1), MK_LBUTTON);
        CPoint end = f.RowPoint(3, 5);
        // RowPoint takes its rows from the laid-out panels, which are already scaled. This added
        // distance is not, so it is converted: 150 becomes 225 at 150 %.
        end.x += ScaleInt(150, scale);
        f.Send(WM_MOUSEMOVE, end, MK_LBUTTON);
        ASSERT_TRUE(f.lv->IsBandActive());
        f.lv->OnDataSetChanged();  // rows show the adapter's selection
        SRenderTarget* page = f.host.Host().Render();
        // The rectangle is read after the move, so it is the band that was just drawn. The fill
        // uses dropBkAlpha, so only an edge pixel can be compared with the plain colour.
        CRect band = f.lv->GetBandRect();
        // The band's edge is the band colour at full opacity.
        EXPECT_EQ(page->PixelAt(band.left, band.top + 5) & 0xFFFFFF, 0x2F7BF5u);
        ASSERT_TRUE(
            SaveRenderTargetPng(*page, uikittest::PngPath(L"mclistview_band_" + std::to_wstring(scale))));
        f.Send(WM_LBUTTONUP, f.RowPoint(3, 5), 0);
    }
}

}  // namespace

namespace {

// A window that records the keys handed to it.
class KeySink : public SWindow {
public:
    // Reports each key as handled and keeps the order of arrival, which the test compares as a
    // whole.
    LRESULT OnKeyEvent(UINT, WPARAM key, LPARAM, BOOL& handled) override {
        keys.push_back(static_cast<int>(key));
        handled = TRUE;
        return 0;
    }
    std::vector<int> keys;
};

TEST(MCListViewEx, KeysPickRowsAndHandEscapeToTheOwner) {
    ViewFixture f(20);
    KeySink owner;
    f.lv->SetOwner(&owner);
    // Starts from FALSE, so a TRUE result can only have been set during the call.
    auto key = [&](UINT vk) {
        BOOL handled = FALSE;
        f.lv->OnKeyEvent(WM_KEYDOWN, vk, 0, handled);
        return handled;
    };
    f.lv->SetSel(0);
    EXPECT_TRUE(key(VK_DOWN));
    EXPECT_EQ(f.lv->GetSel(), 1);
    EXPECT_TRUE(key(VK_END));
    EXPECT_EQ(f.lv->GetSel(), 19);
    EXPECT_EQ(f.lv->GetScrollPos(TRUE), f.lv->GetScrollMaxPos(TRUE));
    // The key still counts as handled, although the selection cannot move any further.
    EXPECT_TRUE(key(VK_DOWN));  // already the last row: nothing picked
    EXPECT_EQ(f.lv->GetSel(), 19);
    EXPECT_TRUE(key(VK_HOME));
    EXPECT_EQ(f.lv->GetSel(), 0);
    EXPECT_EQ(f.lv->GetScrollPos(TRUE), 0);
    key(VK_ESCAPE);
    key(VK_RETURN);
    EXPECT_EQ(owner.keys, (std::vector<int>{VK_ESCAPE, VK_RETURN}));
    // The answer without wantTab; AttributeTableAndDefaults checks the one with it.
    EXPECT_EQ(f.lv->OnGetDlgCode(), 0x80000001u);
    // A row that does not take the wheel leaves it to the view.
    EXPECT_TRUE(f.lv->OnMouseWheel(0, -WHEEL_DELTA, f.RowPoint(0)));
    // A negative delta scrolls down, and VK_HOME had put the position back to 0.
    EXPECT_GT(f.lv->GetScrollPos(TRUE), 0);
    // The owner is declared after the fixture and so is destroyed first. The view must let go of
    // it before that.
    f.lv->SetOwner(nullptr);
}

TEST(MCListViewEx, AttributeTableAndDefaults) {
    ViewFixture f(3);
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT want;
    } cases[] = {
        {L"colorSwapLine", L"", E_FAIL},     {L"colorSwapLine", L"#00FF00", S_FALSE},
        {L"colorDropBk", L"", E_FAIL},       {L"dropBkAlpha", L"300", E_INVALIDARG},
        {L"dropBkAlpha", L"255", S_FALSE},   {L"droplineheight", L"3", S_OK},
        {L"hscrollshow", L"false", S_FALSE}, {L"canSwapItem", L"x", E_INVALIDARG},
        {L"wantTab", L"1", S_FALSE},         {L"headerHeight", L"40dp", S_FALSE},
    };
    // The attributes are set one after another on the same view, and wantTab stays on for the
    // check after the loop. Codes are compared exactly, because S_OK and S_FALSE both count as
    // success.
    for (auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.name) + L"=" + c.value);
        EXPECT_EQ(f.lv->SetAttribute(SStringW(c.name), SStringW(c.value)), c.want);
    }
    EXPECT_EQ(f.lv->OnGetDlgCode(), 0xFFFFu);  // wantTab
    // The program's UI definition: divider 1, focusable.
    EXPECT_EQ(f.lv->GetItemLocator()->GetDividerSize(), 1);
    EXPECT_TRUE(f.lv->IsFocusable());
    // No header: the layout step fails.
    WidgetHost bare(L"<mclistviewex name='lv' pos='0,0,@100,@100'><template itemHeight='20'/></mclistviewex>",
                    200, 200);
    auto* lv = bare.Get<SMCListViewEx>(L"lv");
    // Either outcome passes: no view at all, or a view without a header.
    if (lv) {
        EXPECT_EQ(lv->GetHeader(), nullptr);
    }
}

}  // namespace
