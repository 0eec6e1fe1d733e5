// The program's popup menu: loading by its own tags and resource type, the
// sub-menu offset and text offset, widgets in the root, code insertion, and
// runs that a test ends from inside the menu's loop (the owner is made the
// foreground window first, or the loop ends at once).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shipped/soui/SEvents.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SMenuEx2.h"
#include "uikit/UiKitMediaWidgets.h"

using namespace SOUI;

namespace {

// The owner window: records WM_COMMAND, WM_INITMENUPOPUP, presses and the
// events of widgets inside the menu.
class Owner : public SHostWnd {
public:
    std::vector<WPARAM> commands;
    // Holds the ids of the events themselves, such as EVT_CMD, not the ids of the widgets that
    // raised them.
    std::vector<int> childEvents;
    int presses = 0;
    BEGIN_MSG_MAP_EX(Owner)
    MESSAGE_HANDLER_EX(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER_EX(WM_LBUTTONDOWN, OnPress)
    MESSAGE_HANDLER_EX(UM_MENU_CHILD_EVENT, OnChildEvent)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM w, LPARAM) { return commands.push_back(w), 0; }
    LRESULT OnPress(UINT, WPARAM, LPARAM) { return ++presses, 0; }
    // The LPARAM carries a pointer to the event; only its id is copied out, so nothing refers to
    // the event once the handler returns.
    LRESULT OnChildEvent(UINT, WPARAM, LPARAM l) {
        return childEvents.push_back(reinterpret_cast<EventArgs*>(l)->GetID()), 0;
    }
};

// Steps run inside the menu's loop, one per tick of a thread timer.
std::vector<std::function<void()>> g_steps;
// Zero means that no step timer is running.
UINT_PTR g_stepTimer = 0;
// A timer without a window has its procedure called when a message loop dispatches WM_TIMER, so
// the steps run while TrackPopupMenu is still blocking the test. The tick after the last step
// finds the list empty and ends the timer.
void CALLBACK StepProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (g_steps.empty()) {
        ::KillTimer(nullptr, id);
        // A late tick of a replaced timer must not clear the id of the one that RunSteps has
        // started since.
        if (g_stepTimer == id)
            g_stepTimer = 0;
        return;
    }
    // The step is taken off the list before it runs, so a step that pumps messages itself cannot
    // be entered twice, and its captures live on in the local even if the list is replaced.
    auto f = std::move(g_steps.front());
    g_steps.erase(g_steps.begin());
    f();
}
// Replaces whatever steps and timer are left from an earlier run. Call it just before the menu is
// tracked: the steps capture the test's locals by reference, so they must have run before those go
// out of scope.
void RunSteps(std::vector<std::function<void()>> steps, UINT every = 30) {
    if (g_stepTimer)
        ::KillTimer(nullptr, g_stepTimer);
    g_steps = std::move(steps);
    g_stepTimer = ::SetTimer(nullptr, 0, every, StepProc);
}
// The messages are posted, not sent, so the menu's own loop fetches them in order: the move first,
// then press and release. The point is in client coordinates of the window.
void PostClick(HWND h, CPoint p) {
    ::PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    ::PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    ::PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}
// The item's rectangle is relative to the menu's window, which is what PostClick needs. The id
// must exist, as the result is not checked for null.
CPoint Centre(SMenuEx& m, int id) {
    return m.GetMenuItem(id)->GetWindowRect().CenterPoint();
}

// The menu is declared after its owner and is therefore destroyed before it.
struct MenuEx2Test : ::testing::Test {
    Owner owner;
    SMenuEx2 menu;
    void SetUp() override {
        RegisterUiKitMediaWidgets(uikittest::TheApp());
        ASSERT_NE(owner.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200), nullptr);
        ::SetForegroundWindow(owner);
        ASSERT_EQ(::GetForegroundWindow(), owner.m_hWnd);
        ASSERT_TRUE(menu.LoadMenu(L"MENU_CAPTION", owner));  // bare name: type SMenuEx2
    }
    void TearDown() override {
        // Steps that never ran may refer to locals of the finished test; they are dropped before
        // pumping could dispatch another tick.
        g_steps.clear();
        uikittest::PumpMessages();
    }
    int Track(UINT flags, int x = 120, int y = 120, int scale = 100) {
        return menu.TrackPopupMenu(flags, x, y, owner, scale);
    }
};

