// Simulated mouse and key messages to host windows fire the list controls'
// events with the right fields: combo 19001 then 19000 (and a cleared bShow
// keeps it closed), list 12000/12001 with a cancel honoured, header 18000 to
// 18003, edit selection through EM_EXGETSEL/EM_EXSETSEL.
#include <gtest/gtest.h>
#include <richedit.h>

#include <string>
#include <vector>

#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SEdit.h"
#include "shipped/soui/SHeaderCtrl.h"
#include "shipped/soui/SListBox.h"
#include "shipped/soui/SPanel.h"
#include "tests/shipped/soui/ListHost.h"

using namespace SOUI;
using souitest::Click;
using souitest::ListHost;
using souitest::Mouse;
using souitest::Pump;

namespace {

// Three rows of 20 make a list 60 high, well under the dropHeight of 200, so the tests expect the
// drop-down to be as high as its items. The box itself covers x 10 to 160 and y 10 to 36.
const wchar_t kCombo[] =
    L"<combobase name='cb' pos='10,10,@150,@26' dropHeight='200'><liststyle itemHeight='20'/><items><item "
    L"text='alpha'/><item text='beta'/><item text='gamma'/></items></combobase>";

// Converts the two corners in place on a by-value copy. A RECT holds left, top and right, bottom
// as adjacent pairs, so each pair can be passed as a POINT.
CRect ScreenRect(HWND host, CRect rc) {
    ::ClientToScreen(host, reinterpret_cast<POINT*>(&rc.left));
    ::ClientToScreen(host, reinterpret_cast<POINT*>(&rc.right));
    return rc;
}

// The monitor's area without the taskbar, in screen coordinates. The nearest monitor is taken, so
// a window lying outside all of them still gets one.
RECT WorkArea(HWND h) {
    MONITORINFO mi{};
    // GetMonitorInfoW fails unless cbSize is set; the rectangle would then stay zero from the
    // initialisation.
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST), &mi);
    return mi.rcWork;
}

TEST(ComboInput, ClickOpensBelowThenAnItemSelectsAndCloses) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ListHost host(kCombo, 300, 200, scale);
        auto* cb = host.Get<SComboBase>(L"cb");
        std::vector<std::string> log;
        // Neither an item index nor -1 for no selection, so an event that never came cannot pass
        // for one with a real value.
        int newSel = -2;
        cb->SubscribeEvent(EVT_CB_DROPDOWN, [&](EventArgs*) {
            log.push_back("19001");
            return false;
        });
        cb->SubscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
            log.push_back("19000");
            newSel = static_cast<EventCBSelChange*>(e)->nCurSel;
            return false;
        });
        Click(host.Hwnd(), cb->GetWindowRect().CenterPoint());
        ASSERT_TRUE(cb->IsDropdown());
        // The handle is kept because GetDropDownWnd is null once the list has closed, and the test
        // still has to ask whether the window itself is gone.
        HWND dd = cb->GetDropDownWnd()->m_hWnd;
        EXPECT_TRUE(::IsWindowVisible(dd));
        // Below the combo box, as wide as it, as high as its three items.
        CRect me = ScreenRect(host.Hwnd(), cb->GetWindowRect());
        CRect got;
        ::GetWindowRect(dd, &got);
        // In screen coordinates: the list's top touches the box's bottom. Its height is 3 * 20 =
        // 60 at 100 % and 3 * 30 = 90 at 150 %.
        EXPECT_EQ(got, CRect(me.left, me.bottom, me.right, me.bottom + 3 * ScaleInt(20, scale)));
        // The third item of the list, in the drop-down's own coordinates.
        SListBox* list = cb->GetListBox();
        Click(dd, list->GetItemRect(2).CenterPoint());
        // Lets queued messages run before the checks that the drop-down is closed and its window
        // destroyed.
        Pump();
        EXPECT_FALSE(cb->IsDropdown());
        EXPECT_EQ(cb->GetDropDownWnd(), nullptr);
        EXPECT_FALSE(::IsWindow(dd));
        EXPECT_EQ(cb->GetCurSel(), 2);
        EXPECT_EQ(newSel, 2);
        // The opening is reported before the selection, and each just once.
        EXPECT_EQ(log, (std::vector<std::string>{"19001", "19000"}));
    }
}

