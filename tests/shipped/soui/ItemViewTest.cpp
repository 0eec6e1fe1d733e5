// Tile and row views over test adapters: they show what the data says, only
// the items in view exist as item windows, and a data change rebuilds only
// those; selection by click with 15100/15101 and a cancel honoured.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shipped/soui/SAdapterView.h"
#include "shipped/soui/STileView.h"
#include "tests/shipped/soui/ListHost.h"

using namespace SOUI;
using souitest::Click;
using souitest::ListHost;

namespace {

// Items named "<prefix><n>"; counts the item windows it fills.
class TextAdapter : public SAdapterBase {
public:
    explicit TextAdapter(int count) : count_(count) {}
    int getCount() override { return count_; }
    // The template must contain a window named txt, since the lookup is not checked. The counter
    // goes up on every call, whether the item window is new or being refilled.
    void getView(int position, SWindow* item, pugi::xml_node) override {
        ++filled;
        item->FindChildByName(L"txt")->SetWindowText((prefix + std::to_wstring(position)).c_str());
    }
    SIZE getViewDesiredSize(int position, SWindow*, int wid, int) override {
        // The height is 50 only when tall is set and the position is odd, so with tall set
        // position 3 gives 50 and position 4 gives 20. The width is passed through unchanged.
        return CSize(wid, tall && position % 2 ? 50 : 20);  // odd rows taller
    }
    void Set(int count, const std::wstring& p) {
        // Both values are in place before the notification, because the view asks for the count
        // and the texts again while it handles it.
        count_ = count;
        prefix = p;
        notifyDataSetChanged();
    }
    // The tests set this back to 0 before a change, so that it counts only the fills caused by
    // that change.
    int filled = 0;
    bool tall = false;
    std::wstring prefix = L"item ";

private:
    int count_;
};

// The tests depend on the names in this template: TextAdapter writes into txt, and box is the
// child that the click test aims at.
const wchar_t kTiles[] =
    L"<tileview name='tv' pos='0,0,@300,@200' marginSize='10'><template itemWidth='90' itemHeight='90' "
    L"colorSelected='#3366CC'><text name='txt' pos='5,5'/><window name='box' "
    L"pos='50,50,@20,@20'/></template></tileview>";

// Reads the item windows in child order, so index i is the i-th window shown and not adapter
// position i once the view has scrolled.
std::vector<std::wstring> ShownTexts(SAdapterViewBase* v) {
    std::vector<std::wstring> out;
    for (int i = 0; i < v->GetChildrenCount(); ++i)
        out.push_back(v->GetChild(i)->FindChildByName(L"txt")->GetWindowText());
    return out;
}

TEST(TileView, ShowsTheVisibleTilesOfItsAdapterOnly) {
    // The host is scaled along with the tiles, so the same number of tiles fits at both scales and
    // only the pixel rectangles differ.
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ListHost host(kTiles, 320, 220, scale);
        auto* tv = host.Get<STileView>(L"tv");
        SAutoRefPtr<TextAdapter> ad;
        ad.Attach(new TextAdapter(20));
        ASSERT_TRUE(tv->SetAdapter(ad));
        // Three columns of 90 + 10; rows 0 and 1 are in view (a third would start at 200).
        EXPECT_EQ(tv->GetColumnCount(), 3);
        EXPECT_EQ(tv->GetChildrenCount(), 6);
        EXPECT_EQ(tv->GetVisibleItemCount(), 6);
        EXPECT_EQ(ad->filled, 6);
        EXPECT_EQ(ShownTexts(tv)[4], L"item 4");
        // Item 4 is in row 4 / 3 = 1 and column 4 % 3 = 1, one step of 90 + 10 from the origin
        // both ways. At 150 % that is 150 to 285.
        EXPECT_EQ(tv->GetItemPanel(4)->GetWindowRect(), CRect(ScaleInt(100, scale), ScaleInt(100, scale),
                                                              ScaleInt(100, scale) + ScaleInt(90, scale),
                                                              ScaleInt(100, scale) + ScaleInt(90, scale)));
        // Twenty items in three columns need seven rows, far more than the two in view. With two
        // items, further down, the bar has to go again.
        EXPECT_TRUE(tv->HasScrollBar(TRUE));
        // A data change fills only the tiles in view again.
        ad->filled = 0;
        ad->Set(20, L"new ");
        EXPECT_EQ(ad->filled, 6);
        EXPECT_EQ(tv->GetChildrenCount(), 6);
        EXPECT_EQ(ShownTexts(tv)[0], L"new 0");
        // Fewer items than fit: only those.
        ad->Set(2, L"few ");
        EXPECT_EQ(tv->GetChildrenCount(), 2);
        EXPECT_FALSE(tv->HasScrollBar(TRUE));
        ad->Set(0, L"");
        EXPECT_EQ(tv->GetChildrenCount(), 0);
    }
}

