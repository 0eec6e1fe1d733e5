// The program's combo box and list box: attribute tables with their refused
// values, the defaults from the program's UI definition, the drop-down
// rectangle and height, the placeholder, the selection events, a click below
// the last item, the list's tooltip, and a rendering of the open combo box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/shipped/soui/RenderToPng.h"
#include "tests/uikit/ListWidgetHost.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/HostWndCommon.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SMgrTooltip.h"

using namespace SOUI;
using uikittest::Click;
using uikittest::Mouse;
using uikittest::ScreenRect;
using uikittest::WidgetHost;

namespace {

// A combo box whose drop-down rectangle the tests can ask for.
class ProbeCombo : public SComboBoxEx {
public:
    using SComboBoxEx::CalcPopupRect;
    using SComboBoxEx::FitText;
    using SComboBoxEx::GetListBoxHeight;
};

// Builds the markup of a combo box whose items are called "item 0", "item 1" and so on. The extra
// text lands inside the opening tag, so it has to be complete attributes in single quotes, such as
// curSel='-1'. The item height of 26 and the dropHeight of 130 are the numbers the height test
// counts with.
std::wstring ComboXml(int items, const wchar_t* extra = L"") {
    std::wstring xml = L"<comboboxEx name='cb' pos='10,10,@226,@30' dropHeight='130' ";
    xml += extra;
    xml += L"><liststyle itemHeight='26'/><items>";
    for (int i = 0; i < items; ++i)
        xml += L"<item text='item " + std::to_wstring(i) + L"'/>";
    xml += L"</items></comboboxEx>";
    return xml;
}

// The work area of the monitor the window is on, in screen pixels. cbSize has to be set before the
// call, or GetMonitorInfoW refuses the structure; the zeroed start then leaves an empty rectangle
// as the result.
RECT WorkArea(HWND h) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

TEST(ComboBoxEx, AttributeTableWithRefusedValues) {
    WidgetHost host(ComboXml(2).c_str(), 300, 200);
    auto* cb = host.Get<SComboBoxEx>(L"cb");
    ASSERT_NE(cb, nullptr);
    SListBoxEx* list = cb->GetListBoxEx();
    ASSERT_NE(list, nullptr);
    // The rows run in order against the same two widgets, so some refused values come after an
    // accepted one and must leave it standing. The exact code is compared because S_OK and S_FALSE
    // both count as success, and a SUCCEEDED check could not tell them apart. DROPDWONOFFSETY and
    // AUTOICON show that letter case matters neither in an attribute's name nor in the image kind.
    struct Case {
        SObject* target;
        const wchar_t* name;
        const wchar_t* value;
        HRESULT want;
    } cases[] = {
        {cb, L"dropDwonWrapContent", L"1", S_OK},
        {cb, L"DROPDWONOFFSETY", L"7", S_OK},
        {cb, L"dropDwonMinWidth", L"abc", E_INVALIDARG},
        {cb, L"x-offset", L"4", S_FALSE},
        {cb, L"spacing", L"2dp", S_FALSE},
        {cb, L"placeholderColorText", L"#FF0000", S_FALSE},
        {cb, L"placeholderColorText", L"", E_FAIL},
        {cb, L"placeholderText", L"choose", S_OK},
        {cb, L"cusToolTip", L"false", S_OK},
        {list, L"imageType", L"Check", S_OK},
        {list, L"imageType", L"AUTOICON", S_OK},
        {list, L"imageType", L"star", E_FAIL},
        {list, L"iconSize", L"16", E_INVALIDARG},
        {list, L"iconSize", L"16,16", S_OK},
        {list, L"iconSize", L"16,16,16", E_INVALIDARG},
        {list, L"itemPadding", L"1,2,3", E_INVALIDARG},
        {list, L"itemPadding", L"1,2,3,4", S_OK},
        {list, L"interval", L"x", E_INVALIDARG},
        {list, L"colorHoverText", L"", E_FAIL},
        {list, L"colorHoverText", L"#00FF00", S_OK},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(std::wstring(c.name) + L"=" + c.value);
        EXPECT_EQ(c.target->SetAttribute(SStringW(c.name), SStringW(c.value)), c.want);
    }
    EXPECT_EQ(list->GetImageType(), SListBoxEx::kAutoIcon);  // "star" left the last good kind
    // The empty colour that came after #FF0000 in the table was refused and must not have cleared
    // it.
    EXPECT_EQ(cb->GetPlaceholderColor(), RGBA(0xFF, 0, 0, 0xFF));
}

TEST(ComboBoxEx, DefaultsComeFromTheProgramsUiDefinition) {
    // The markup sets no wheel, animation, selection or margin attribute, so the values checked
    // here can only be defaults. Other tests build on two of them: a filled combo box starts with
    // item 0 selected, and its list has a margin of 2 on each side.
    WidgetHost host(
        L"<comboboxEx name='cb' pos='10,10,@226,@30'><items><item text='a'/><item "
        L"text='b'/></items></comboboxEx>",
        300, 200);
    auto* cb = host.Get<SComboBoxEx>(L"cb");
    ASSERT_NE(cb, nullptr);
    EXPECT_FALSE(cb->GetCanWheel());
    EXPECT_EQ(cb->GetAnimateTime(), 200);
    EXPECT_EQ(cb->GetCurSel(), 0);  // curSel "0"
    EXPECT_EQ(cb->GetListBoxEx()->GetMargin(), CRect(2, 2, 2, 2));
    EXPECT_NE(cb->GetListBoxEx()->GetItemSkin(), nullptr);
}

TEST(ComboBoxEx, DropDownHeightAndRectangle) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        struct Case {
            int items;
            int height;  // at 100 %, margins included
        } cases[] = {{3, 78 + 4}, {10, 130}, {0, 130}};
        for (auto& c : cases) {
            SCOPED_TRACE(c.items);
            WidgetHost host(ComboXml(c.items).c_str(), 300, 200, scale);
            auto* cb = static_cast<ProbeCombo*>(host.Get<SComboBoxEx>(L"cb"));
            // A 130 in the table stands for the full dropHeight; the other row is added up from
            // its parts. Three items need 3 * 26 + 2 * 2 = 82, which is below 130, so the list
            // shrinks to them; at 150 % that is 3 * 39 + 2 * 3 = 123. Ten items would need 264 and
            // are held at 130. An empty list keeps the full height too, so it does not collapse to
            // its margins.
            int want =
                c.height == 130 ? ScaleInt(130, scale) : 3 * ScaleInt(26, scale) + 2 * ScaleInt(2, scale);
            EXPECT_EQ(cb->GetListBoxHeight(), want);
        }
        // Minimum width 300 on a 226-pixel box, the list's margins on both
        // sides, 5 pixels below (the default y offset).
        WidgetHost host(ComboXml(3, L"dropDwonMinWidth='300'").c_str(), 400, 200, scale);
        auto* cb = static_cast<ProbeCombo*>(host.Get<SComboBoxEx>(L"cb"));
        CRect me = ScreenRect(host.Hwnd(), cb->GetWindowRect());
        CRect rc;
        // True means the rectangle lies below the box, false that it lies above. The 100 is a
        // height in real pixels and is not scaled again, so it is added unchanged at both scales.
        ASSERT_TRUE(cb->CalcPopupRect(100, rc));
        int m = ScaleInt(2, scale);
        EXPECT_EQ(rc, CRect(me.left - m, me.bottom + ScaleInt(5, scale), me.left + ScaleInt(300, scale) + m,
                            me.bottom + ScaleInt(5, scale) + 100));
        // With the minimum taken away by -1, the box's own width of 226 counts and the maximum
        // cuts it to 100. The margins come on top of that limit: 104 pixels at 100 %, 156 at 150
        // %. The x offset moves the left edge without changing the width.
        cb->SetAttribute(SStringW(L"dropDwonMaxWidth"), SStringW(L"100"));
        cb->SetAttribute(SStringW(L"dropDwonMinWidth"), SStringW(L"-1"));
        cb->SetAttribute(SStringW(L"dropDwonOffsetX"), SStringW(L"3"));
        ASSERT_TRUE(cb->CalcPopupRect(100, rc));
        EXPECT_EQ(rc.left, me.left - m + ScaleInt(3, scale));
        EXPECT_EQ(rc.Width(), ScaleInt(100, scale) + 2 * m);
    }
}