TEST(ComboInput, OpensAboveWhenTheMonitorHasNoRoomBelow) {
    souitest::TheApp();
    // A throwaway window, never shown, whose only use is to name the monitor at the screen's
    // origin, where the host is about to be placed.
    HWND probe =
        ::CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    RECT work = WorkArea(probe);
    ::DestroyWindow(probe);
    // The host's top is 50 pixels above the end of the work area and the box ends at 36 inside it.
    // That leaves 14 pixels below for a list that needs 60.
    ListHost host(kCombo, 300, 60, 100, 100, work.bottom - 50);
    auto* cb = host.Get<SComboBase>(L"cb");
    Click(host.Hwnd(), cb->GetWindowRect().CenterPoint());
    ASSERT_TRUE(cb->IsDropdown());
    CRect me = ScreenRect(host.Hwnd(), cb->GetWindowRect());
    CRect got;
    ::GetWindowRect(cb->GetDropDownWnd()->m_hWnd, &got);
    // The list's bottom now touches the box's top; 60 is three rows of 20 at 100 %.
    EXPECT_EQ(got, CRect(me.left, me.top - 60, me.right, me.top));
    // Escape closes it and keeps the selection.
    souitest::Key(cb->GetDropDownWnd()->m_hWnd, VK_ESCAPE);
    Pump();
    EXPECT_FALSE(cb->IsDropdown());
    // Nothing was selected before opening, so keeping the selection means it is still -1.
    EXPECT_EQ(cb->GetCurSel(), -1);
}

TEST(ComboInput, AHandlerClearingShowKeepsTheListClosed) {
    ListHost host(kCombo, 300, 200);
    auto* cb = host.Get<SComboBase>(L"cb");
    int dropdowns = 0;
    cb->SubscribeEvent(EVT_CB_DROPDOWN, [&](EventArgs* e) {
        ++dropdowns;
        // The event object carries the answer back: the combo box looks at bShow after the handler
        // has run and then leaves the list closed.
        static_cast<EventCBDropdown*>(e)->bShow = false;
        return true;
    });
    Click(host.Hwnd(), cb->GetWindowRect().CenterPoint());
    Pump();
    // The event still fires once for the click; a refusal does not make the combo box ask again.
    EXPECT_EQ(dropdowns, 1);
    EXPECT_FALSE(cb->IsDropdown());
    EXPECT_EQ(cb->GetDropDownWnd(), nullptr);
    EXPECT_FALSE(cb->GetListBox()->IsVisible());
}

TEST(ComboInput, WheelAndSetCurSelFireTheSelectionEvent) {
    ListHost host(kCombo, 300, 200);
    auto* cb = host.Get<SComboBase>(L"cb");
    std::vector<int> sels;
    cb->SubscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
        sels.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
        return false;
    });
    EXPECT_TRUE(cb->SetCurSel(1));
    // Selecting the current item succeeds but is not a change.
    EXPECT_TRUE(cb->SetCurSel(1));  // unchanged: no event
    // Valid indexes are 0 to 2. An index past the end is refused, fires nothing and leaves item 1
    // selected, which the wheel step then starts from.
    EXPECT_FALSE(cb->SetCurSel(3));
    // Unlike the button messages, WM_MOUSEWHEEL carries screen coordinates, so the point has to be
    // converted first.
    POINT screen = cb->GetWindowRect().CenterPoint();
    ::ClientToScreen(host.Hwnd(), &screen);
    ::SendMessageW(host.Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    cb->ResetContent();
    // SetCurSel gives 1, one notch down gives 2, and emptying the list reports -1. The repeated
    // and the refused call left no trace.
    EXPECT_EQ(sels, (std::vector<int>{1, 2, -1}));
    EXPECT_EQ(cb->GetCount(), 0);
}