TEST_F(MenuEx2Test, LoadsByItsOwnTagsAndBuildsItsContent) {
    // SetUp has already loaded this menu, so even a valid name is refused.
    EXPECT_FALSE(menu.LoadMenu(L"SMenuEx2:MENU_CAPTION", owner));  // a second load
    SMenuEx2 typed, toolkitTag;
    EXPECT_TRUE(typed.LoadMenu(L"SMenuEx2:MENU_CAPTION"));
    pugi::xml_document doc;
    doc.load_string("<menuRoot><menuItem id=\"1\">x</menuItem></menuRoot>");
    EXPECT_FALSE(toolkitTag.LoadMenu(doc.first_child()));  // the toolkit's tag is not ours
    EXPECT_EQ(menu.GetContextHelpId(), 1u);
    SMenuExRoot2* root = menu.GetMenuRoot2();
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(root->IsClass(L"menuRoot2"));
    // An item with sub-items makes only its sub-menu; other items keep their children.
    ASSERT_NE(menu.GetSubMenu(5), nullptr);
    EXPECT_EQ(menu.GetMenuItem(5)->GetChildrenCount(), 0);
    EXPECT_NE(menu.GetMenuItem(5)->GetWindowText().Find(L"更多工具"), -1);
    EXPECT_NE(menu.GetMenuItem(51), nullptr);
    EXPECT_EQ(menu.GetMenuItem(7)->GetChildrenCount(), 1);
    EXPECT_TRUE(menu.GetMenuItem(4)->IsMenuChecked());
    EXPECT_NE(root->FindChildByName(L"btn_in_menu", 1), nullptr);  // any widget in the root
    EXPECT_TRUE(root->GetChild(2)->IsClass(L"sep2"));
    EXPECT_TRUE(root->GetChild(2)->IsDisabled());
    // The text starts after the icon bar, the text offset and the item's text-x.
    CRect text1, text4;
    menu.GetMenuItem(1)->GetTextRect(&text1);
    menu.GetMenuItem(4)->GetTextRect(&text4);
    // Taking the difference cancels the icon bar and the text offset, which both items share, and
    // leaves only what the items set themselves.
    EXPECT_EQ(text1.left - text4.left, 10);
}

TEST_F(MenuEx2Test, SubMenuOffsetTakesOneOrTwoValues) {
    SMenuExRoot2* root = menu.GetMenuRoot2();
    EXPECT_EQ(root->GetSubMenuOffset2(), CPoint(-8, -8));
    // The rows run in order on one root: each refused value must leave the {3, 4} of the first row
    // in place, and the single value of the last row sets both axes.
    struct Case {
        const wchar_t* value;
        HRESULT hr;
        CPoint after;
    } cases[] = {{L"3,4", S_OK, {3, 4}},
                 {L"1,2,3", E_INVALIDARG, {3, 4}},
                 {L"far", E_INVALIDARG, {3, 4}},
                 {L"", E_INVALIDARG, {3, 4}},
                 {L"-2", S_OK, {-2, -2}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(root->SetAttribute(L"subMenuOffset", c.value), c.hr);
        EXPECT_EQ(root->GetSubMenuOffset2(), c.after);
    }
    EXPECT_EQ(root->SetAttribute(L"iconPos", L"1,2,3"), E_INVALIDARG);
}

TEST_F(MenuEx2Test, ChosenIdIsReturnedOrSent) {
    RunSteps({[&] { PostClick(menu, Centre(menu, 4)); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), 4);
    RunSteps({[&] { PostClick(menu, Centre(menu, 6)); }});
    // Without TPM_RETURNCMD the result only reports success, and the id arrives as WM_COMMAND.
    // Nothing is pumped before the next check, so the message must have been delivered by the time
    // the call returns.
    EXPECT_EQ(Track(0), 1);
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{6}));
    // Escape dismisses: 0, still sent.
    RunSteps({[&] { ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0); }});
    EXPECT_EQ(Track(0), 1);
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{6, 0}));
    // The menu holds no mouse capture while it runs.
    HWND captured = reinterpret_cast<HWND>(1);
    // The capture is read one tick before Escape is posted, while the menu is surely still
    // running.
    RunSteps({[&] { captured = ::GetCapture(); }, [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0); }});
    Track(TPM_RETURNCMD);
    EXPECT_EQ(captured, nullptr);
}