TEST(TileView, ScrollingReusesItemWindows) {
    ListHost host(kTiles, 320, 220);
    auto* tv = host.Get<STileView>(L"tv");
    SAutoRefPtr<TextAdapter> ad;
    ad.Attach(new TextAdapter(30));
    tv->SetAdapter(ad);
    // Remembers the window pointers, not the texts, since the texts are expected to change while
    // the windows stay.
    std::vector<SWindow*> before;
    for (int i = 0; i < tv->GetChildrenCount(); ++i)
        before.push_back(tv->GetChild(i));
    // A scroll of 100 pixels is exactly one row of 90 + 10, so the first tile in view becomes item
    // 1 * 3 = 3.
    tv->OnScroll(TRUE, SB_THUMBPOSITION, 100);
    EXPECT_EQ(tv->GetFirstVisibleItem(), 3);
    EXPECT_EQ(ShownTexts(tv).front(), L"item 3");
    // The same windows, moved or refilled: nothing new is made.
    for (int i = 0; i < tv->GetChildrenCount(); ++i)
        EXPECT_NE(std::find(before.begin(), before.end(), tv->GetChild(i)), before.end());
}

TEST(TileView, ClickSelectsWithEventsAndCancel) {
    ListHost host(kTiles, 320, 220);
    auto* tv = host.Get<STileView>(L"tv");
    SAutoRefPtr<TextAdapter> ad;
    ad.Attach(new TextAdapter(8));
    tv->SetAdapter(ad);
    std::vector<std::string> log;
    // Read by the handler below through a reference, so the test can switch from allowing to
    // refusing a change between two clicks.
    bool cancel = false;
    // This event comes before the selection changes, and the view reads bCancel once the handler
    // is done. When it is set, the second event is not sent and the old selection stays.
    tv->SubscribeEvent(EVT_LV_SELCHANGING, [&](EventArgs* e) {
        auto* ev = static_cast<EventLVSelChanging*>(e);
        log.push_back("15100:" + std::to_string(ev->iOldSel) + ">" + std::to_string(ev->iNewSel));
        ev->bCancel = cancel;
        return false;
    });
    tv->SubscribeEvent(EVT_LV_SELCHANGED, [&](EventArgs* e) {
        auto* ev = static_cast<EventLVSelChanged*>(e);
        log.push_back("15101:" + std::to_string(ev->iOldSel) + ">" + std::to_string(ev->iNewSel));
        return false;
    });
    int clicks = 0;
    // Subscribed on the window that shows item 4 now. That is enough here because the test never
    // scrolls, which could give the window to another item.
    tv->GetItemPanel(4)->SubscribeEvent(EVT_ITEMPANEL_CLICK, [&](EventArgs* e) {
        EXPECT_EQ(static_cast<EventItemPanelClick*>(e)->uMsg, static_cast<UINT>(WM_LBUTTONDOWN));
        return ++clicks, false;
    });
    // A click on a child window of the tile counts as a click on the tile.
    Click(host.Hwnd(), tv->GetItemPanel(4)->FindChildByName(L"box")->GetWindowRect().CenterPoint());
    EXPECT_EQ(tv->GetSel(), 4);
    EXPECT_TRUE(tv->GetItemPanel(4)->IsChecked());
    EXPECT_EQ(clicks, 1);
    cancel = true;
    Click(host.Hwnd(), tv->GetItemPanel(1)->GetWindowRect().CenterPoint());
    EXPECT_EQ(tv->GetSel(), 4);
    // The first click goes from no selection (-1) to 4 with both events. The cancelled one asks
    // about 4 to 1 and stops there.
    EXPECT_EQ(log, (std::vector<std::string>{"15100:-1>4", "15101:-1>4", "15100:4>1"}));
}