TEST(ListBoxInput, SelectionEventsWithCancelAndClickCommand) {
    ListHost host(
        L"<listbox name='lb' pos='0,0,@150,@100' itemHeight='20'><items><item text='a'/><item "
        L"text='b'/><item text='c'/></items></listbox>",
        200, 120);
    auto* lb = host.Get<SListBox>(L"lb");
    std::vector<std::string> log;
    bool cancel = false;
    lb->SubscribeEvent(EVT_LB_SELCHANGING, [&](EventArgs* e) {
        auto* ev = static_cast<EventLBSelChanging*>(e);
        log.push_back("12000:" + std::to_string(ev->nOldSel) + ">" + std::to_string(ev->nNewSel));
        // The changing event comes before the selection moves, and the list reads bCancel
        // afterwards. The flag is captured by reference, so the test can switch the answer between
        // clicks.
        ev->bCancel = cancel;
        return false;
    });
    lb->SubscribeEvent(EVT_LB_SELCHANGED, [&](EventArgs* e) {
        auto* ev = static_cast<EventLBSelChanged*>(e);
        log.push_back("12001:" + std::to_string(ev->nOldSel) + ">" + std::to_string(ev->nNewSel));
        return false;
    });
    lb->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        log.push_back("10000");
        return true;
    });
    Click(host.Hwnd(), lb->GetItemRect(1).CenterPoint());
    EXPECT_EQ(lb->GetCurSel(), 1);
    cancel = true;
    // A refused change logs 12000 without 12001, yet the click command still comes: it reports the
    // click, not the change.
    Click(host.Hwnd(), lb->GetItemRect(2).CenterPoint());
    EXPECT_EQ(lb->GetCurSel(), 1);
    cancel = false;
    // The key message goes to the host, which passes it to the focused window, so the list needs
    // the focus.
    lb->SetFocus();
    // Down goes from 1 to 2, which shows that the cancelled click left no half-made selection
    // behind.
    souitest::Key(host.Hwnd(), VK_DOWN);
    EXPECT_EQ(lb->GetCurSel(), 2);
    // The last pair has no 10000 after it: a selection made by key is not a click.
    EXPECT_EQ(log, (std::vector<std::string>{"12000:-1>1", "12001:-1>1", "10000", "12000:1>2", "10000",
                                             "12000:1>2", "12001:1>2"}));
}