TEST(ComboBoxEx, AboveTheBoxAPositiveOffsetMovesUp) {
    // This first host only supplies a window whose monitor can be asked for its work area. The
    // second is placed 50 pixels above the bottom of that area, which leaves too little room below
    // the box for a drop-down 100 pixels high.
    WidgetHost probe(ComboXml(3).c_str(), 300, 60);
    RECT work = WorkArea(probe.Hwnd());
    WidgetHost host(ComboXml(3).c_str(), 300, 60, 100, 100, work.bottom - 50);
    auto* cb = static_cast<ProbeCombo*>(host.Get<SComboBoxEx>(L"cb"));
    CRect me = ScreenRect(host.Hwnd(), cb->GetWindowRect());
    CRect rc;
    ASSERT_FALSE(cb->CalcPopupRect(100, rc));
    // The same default offset of 5 that pushes the drop-down down when it is below the box is
    // taken off here, so the gap stays between the two on either side.
    EXPECT_EQ(rc.bottom, me.top - 5);
    EXPECT_EQ(rc.Height(), 100);
}

TEST(ComboBoxEx, ResetContentFiresOnlyWhenSomethingWasSelected) {
    // The -1 replaces the default selection of item 0; without it the first ResetContent would
    // have a selection to drop and would fire.
    WidgetHost host(ComboXml(3, L"curSel='-1'").c_str(), 300, 200);
    auto* cb = host.Get<SComboBoxEx>(L"cb");
    std::vector<int> fired;
    cb->SubscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
        fired.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
        return false;
    });
    EXPECT_EQ(cb->GetCurSel(), -1);
    cb->ResetContent();
    EXPECT_TRUE(fired.empty());
    cb->InsertItem(0, L"first", 0, 7);
    cb->InsertItem(1, L"second", 0, 8);
    EXPECT_TRUE(cb->SetCurSel(1));
    // The three items of the markup went with the first ResetContent, so only 0 and 1 exist and 2
    // is past the end. The call is refused and fires nothing.
    EXPECT_FALSE(cb->SetCurSel(2));
    cb->ResetContent();
    // Exactly two events: 1 from the accepted SetCurSel, and -1 from the second ResetContent,
    // which took that selection away.
    EXPECT_EQ(fired, (std::vector<int>{1, -1}));
    EXPECT_EQ(cb->GetCount(), 0);
}