const wchar_t kRows[] =
    L"<listview name='lv' pos='0,0,@200,@200' dividerSize='2'><template itemHeight='30'><text name='txt' "
    L"pos='4,4'/></template></listview>";

TEST(ListView, FixedRowsShowTheirDataAndRebuildOnlyTheVisibleRows) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ListHost host(kRows, 220, 220, scale);
        auto* lv = host.Get<SListView>(L"lv");
        SAutoRefPtr<TextAdapter> ad;
        ad.Attach(new TextAdapter(100));
        ASSERT_TRUE(lv->SetAdapter(ad));
        // Rows of 30 + 2: rows 0..6 touch the 200 pixels.
        EXPECT_EQ(lv->GetChildrenCount(), 7);
        // Row and divider are scaled one by one and then added: 30 + 2 = 32 at 100 % and 45 + 3 =
        // 48 at 150 %.
        int step = ScaleInt(30, scale) + ScaleInt(2, scale);
        EXPECT_EQ(lv->GetItemPanel(3)->GetWindowRect().top, 3 * step);
        EXPECT_EQ(lv->GetItemPanel(3)->GetWindowRect().Height(), ScaleInt(30, scale));
        EXPECT_EQ(ShownTexts(lv)[6], L"item 6");
        ad->filled = 0;
        ad->Set(100, L"row ");
        EXPECT_EQ(ad->filled, 7);
        EXPECT_EQ(lv->GetChildrenCount(), 7);
        lv->EnsureVisible(50);
        // GetItemPanel returns null for a position without an item window, so these two checks
        // show that the window moved on to row 50 and dropped row 0.
        EXPECT_NE(lv->GetItemPanel(50), nullptr);
        EXPECT_EQ(lv->GetItemPanel(0), nullptr);
        EXPECT_LE(lv->GetItemPanel(50)->GetWindowRect().bottom, lv->GetClientRect().bottom);
    }
}

TEST(ListView, RowsOfTheirOwnHeightAreMeasured) {
    ListHost host(
        L"<listview name='lv' pos='0,0,@200,@200'><template defHeight='30'><text name='txt' "
        L"pos='4,4'/></template></listview>",
        220, 220);
    auto* lv = host.Get<SListView>(L"lv");
    SAutoRefPtr<TextAdapter> ad;
    ad.Attach(new TextAdapter(20));
    // Set before the adapter is handed over, because the view measures its rows with the adapter's
    // sizes from then on.
    ad->tall = true;
    lv->SetAdapter(ad);
    EXPECT_FALSE(lv->GetItemLocator()->IsFixHeight());
    // 20, 50, 20, 50 ...: row 3 starts at 90, and rows up to 200 are in view (0..5, 6 starts at 210).
    EXPECT_EQ(lv->GetItemPanel(3)->GetWindowRect(), CRect(0, 90, lv->GetClientRect().right, 140));
    EXPECT_EQ(lv->GetChildrenCount(), 6);
    // A new locator with a fixed height replaces the measured one.
    SAutoRefPtr<IListViewItemLocator> fix;
    fix.Attach(new SListViewItemLocatorFix(SLayoutSize(40, unit_px)));
    // The adapter stays in place and the rows are laid out again at once: row 3 now starts at 3 *
    // 40 = 120.
    lv->SetItemLocator(fix);
    EXPECT_EQ(lv->GetItemPanel(3)->GetWindowRect().top, 120);
}