TEST(ListBoxInput, WheelScrollsAndOwnedIconsGoWithTheirItems) {
    // Two rows of 20 fit in a height of 40, so ten or more items leave plenty to scroll.
    ListHost host(L"<listbox name='lb' pos='0,0,@150,@40' itemHeight='20'/>", 200, 60);
    auto* lb = host.Get<SListBox>(L"lb");
    for (int i = 0; i < 10; ++i)
        lb->AddString(std::to_wstring(i).c_str());
    // A shared system icon, which the caller must not destroy. The list therefore has to hold a
    // copy that it can free with the item.
    HICON icon = ::LoadIconW(nullptr, IDI_APPLICATION);
    int i = lb->InsertIconItem(0, L"icon", icon, 5);
    EXPECT_NE(lb->GetItemIcon(i), nullptr);
    EXPECT_NE(lb->GetItemIcon(i), icon);  // a copy of its own
    // An item with an icon of its own has no image index; -1 stands for none.
    EXPECT_EQ(lb->GetItemImage(i), -1);
    POINT screen = lb->GetWindowRect().CenterPoint();
    ::ClientToScreen(host.Hwnd(), &screen);
    ::SendMessageW(host.Hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    // One notch scrolls by 20 pixels, just one row here, so the first row shown is 20 / 20 = 1.
    EXPECT_EQ(lb->GetScrollPos(TRUE), 20);
    EXPECT_EQ(lb->GetTopIndex(), 1);
    // Item 0 is the one with the icon, so this also takes the path that gives up an icon together
    // with its item. Of 11 items 10 remain.
    EXPECT_TRUE(lb->DeleteString(0));
    EXPECT_EQ(lb->GetCount(), 10);
}

TEST(HeaderInput, ClickResizeAndSwapFireTheirEvents) {
    ListHost host(
        L"<header name='hd' pos='0,0,@300,@24'><items><item width='100'>A</item><item "
        L"width='100'>B</item><item width='100'>C</item></items></header>",
        320, 40);
    auto* hd = host.Get<SHeaderCtrl>(L"hd");
    std::vector<std::string> log;
    // One handler serves all four events and writes "id:value", so a single list shows both their
    // order and their fields. The id is captured by value, as the loop variable is gone when the
    // events fire.
    for (int id : {EVT_HEADER_CLICK, EVT_HEADER_ITEMCHANGING, EVT_HEADER_ITEMCHANGED, EVT_HEADER_ITEMSWAP})
        hd->SubscribeEvent(id, [&, id](EventArgs* e) {
            std::string s = std::to_string(id) + ":";
            if (id == EVT_HEADER_CLICK)
                s += std::to_string(static_cast<EventHeaderClick*>(e)->iItem);
            else if (id == EVT_HEADER_ITEMCHANGING)
                s += std::to_string(static_cast<EventHeaderItemChanging*>(e)->nWidth);
            else if (id == EVT_HEADER_ITEMCHANGED)
                s += std::to_string(static_cast<EventHeaderItemChanged*>(e)->nWidth);
            else
                s += std::to_string(static_cast<EventHeaderItemSwap*>(e)->iOldIndex) + ">" +
                     std::to_string(static_cast<EventHeaderItemSwap*>(e)->iNewIndex);
            log.push_back(s);
            return false;
        });
    HWND h = host.Hwnd();
    // A click on column B.
    Click(h, CPoint(150, 12));
    // Dragging the right edge of A by 20 then 30 pixels.
    Mouse(h, WM_LBUTTONDOWN, CPoint(100, 12), MK_LBUTTON);
    // The press took hold of A's right edge at x = 100, so the width follows the pointer: 100 + 20
    // = 120, then 100 + 30 = 130. Each move fires 18001; the release fires 18002 once with the
    // final width.
    Mouse(h, WM_MOUSEMOVE, CPoint(120, 12), MK_LBUTTON);
    Mouse(h, WM_MOUSEMOVE, CPoint(130, 12), MK_LBUTTON);
    Mouse(h, WM_LBUTTONUP, CPoint(130, 12));
    EXPECT_EQ(hd->GetItemWidth(0), 130);
    // Dragging A past the middle of C moves it behind B... to the place before C.
    Mouse(h, WM_LBUTTONDOWN, CPoint(40, 12), MK_LBUTTON);
    // After the resize A covers 0 to 130, B 130 to 230 and C 230 to 330. The pointer stops at 200,
    // over B and short of C, so A changes places with B only.
    Mouse(h, WM_MOUSEMOVE, CPoint(200, 12), MK_LBUTTON);
    Mouse(h, WM_LBUTTONUP, CPoint(200, 12));
    EXPECT_EQ(hd->GetItemPtr(1)->strText, L"A");
    // GetItemPtr counts by present position, while iOrder keeps the column's original index. That
    // is how a moved column can still be matched to its data.
    EXPECT_EQ(hd->GetItemPtr(1)->iOrder, 0);
    // Neither drag adds an 18000: a press that resized or moved a column does not count as a click
    // on it.
    EXPECT_EQ(log, (std::vector<std::string>{"18000:1", "18001:120", "18001:130", "18002:130", "18003:0>1"}));
}

TEST(HeaderInput, FixedWidthsDoNotResize) {
    ListHost host(
        L"<header name='hd' pos='0,0,@300,@24' fixWidth='1'><items><item width='100'>A</item><item "
        L"width='100'>B</item></items></header>",
        320, 40);
    auto* hd = host.Get<SHeaderCtrl>(L"hd");
    Mouse(host.Hwnd(), WM_LBUTTONDOWN, CPoint(100, 12), MK_LBUTTON);
    Mouse(host.Hwnd(), WM_MOUSEMOVE, CPoint(140, 12), MK_LBUTTON);
    Mouse(host.Hwnd(), WM_LBUTTONUP, CPoint(140, 12));
    // The same drag on a resizable header would have given 140.
    EXPECT_EQ(hd->GetItemWidth(0), 100);
}

TEST(EditInput, TypingSelectionAndTheSelectionMessages) {
    ListHost host(L"<edit name='ed' pos='0,0,@200,@30' cueText='hint'/>", 220, 40);
    auto* ed = host.Get<SEdit>(L"ed");
    HWND h = host.Hwnd();
    // The click gives the field the focus; the characters sent to the host afterwards go to the
    // focused window.
    Click(h, ed->GetWindowRect().CenterPoint());
    EXPECT_TRUE(ed->IsFocused());
    souitest::Chars(h, L"hello world");
    EXPECT_EQ(ed->GetWindowText(), L"hello world");
    CHARRANGE cr{0, 0};
    ed->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    // With nothing selected both ends are the caret's position, here behind the 11 typed
    // characters.
    EXPECT_EQ(cr.cpMin, 11);
    EXPECT_EQ(cr.cpMax, 11);
    // Characters 6 up to but not including 11, which is "world". Typing then replaces the
    // selection instead of inserting at the caret.
    CHARRANGE set{6, 11};
    // Starts as FALSE so that the check below proves the edit set it.
    BOOL handled = FALSE;
    ed->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&set), &handled);
    EXPECT_TRUE(handled);
    souitest::Chars(h, L"there");
    EXPECT_EQ(ed->GetWindowText(), L"hello there");
    // Shift+Left twice selects the last two characters; Backspace removes them.
    souitest::HoldKeys(true, false);
    souitest::Key(h, VK_LEFT);
    souitest::Key(h, VK_LEFT);
    // The keys must be let go again, or later input would still count as made with Shift down.
    souitest::HoldKeys(false, false);
    ed->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    // The caret moved from 11 to 9 while the other end stayed at 11, so "re" is selected.
    EXPECT_EQ(cr.cpMin, 9);
    EXPECT_EQ(cr.cpMax, 11);
    souitest::Chars(h, L"\b");
    EXPECT_EQ(ed->GetWindowText(), L"hello the");
    // Select all, then a mouse drag from the start to the end of "hello".
    set = {0, -1};
    // From 0 to -1 means the whole text, which the next query reports as its real length: "hello
    // the" has 9 characters.
    ed->SSendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&set));
    ed->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    EXPECT_EQ(cr.cpMax - cr.cpMin, 9);
    // The drag's ends are taken from the edit's own character positions, so the test does not
    // depend on the font's widths. The height comes from the middle of the window, as only x
    // matters on a single line.
    CPoint a = ed->PosFromChar(0), b = ed->PosFromChar(5);
    int y = ed->GetWindowRect().CenterPoint().y;
    Mouse(h, WM_LBUTTONDOWN, CPoint(a.x, y), MK_LBUTTON);
    Mouse(h, WM_MOUSEMOVE, CPoint(b.x, y), MK_LBUTTON);
    Mouse(h, WM_LBUTTONUP, CPoint(b.x, y));
    ed->SSendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&cr));
    EXPECT_EQ(cr.cpMin, 0);
    EXPECT_EQ(cr.cpMax, 5);
    // Read-only refuses typing but keeps selecting.
    ed->SetReadOnly(TRUE);
    souitest::Chars(h, L"x");
    // "hello" is still selected here, so a character that got through would have replaced it and
    // been easy to see.
    EXPECT_EQ(ed->GetWindowText(), L"hello the");
}