TEST_F(MenuEx2Test, AClickOnAnotherWindowGivesZeroAndReachesIt) {
    RunSteps({[&] { ::PostMessageW(owner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(250, 150)); }});
    EXPECT_EQ(Track(TPM_RETURNCMD, 120, 20), 0);
    uikittest::PumpMessages();
    // Exactly one press: the menu may neither swallow the click that dismissed it nor deliver it
    // twice.
    EXPECT_EQ(owner.presses, 1);
}

TEST_F(MenuEx2Test, LosingTheForegroundGivesMinusOneAndAltDismisses) {
    SHostWnd other;
    ASSERT_NE(other.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 500, 100, 100, 100), nullptr);
    ::SetForegroundWindow(owner);
    RunSteps({[&] { ::SetForegroundWindow(other); }});
    EXPECT_EQ(Track(0), 1);
    // The result -1 is sent as a 16-bit id, so it arrives as 0xFFFF.
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{0xFFFF}));
    ::SetForegroundWindow(owner);
    // The key goes to the owner's window, not the menu's, and the menu's loop still has to act on
    // it.
    RunSteps({[&] { ::PostMessageW(owner, WM_SYSKEYDOWN, VK_MENU, 0); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), 0);
}

TEST_F(MenuEx2Test, HoverOpensTheSubMenuAfterItsTimerWithBothOffsets) {
    SMenuEx* sub = menu.GetSubMenu(5);
    // Starts as true so that the check below fails if the step never ran.
    bool openEarly = true;
    CRect parentRc, subRc;
    std::vector<std::function<void()>> steps;
    steps.push_back([&] {
        POINT p = Centre(menu, 5);
        ::ClientToScreen(menu, &p);
        ::SetCursorPos(p.x, p.y);
        ::PostMessageW(menu, WM_MOUSEMOVE, 0, MAKELPARAM(Centre(menu, 5).x, Centre(menu, 5).y));
    });
    steps.push_back([&] { openEarly = ::IsWindowVisible(*sub); });
    // Twenty empty steps at 30 ms keep the loop running for about 600 ms, long enough for the
    // hover timer to open the sub-menu.
    for (int i = 0; i < 20; ++i)
        steps.push_back([] {});
    steps.push_back([&] {
        ::GetWindowRect(menu, &parentRc);
        ::GetWindowRect(*sub, &subRc);
        PostClick(*sub, Centre(*sub, 52));
    });
    RunSteps(steps);
    EXPECT_EQ(Track(TPM_RETURNCMD), 52);
    EXPECT_FALSE(openEarly);
    // A sub-menu moves by the offset of its own root (loaded from its item,
    // which gives none here).
    EXPECT_EQ(subRc.left, parentRc.right + sub->GetMenuRoot()->GetSubMenuOffset());
}

TEST_F(MenuEx2Test, ASubMenuWithOffsetMovesBothWaysWhenItFits) {
    pugi::xml_document doc;
    doc.load_string(
        "<menuRoot2><menuItem2 id=\"5\" subMenuOffset=\"-8\">more<menuItem2 id=\"51\">a</menuItem2>"
        "</menuItem2></menuRoot2>");
    SMenuEx2 m;
    ASSERT_TRUE(m.LoadMenu(doc.first_child(), owner));
    SMenuEx* sub = m.GetSubMenu(5);
    ASSERT_NE(sub, nullptr);
    CRect parentRc, subRc, item;
    // Down selects item 5 and Right opens its sub-menu; Return then picks 51 with no further Down,
    // so opening by key must already have selected the first item.
    RunSteps({[&] { ::PostMessageW(m, WM_KEYDOWN, VK_DOWN, 0); },
              [&] { ::PostMessageW(m, WM_KEYDOWN, VK_RIGHT, 0); },
              [&] {
                  ::GetWindowRect(m, &parentRc);
                  ::GetWindowRect(*sub, &subRc);
                  item = m.GetMenuItem(5)->GetWindowRect();
                  ::PostMessageW(*sub, WM_KEYDOWN, VK_RETURN, 0);
              }});
    EXPECT_EQ(m.TrackPopupMenu(TPM_RETURNCMD, 120, 120, owner), 51);
    EXPECT_EQ(subRc.left, parentRc.right - 8);
    // The item's top is relative to the parent menu, hence the sum. With the parent at 120 and the
    // item 4 below its top, the sub-menu would start at 120 + 4 - 8 = 116.
    EXPECT_EQ(subRc.top, parentRc.top + item.top - 8);
}