TEST(ComboBoxEx, PlaceholderIsDrawnInItsColourWhenNothingIsSelected) {
    WidgetHost host(
        L"<comboboxEx name='cb' pos='10,10,@226,@30' curSel='-1' skin='' colorBkgnd='#FFFFFF' "
        L"placeholderText='请选择 U 盘' placeholderColorText='#FF0000'/>",
        300, 60);
    auto* cb = host.Get<SComboBoxEx>(L"cb");
    // Renders the host afresh on each call and counts the clearly red pixels inside the text
    // rectangle, so the result follows the combo box's present state.
    auto countRed = [&] {
        SRenderTarget* page = host.Host().Render();
        CRect rc;
        cb->GetTextRect(&rc);
        int red = 0;
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.right; ++x) {
                DWORD p = page->PixelAt(x, y) & 0xFFFFFF;
                // The limits admit the full colour and its strong edge pixels only. Pure red
                // FF0000 counts; red half blended into the white background, about FF8080, fails
                // on green and blue; black text fails on red.
                if ((p >> 16) > 0xC0 && ((p >> 8) & 0xFF) < 0x60 && (p & 0xFF) < 0x60)
                    ++red;
            }
        return red;
    };
    EXPECT_GT(countRed(), 20);
    cb->InsertItem(0, L"USB 32 GB", -1, 0);
    cb->SetCurSel(0);
    // With an item selected its text takes the placeholder's place, so no red may be left;
    // emptying the list brings the placeholder back.
    EXPECT_EQ(countRed(), 0);
    cb->ResetContent();
    EXPECT_GT(countRed(), 20);
}