TEST(EditInput, FocusAndEnablingPassThroughTheMessageHandling) {
    // Sits in front of the edit's message handling, notes the three messages of interest and
    // passes everything on, so the edit behaves as usual while it is watched.
    struct Watched : SEdit {
        std::vector<UINT> seen;
        BOOL ProcessSwndMessage(UINT msg, WPARAM w, LPARAM l, LRESULT& r) override {
            if (msg == WM_SETFOCUS || msg == WM_KILLFOCUS || msg == WM_ENABLE)
                seen.push_back(msg);
            return SEdit::ProcessSwndMessage(msg, w, l, r);
        }
    };
    ListHost host(L"<button name='other' pos='0,40,@50,@20'/>", 220, 80);
    auto* ed = new Watched();
    // Made with new and handed to the window tree; the test does not release it itself.
    host.Host().GetRoot()->InsertChild(ed);
    // Built without XML, so it has no position attributes and is placed by hand.
    ed->Move(CRect(0, 0, 200, 30));
    Click(host.Hwnd(), CPoint(10, 10));
    // The button covers y 40 to 60, so this click takes the focus away from the edit and causes
    // WM_KILLFOCUS.
    Click(host.Hwnd(), CPoint(10, 50));
    ed->EnableWindow(FALSE);
    ed->EnableWindow(FALSE);  // no change, no message
    EXPECT_EQ(ed->seen, (std::vector<UINT>{WM_SETFOCUS, WM_KILLFOCUS, WM_ENABLE}));
}