TEST_F(MenuEx2Test, WidgetEventsReachTheOwnerAndCodeInsertsItems) {
    SWindow* btn = menu.GetMenuRoot2()->FindChildByName(L"btn_in_menu", 1);
    RunSteps({[&] { btn->FireCommand(); }, [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0); }});
    // The button's command leaves the menu open; it is the Escape of the next step that ends it
    // with 0.
    EXPECT_EQ(Track(TPM_RETURNCMD), 0);
    EXPECT_NE(std::find(owner.childEvents.begin(), owner.childEvents.end(), EVT_CMD),
              owner.childEvents.end());

    SMenuEx2 m;
    pugi::xml_document doc;
    doc.load_string("<menuRoot2 itemAlign=\"center\"/>");
    ASSERT_TRUE(m.LoadMenu(doc.first_child(), owner));
    EXPECT_TRUE(m.InsertMenu(0, MF_BYPOSITION, 10, 2, L"一"));
    // Without MF_BYPOSITION the first argument is an item's id. The order grows from 10 to 11, 10
    // and, with the separator put at position 0, to separator, 11, 10.
    EXPECT_TRUE(m.InsertMenu(10, 0, 11, 3, L"在前"));  // before item 10
    EXPECT_TRUE(m.InsertMenu(0, MF_BYPOSITION | MF_SEPARATOR, 0, 0, nullptr));
    // No item has the id 99, yet the insertion succeeds. MF_POPUP gives the new item a sub-menu,
    // although nothing has been put into it.
    EXPECT_TRUE(m.InsertMenu(99, MF_POPUP | MF_CHECKED, 12, 1, L"子菜单"));
    SMenuExRoot2* root = m.GetMenuRoot2();
    ASSERT_EQ(root->GetChildrenCount(), 4);
    EXPECT_TRUE(root->GetChild(0)->IsClass(L"sep2"));
    EXPECT_EQ(root->GetChild(1)->GetID(), 11);
    EXPECT_EQ(m.GetMenuItem(11)->GetIconIndex(), 3);
    // DT_RIGHT is in the mask so that centring must be the only alignment set; it comes from the
    // root's itemAlign, as InsertMenu is given none.
    EXPECT_EQ(m.GetMenuItem(11)->GetTextAlign() & (DT_CENTER | DT_RIGHT), static_cast<UINT>(DT_CENTER));
    EXPECT_TRUE(m.GetMenuItem(12)->IsMenuChecked());
    ASSERT_NE(m.GetSubMenu(12), nullptr);
    EXPECT_EQ(root->GetStyleClass(), L"menu_lv_playmode");
}

TEST_F(MenuEx2Test, RendersWithASubMenuAt100And150) {
    // Both scales use the same menu object, so it must open again after a dismissal and take the
    // new scale.
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ::SetForegroundWindow(owner);
        SMenuEx* sub = menu.GetSubMenu(5);
        bool rendered = false;
        std::wstring tag = std::to_wstring(scale);
        RunSteps({[&] { ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0); },
                  [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0); },
                  [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0); },
                  [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 0); },
                  [&] {
                      // Rendering happens inside the loop, while both windows are open. The flag
                      // becomes true only if the sub-menu is visible and both pictures were
                      // written.
                      rendered = ::IsWindowVisible(*sub) &&
                                 souitest::RenderHostToPng(menu, uikittest::PngPath(L"menu2_" + tag)) &&
                                 souitest::RenderHostToPng(*sub, uikittest::PngPath(L"menu2_sub_" + tag));
                      ::PostMessageW(*sub, WM_KEYDOWN, VK_ESCAPE, 0);
                  },
                  [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0); }});
        // The first Escape is for the sub-menu and the second for the menu itself, which then
        // returns 0.
        EXPECT_EQ(Track(TPM_RETURNCMD, 120, 120, scale), 0);
        EXPECT_TRUE(rendered);
    }
}

}  // namespace