TEST(ComboBoxEx, AChoiceInTheListFiresChangeThenChanging) {
    // The default animation of 200 is set to 0 so that opening and closing need no waiting.
    WidgetHost host(ComboXml(4, L"animateTime='0'").c_str(), 300, 200);
    auto* cb = host.Get<SComboBoxEx>(L"cb");
    std::vector<std::string> log;
    // Both handlers write to one log, so the test checks the order of the two events and not just
    // that each arrived. The number in front of each entry tells them apart.
    cb->SubscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
        log.push_back("19000:" + std::to_string(static_cast<EventCBSelChange*>(e)->nCurSel));
        return false;
    });
    cb->SubscribeEvent(EventCBSelChanging::EventID, [&](EventArgs* e) {
        auto* c = static_cast<EventCBSelChanging*>(e);
        EXPECT_EQ(e->sender, cb);
        log.push_back("10001010:" + std::to_string(c->nOldSel) + ">" + std::to_string(c->nNewSel));
        return false;
    });
    cb->DropDown();
    ASSERT_TRUE(cb->IsDropdown());
    // The drop-down is a window of its own. The mouse messages go to it and not to the host, with
    // points taken from the list's item rectangles. The handle is fetched now, while the drop-down
    // is open.
    HWND dd = cb->GetDropDownWnd()->m_hWnd;
    // The drop-down window carries the program's tooltip manager.
    EXPECT_NE(uikit::GetMgrTooltip(*cb->GetDropDownWnd()), nullptr);
    SListBoxEx* list = cb->GetListBoxEx();
    // The item under the mouse becomes the list's tooltip.
    Mouse(dd, WM_MOUSEMOVE, list->GetItemRect(3).CenterPoint());
    EXPECT_EQ(std::wstring(list->GetToolTipText()), L"item 3");
    Click(dd, list->GetItemRect(2).CenterPoint());
    uikittest::PumpMessages();
    EXPECT_FALSE(cb->IsDropdown());
    EXPECT_EQ(cb->GetCurSel(), 2);
    // The old selection is 0, the default a filled combo box starts with. The event named changing
    // comes second, when the other has already reported the new index.
    EXPECT_EQ(log, (std::vector<std::string>{"19000:2", "10001010:0>2"}));
    // SetCurSel from code fires only the toolkit's event.
    log.clear();
    cb->SetCurSel(1);
    EXPECT_EQ(log, (std::vector<std::string>{"19000:1"}));
}