TEST(EditInput, MultiLineKeysMoveBetweenLines) {
    ListHost host(L"<edit name='ed' pos='0,0,@200,@80' multiLines='1'/>", 220, 100);
    auto* ed = host.Get<SEdit>(L"ed");
    ed->SetFocus();
    // Enter arrives as the character \r and is stored as a single \n. The text is therefore 5
    // characters long and 'c' has index 3.
    souitest::Chars(host.Hwnd(), L"ab\rcd");
    EXPECT_EQ(ed->GetWindowText(), L"ab\ncd");
    // The caret is at index 5, column 2 of the second line. Up keeps the column and lands behind
    // "ab", at index 2, before the line break.
    souitest::Key(host.Hwnd(), VK_UP);
    EXPECT_EQ(ed->GetCaretIndex(), 2);
    souitest::Key(host.Hwnd(), VK_HOME);
    EXPECT_EQ(ed->GetCaretIndex(), 0);
    // Only the heights are compared, so the line height of the font does not matter.
    EXPECT_GT(ed->PosFromChar(3).y, ed->PosFromChar(0).y);
}

TEST(ComboInput, KeysBrowseTheOpenListAndEnterCloses) {
    ListHost host(kCombo, 300, 200);
    auto* cb = host.Get<SComboBase>(L"cb");
    std::vector<int> sels;
    cb->SubscribeEvent(EVT_CB_SELCHANGE, [&](EventArgs* e) {
        sels.push_back(static_cast<EventCBSelChange*>(e)->nCurSel);
        return false;
    });
    cb->DropDown();
    ASSERT_TRUE(cb->IsDropdown());
    // While the list is open the keys go to the drop-down's window, not to the host.
    HWND dd = cb->GetDropDownWnd()->m_hWnd;
    // With nothing selected, the first Down selects item 0 and the second item 1. Both fire the
    // event at once, with the list still open.
    souitest::Key(dd, VK_DOWN);
    souitest::Key(dd, VK_DOWN);
    EXPECT_TRUE(cb->IsDropdown());
    souitest::Key(dd, VK_RETURN);
    Pump();
    EXPECT_FALSE(cb->IsDropdown());
    EXPECT_EQ(cb->GetCurSel(), 1);
    // Enter only closes: the selection was already made, so there is no third event.
    EXPECT_EQ(sels, (std::vector<int>{0, 1}));
}

TEST(ComboInput, APressOutsideClosesThroughTheLoopFilter) {
    ListHost host(kCombo, 300, 200);
    auto* cb = host.Get<SComboBase>(L"cb");
    SMessageLoop* loop = souitest::TheApp()->GetMsgLoop();
    // A press on the combo box itself closes the list and is swallowed (it would open it again).
    cb->DropDown();
    // A hand-made message given straight to the loop's filters. PreTranslateMessage returns TRUE
    // when a filter has swallowed it, and only then must the loop not dispatch it.
    MSG m{host.Hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, 0, 0, {}};
    CPoint on = cb->GetWindowRect().CenterPoint();
    m.lParam = MAKELPARAM(on.x, on.y);
    EXPECT_TRUE(loop->PreTranslateMessage(&m));
    Pump();
    EXPECT_FALSE(cb->IsDropdown());
    // A press elsewhere closes it and goes on to its window.
    cb->DropDown();
    ASSERT_TRUE(cb->IsDropdown());
    // Inside the 300 x 200 host, but outside both the box and the list below it, which ends at x =
    // 160.
    m.lParam = MAKELPARAM(250, 150);
    EXPECT_FALSE(loop->PreTranslateMessage(&m));
    Pump();
    EXPECT_FALSE(cb->IsDropdown());
    // The filter is there only while a list is open. The count is absolute, so this also expects
    // that nothing else has left a filter in the loop.
    EXPECT_EQ(loop->FilterCount(), 0u);
}