TEST(ListView, LocatorsMapPositionsAndRows) {
    souitest::TheApp();
    SAutoRefPtr<TextAdapter> ad;
    ad.Attach(new TextAdapter(5));
    // The locators are used without any view; all they need is an adapter for the row count.
    SListViewItemLocatorFix fix(SLayoutSize(20, unit_dp), SLayoutSize(1, unit_dp));
    fix.SetAdapter(ad);
    // The divider counts for each row, the last one included: 5 * (20 + 1) = 105. Row 2 therefore
    // starts at 2 * 21 = 42.
    EXPECT_EQ(fix.GetTotalHeight(), 105);
    EXPECT_EQ(fix.Item2Position(2), 42);
    // Row 1 spans 21 to 40 and its divider is pixel 41, which still belongs to it. A position past
    // the end gives the last row.
    EXPECT_EQ(fix.Position2Item(41), 1);
    EXPECT_EQ(fix.Position2Item(1000), 4);
    fix.SetScale(200);
    EXPECT_EQ(fix.GetItemHeight(0), 40);
    SListViewItemLocatorFlex flex(SLayoutSize(10, unit_dp));
    flex.SetAdapter(ad);
    // Rows that were not measured count with the default of 10, so the total is 10 + 30 + 3 * 10 =
    // 70 and row 2 starts at 40.
    flex.SetItemHeight(1, 30);
    EXPECT_EQ(flex.GetTotalHeight(), 70);
    EXPECT_EQ(flex.Item2Position(2), 40);
    EXPECT_EQ(flex.Position2Item(39), 1);
    EXPECT_EQ(flex.Position2Item(40), 2);
    flex.SetScale(150);  // measured heights are dropped
    // Row 1 is back to the scaled default, 10 * 1.5 = 15, and not 30 * 1.5 = 45.
    EXPECT_EQ(flex.GetItemHeight(1), 15);
}

TEST(ListView, WithoutATemplateNoAdapterIsTaken) {
    ListHost host(L"<listview name='lv' pos='0,0,@100,@100'/>", 120, 120);
    SAutoRefPtr<TextAdapter> ad;
    ad.Attach(new TextAdapter(3));
    EXPECT_FALSE(host.Get<SListView>(L"lv")->SetAdapter(ad));
}

TEST(TileView, ArrowKeysMoveByTilesAndRows) {
    ListHost host(kTiles, 320, 220);
    auto* tv = host.Get<STileView>(L"tv");
    SAutoRefPtr<TextAdapter> ad;
    ad.Attach(new TextAdapter(30));
    tv->SetAdapter(ad);
    // Keys go to the inner window that has the focus, so without this the view would not see them.
    tv->SetFocus();
    souitest::Key(host.Hwnd(), VK_DOWN);
    // With nothing selected the first key only picks item 0. The next down adds a row of three,
    // giving 3, and right then gives 4.
    EXPECT_EQ(tv->GetSel(), 0);
    souitest::Key(host.Hwnd(), VK_DOWN);
    souitest::Key(host.Hwnd(), VK_RIGHT);
    EXPECT_EQ(tv->GetSel(), 4);
    souitest::Key(host.Hwnd(), VK_END);
    EXPECT_EQ(tv->GetSel(), 29);
    // The last tile was brought into view.
    EXPECT_NE(tv->GetItemPanel(29), nullptr);
    EXPECT_LE(tv->GetItemPanel(29)->GetWindowRect().bottom, tv->GetClientRect().bottom);
}

}  // namespace