TEST(ComboBoxEx, AClickBelowTheLastItemClosesAndKeepsTheSelection) {
    WidgetHost host(ComboXml(2, L"animateTime='0' curSel='1' dropHeight='200'").c_str(), 300, 200);
    auto* cb = host.Get<SComboBoxEx>(L"cb");
    // The markup holds dropHeight twice, 130 from ComboXml and 200 from the extra text. Setting it
    // once more makes 200 hold whichever of them was read.
    cb->SetAttribute(SStringW(L"dropHeight"), SStringW(L"200"));
    cb->DropDown();
    ASSERT_TRUE(cb->IsDropdown());
    SDropDownWnd* ddw = cb->GetDropDownWnd();
    HWND dd = ddw->m_hWnd;
    // Make the drop-down taller than its items so there is empty space below them.
    ::SetWindowPos(dd, nullptr, 0, 0, 240, 150, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    ddw->UpdateLayout();
    SListBoxEx* list = cb->GetListBoxEx();
    CPoint below(list->GetItemRect(1).CenterPoint().x, list->GetItemRect(1).bottom + 20);
    // Guards the setup: two items of 26 and the margins fill only 56 of the 150 pixels, so a point
    // 20 below the last item must hit none. If it did hit one, the click would test an ordinary
    // choice.
    ASSERT_EQ(list->HitTest(below), -1);
    Click(dd, below);
    uikittest::PumpMessages();
    EXPECT_FALSE(cb->IsDropdown());
    // The selection was set to 1 and not left at the default 0, so a fall back to the default
    // would show here.
    EXPECT_EQ(cb->GetCurSel(), 1);
}

TEST(ComboBoxEx, MiddleEllipsisKeepsBeginningAndEnd) {
    WidgetHost host(L"<comboboxEx name='cb' pos='10,10,@120,@30' dotted='1' dottedMode='middle'/>", 300, 60);
    auto* cb = static_cast<ProbeCombo*>(host.Get<SComboBoxEx>(L"cb"));
    const std::wstring text = L"Begin-Windows 10 企业版 LTSC 2021 x64-End";
    CRect rc;
    cb->GetTextRect(&rc);
    UINT fmt = 0;
    std::wstring mid = cb->FitText(SStringW(text), rc, fmt);
    // FitText also hands back drawing flags through fmt. Even in middle mode it asks for an
    // ellipsis at the end, so DrawText can still shorten a text that comes out slightly too wide.
    EXPECT_TRUE(fmt & DT_END_ELLIPSIS);
    EXPECT_LT(mid.size(), text.size());
    EXPECT_EQ(mid.substr(0, 3), L"Beg");
    EXPECT_EQ(mid.substr(mid.size() - 3), L"End");
    cb->SetAttribute(SStringW(L"dottedMode"), SStringW(L"right"));
    // The same text and rectangle in the other mode: the beginning stays and the end is given up,
    // which is what separates the two modes.
    std::wstring end = cb->FitText(SStringW(text), rc, fmt);
    EXPECT_EQ(end.substr(0, 3), L"Beg");
    EXPECT_NE(end.substr(end.size() - 3), L"End");
}

TEST(ComboBoxEx, ListDesiredSizeCountsGapsAndMargins) {
    WidgetHost host(
        L"<listboxEx name='lb' pos='0,0,@200,@200' itemHeight='20' interval='3' margin='2,2,2,2' "
        L"padding='1,1,1,1'><items><item text='a'/><item text='bb'/><item text='c'/></items></listboxEx>",
        300, 300);
    auto* lb = host.Get<SListBoxEx>(L"lb");
    ASSERT_NE(lb, nullptr);
    CSize sz = lb->GetDesiredSize(-1, -1);
    // Margins 2 + 2, three items of 20, padding 1 + 1, and the interval of 3 counted only between
    // items, so twice for three: 4 + 60 + 2 + 6 = 72.
    EXPECT_EQ(sz.cy, 4 + 3 * 20 + 2 + 2 * 3);
    // An index past the end yields 0 and does not fail.
    EXPECT_EQ(lb->GetItemImageIndex(99), 0);
}

TEST(ComboBoxEx, OpenComboRendersAtBothScales) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        WidgetHost host(
            L"<window pos='0,0,-0,-0' colorBkgnd='#F4F6FA'><comboboxEx name='cb' "
            L"pos='20,20,@226,@30' animateTime='0' curSel='1' dropHeight='130' padding='8,0,8,0'>"
            L"<liststyle itemHeight='26' text-x='8' colorItemSelBkgnd='#2F7BF5' "
            L"colorHoverText='#2F7BF5'/><items><item text='Windows 11 专业版 64 位'/><item "
            L"text='Windows 10 企业版 LTSC 2021'/><item text='Windows 7 旗舰版'/></items></comboboxEx>"
            L"</window>",
            300, 200, scale);
        auto* cb = host.Get<SComboBoxEx>(L"cb");
        cb->DropDown();
        ASSERT_TRUE(cb->IsDropdown());
        SRenderTarget* page = host.Host().Render();
        SDropDownWnd* dd = cb->GetDropDownWnd();
        // Hovering item 2 while item 1 is selected puts the hover text colour and the selection
        // background into one picture.
        Mouse(dd->m_hWnd, WM_MOUSEMOVE, cb->GetListBoxEx()->GetItemRect(2).CenterPoint());
        SRenderTarget* drop = dd->Render();
        CRect hostRc, ddRc;
        ::GetWindowRect(host.Hwnd(), &hostRc);
        ::GetWindowRect(dd->m_hWnd, &ddRc);
        // The host and the drop-down are rendered separately. Taking the host's screen position
        // off the drop-down's gives the place in the host's picture where it has to be pasted to
        // look as it does on screen.
        ddRc.OffsetRect(-hostRc.left, -hostRc.top);
        page->AlphaBlend(ddRc, drop, CRect(0, 0, ddRc.Width(), ddRc.Height()), 0xFF);
        std::wstring png = uikittest::PngPath(L"combo_open_" + std::to_wstring(scale));
        ASSERT_TRUE(SaveRenderTargetPng(*page, png));
        // Closes the drop-down and lets its messages run while the host still exists; the host is
        // destroyed at the end of this pass.
        cb->CloseUp();
        uikittest::PumpMessages();
    }
}

}  // namespace