TEST(PanelInput, ThumbDragPageClickAndMeasuredView) {
    // Four children of 100 make a view 400 high in a window of 100. The 190 width is the 200 of
    // the window less the 10 of the bar, so no horizontal bar is needed.
    ListHost host(
        L"<scrollview name='sv' pos='0,0,@200,@100' viewSize='-1,-1' sbWidth='10'><vbox "
        L"pos='0,0' width='190'><window name='a' size='-2,100'/><window name='b' size='-2,100'/><window "
        L"name='c' size='-2,100'/><window name='d' size='-2,100'/></vbox></scrollview>",
        220, 120);
    auto* sv = host.Get<SScrollView>(L"sv");
    // The measured view is as tall as its children and as wide as the client.
    EXPECT_EQ(sv->GetViewSize(), CSize(190, 400));
    EXPECT_TRUE(sv->HasScrollBar(TRUE));
    EXPECT_FALSE(sv->HasScrollBar(FALSE));
    CRect thumb = sv->GetScrollThumbRect(TRUE);
    // The thumb takes the same share of the track as the page takes of the view: 100 / 400 of 100
    // pixels is 25.
    EXPECT_EQ(thumb.Height(), 100 * 100 / 400);
    // Dragging the thumb by 15 pixels moves the view by 15 * 300 / 75.
    HWND h = host.Hwnd();
    // The thumb can travel 100 - 25 = 75 pixels while the view scrolls 400 - 100 = 300, so 15
    // pixels of dragging make 60 pixels of scrolling.
    CPoint p = thumb.CenterPoint();
    Mouse(h, WM_LBUTTONDOWN, p, MK_LBUTTON);
    Mouse(h, WM_MOUSEMOVE, CPoint(p.x, p.y + 15), MK_LBUTTON);
    Mouse(h, WM_LBUTTONUP, CPoint(p.x, p.y + 15));
    EXPECT_EQ(sv->GetScrollPos(TRUE), 60);
    EXPECT_EQ(sv->FindChildByName(L"a")->GetWindowRect().top, -60);
    // A press below the thumb pages down; the children under the point follow.
    Click(h, CPoint(195, 95));
    // At position 60 the thumb covers 15 to 40 of the track, so y = 95 is below it. One page is
    // 100, hence 60 + 100.
    EXPECT_EQ(sv->GetScrollPos(TRUE), 160);
    // Point y = 50 at scroll position 160 is 210 in the view, which falls in the third child, 200
    // to 300.
    EXPECT_EQ(host.Host().GetRoot()->SwndFromPoint(CPoint(50, 50)), sv->FindChildByName(L"c"));
    // The wheel scrolls by the speed, never past the end.
    POINT screen{50, 50};
    ::ClientToScreen(h, &screen);
    for (int i = 0; i < 20; ++i)
        ::SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    // The end is 400 - 100 = 300; further notches change nothing.
    EXPECT_EQ(sv->GetScrollPos(TRUE), 300);
}

TEST(EditInput, AutoFitGrowsWithTheTextAndClipboardRoundTrips) {
    ListHost host(
        L"<edit name='ed' pos='0,0' autoFitSize='1' padding='0'/><edit name='two' pos='0,40,@200,@30'/>", 300,
        100);
    auto* ed = host.Get<SEdit>(L"ed");
    ed->SetFocus();
    souitest::Chars(host.Hwnd(), L"ab");
    // Typing alone does not give the new rectangle to the test: the layout has to run before each
    // width is read.
    host.Host().UpdateLayout();
    int narrow = ed->GetWindowRect().Width();
    souitest::Chars(host.Hwnd(), L"cdefgh");
    host.Host().UpdateLayout();
    EXPECT_GT(ed->GetWindowRect().Width(), narrow);
    // Ctrl+A, Ctrl+C here; Ctrl+V in the other field.
    souitest::Chars(host.Hwnd(), L"\x01\x03");
    auto* two = host.Get<SEdit>(L"two");
    two->SetFocus();
    // The control characters are what the keyboard sends for Ctrl with a letter: 1 for A, 3 for C
    // and 0x16 for V.
    souitest::Chars(host.Hwnd(), L"\x16");
    EXPECT_EQ(two->GetWindowText(), L"abcdefgh");
}

TEST(ComboInput, HostClosedWhileTheListIsOpen) {
    SMessageLoop* loop = souitest::TheApp()->GetMsgLoop();
    // Counted before anything opens, so the test compares with this rather than with zero.
    size_t filters = loop->FilterCount();
    {
        ListHost host(kCombo, 300, 200);
        auto* cb = host.Get<SComboBase>(L"cb");
        cb->DropDown();
        ASSERT_TRUE(cb->IsDropdown());
        // An open list adds one filter to the loop. It must go with the list, or the loop would
        // call into a window that no longer exists.
        EXPECT_EQ(loop->FilterCount(), filters + 1);
        // The owner goes first: its popup goes with it and gives the list back.
        ::DestroyWindow(host.Hwnd());
        EXPECT_FALSE(cb->IsDropdown());
        // The list box belongs to the combo box and is only lent to the popup. It has to be
        // detached before the popup is destroyed, or it would go down with it.
        EXPECT_EQ(cb->GetListBox()->GetParent(), nullptr);
        EXPECT_EQ(loop->FilterCount(), filters);
    }
    {
        ListHost host(kCombo, 300, 200);
        // Here nothing closes the list first: the host's destructor takes everything down while
        // the popup is open.
        host.Get<SComboBase>(L"cb")->DropDown();
    }  // the combo box goes while its list is open
    Pump();
    EXPECT_EQ(loop->FilterCount(), filters);
}

TEST(ComboInput, AnimateTimeRevealsTheListFromTheCombo) {
    ListHost host(
        L"<combobase name='cb' pos='10,10,@150,@26' animateTime='150'><liststyle "
        L"itemHeight='20'/><items><item "
        L"text='a'/><item text='b'/><item text='c'/><item text='d'/></items></combobase>",
        300, 200);
    auto* cb = host.Get<SComboBase>(L"cb");
    // The animation's time counts from the drop-down, not from the checks
    // below (which a busy machine may make take a while).
    const DWORD start = ::GetTickCount();
    cb->DropDown();
    ASSERT_TRUE(cb->IsDropdown());
    SDropDownWnd* dd = cb->GetDropDownWnd();
    EXPECT_TRUE(dd->IsAnimating());
    CRect box;
    // The reveal is done with a window region that grows. The function returns ERROR when a window
    // has no region, so any other result means that the reveal is under way.
    ASSERT_NE(::GetWindowRgnBox(dd->m_hWnd, &box), ERROR);
    // Full height is four rows of 20, that is 80; less than that shows the list is not yet fully
    // revealed.
    EXPECT_LT(box.Height(), 80);
    EXPECT_EQ(box.top, 0);  // it opens downward: revealed from the top
    // The time limit makes an animation that never ends fail the check below instead of hanging
    // the test.
    while (dd->IsAnimating() && ::GetTickCount() - start < 3000) {
        Pump();
        ::Sleep(5);
    }
    EXPECT_FALSE(dd->IsAnimating());
    // The lower bound is looser than the 150 ms asked for, because GetTickCount advances in steps
    // of some 10 to 16 ms.
    EXPECT_GE(::GetTickCount() - start, 100u);
    EXPECT_EQ(::GetWindowRgnBox(dd->m_hWnd, &box), ERROR);  // no region left: all of it shows
    CRect rc;
    ::GetWindowRect(dd->m_hWnd, &rc);
    EXPECT_EQ(rc.Height(), 80);
}

}  // namespace
