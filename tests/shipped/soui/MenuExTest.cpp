// The extended popup menu: loading, sizes, the code interface, and runs that
// a test ends by posting the click or key from inside the menu's loop (the
// owner is made the foreground window first, or the loop ends at once).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "shipped/soui/SMenuEx.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// The owner window: records WM_COMMAND, WM_INITMENUPOPUP and presses.
class Owner : public SHostWnd {
public:
    // The wParam of each WM_COMMAND in order of arrival: an item id, 0 after a dismissal, or
    // 0xFFFF when the menu was ended from outside.
    std::vector<WPARAM> commands;
    // The lParam of each WM_INITMENUPOPUP: 0 for the main menu, and for a sub-menu the position of
    // its item in the parent.
    std::vector<LPARAM> initPopups;
    int presses = 0;
    // The recorders stand before the chain to SHostWnd, so they see these messages first.
    BEGIN_MSG_MAP_EX(Owner)
    MESSAGE_HANDLER_EX(WM_COMMAND, OnCommand)
    MESSAGE_HANDLER_EX(WM_INITMENUPOPUP, OnInitPopup)
    MESSAGE_HANDLER_EX(WM_LBUTTONDOWN, OnPress)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
    LRESULT OnCommand(UINT, WPARAM w, LPARAM) { return commands.push_back(w), 0; }
    LRESULT OnInitPopup(UINT, WPARAM, LPARAM l) { return initPopups.push_back(l), 0; }
    LRESULT OnPress(UINT, WPARAM, LPARAM) { return ++presses, 0; }
};

// Steps run inside the menu's loop, one per tick of one thread timer (so
// 20 steps take at least 600 ms).
std::vector<std::function<void()>> g_steps;
// 0 while no step timer runs.
UINT_PTR g_stepTimer = 0;
// Runs one step per tick. The tick after the last step finds the list empty and kills the timer,
// so an idle timer lives one tick longer than its steps.
void CALLBACK StepProc(HWND, UINT, UINT_PTR id, DWORD) {
    if (g_steps.empty()) {
        ::KillTimer(nullptr, id);
        // Cleared only for the current timer, so a late tick of a replaced one can't wipe the new
        // id.
        if (g_stepTimer == id)
            g_stepTimer = 0;
        return;
    }
    // The step is moved out and erased before it runs. A step that pumps messages or calls
    // RunSteps then neither starts itself again nor destroys the function it is running in.
    auto f = std::move(g_steps.front());
    g_steps.erase(g_steps.begin());
    f();
}
// Call this before Track, which blocks until the menu closes; the menu's own loop then dispatches
// the timer.
void RunSteps(std::vector<std::function<void()>> steps, UINT every = 30) {
    // A run often ends with its last step, before the empty tick that would kill the timer, so the
    // old timer can still be alive here.
    if (g_stepTimer)
        ::KillTimer(nullptr, g_stepTimer);
    g_steps = std::move(steps);
    // Without a window, SetTimer ignores the id passed in and makes a new one, so the returned
    // value must be kept.
    g_stepTimer = ::SetTimer(nullptr, 0, every, StepProc);
}

void Pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// Posted rather than sent, so that the menu's loop takes the key from the queue as it would real
// input, after the step has returned.
void PostKey(HWND h, UINT vk) {
    ::PostMessageW(h, WM_KEYDOWN, vk, 0);
}
// The point is in client coordinates of h, and the move comes first, as with a real pointer.
void PostClick(HWND h, CPoint p) {
    ::PostMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
    ::PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p.x, p.y));
    ::PostMessageW(h, WM_LBUTTONUP, 0, MAKELPARAM(p.x, p.y));
}
// The result is in client coordinates of the window that holds the item. GetMenuItem searches
// sub-menus too, so for an item of a sub-menu pass that sub-menu, not its parent. The id must
// exist, as the pointer is not tested.
CPoint Centre(SMenuEx& m, int id) {
    return m.GetMenuItem(id)->GetWindowRect().CenterPoint();
}

// The owner is declared before the menu, so the menu is destroyed first, while its owner still
// exists.
struct MenuFixture : ::testing::Test {
    Owner owner;
    SMenuEx menu;
    void SetUp() override {
        souitest::TheApp();
        ASSERT_NE(owner.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 100, 100, 300, 200), nullptr);
        ::SetForegroundWindow(owner);
        ASSERT_EQ(::GetForegroundWindow(), owner.m_hWnd);
        ASSERT_TRUE(menu.LoadMenu(L"SMENUEX:MENU_MAIN", owner));
    }
    // Steps left over hold references to locals of the finished test, so they are dropped before
    // messages are pumped. A timer still running then finds an empty list and kills itself.
    void TearDown() override {
        g_steps.clear();
        Pump();
    }
    // Blocks until the menu closes. With TPM_RETURNCMD the result is the chosen id, 0 after a
    // dismissal or -1 when the loop was broken off. Without it these tests get 1 even after
    // Escape, and the outcome is in owner.commands.
    int Track(UINT flags, int x = 120, int y = 120, int scale = 100) {
        return menu.TrackPopupMenu(flags, x, y, owner, scale);
    }
};

TEST_F(MenuFixture, LoadsItsResourceOnceByTypeOrBareName) {
    // SetUp has loaded this menu already, so the same name that worked there is refused here.
    EXPECT_FALSE(menu.LoadMenu(L"SMENUEX:MENU_MAIN", owner));  // a second load
    SMenuEx bare, typed, missing, wrongTag;
    EXPECT_TRUE(bare.LoadMenu(L"MENU_MAIN"));
    EXPECT_TRUE(typed.LoadMenu(L"XML:MENU_OTHER"));
    EXPECT_FALSE(missing.LoadMenu(L"NO_SUCH_MENU"));
    pugi::xml_document doc;
    doc.load_string("<window/>");
    EXPECT_FALSE(wrongTag.LoadMenu(doc.first_child()));
    EXPECT_EQ(wrongTag.TrackPopupMenu(TPM_RETURNCMD, 0, 0, owner), -1);  // never loaded
    // Structure: a sub-menu under item 5 and no child windows of it; metrics.
    EXPECT_EQ(menu.GetContextHelpId(), 7u);
    ASSERT_NE(menu.GetSubMenu(5), nullptr);
    EXPECT_EQ(menu.GetMenuItem(5)->GetChildrenCount(), 0);
    EXPECT_NE(menu.GetMenuItem(51), nullptr);  // found at any depth
    EXPECT_EQ(menu.GetMenuItem(51)->GetOwnerMenu(), menu.GetSubMenu(5));
    EXPECT_TRUE(menu.GetMenuItem(4)->IsMenuChecked());
    EXPECT_EQ(menu.GetMenuItem(1)->GetHotKey(), L't');
    EXPECT_EQ(menu.GetMenuRoot()->GetChildrenCount(), 7);
    // iconPos takes at most two numbers; a bad count, a word for a number and an unknown skin are
    // each refused.
    EXPECT_EQ(menu.GetMenuRoot()->SetAttribute(L"iconPos", L"1,2,3"), E_INVALIDARG);
    EXPECT_EQ(menu.GetMenuRoot()->SetAttribute(L"subMenuOffset", L"far"), E_INVALIDARG);
    EXPECT_EQ(menu.GetMenuRoot()->SetAttribute(L"itemSkin", L"no_such_skin"), E_INVALIDARG);
    EXPECT_EQ(menu.GetMenuRoot()->SetAttribute(L"iconPos", L"4"), S_OK);
    // One number sets x alone, and y reads -1000.
    EXPECT_EQ(menu.GetMenuRoot()->GetIconPos(), CPoint(4, -1000));
}

TEST_F(MenuFixture, AClickReturnsTheIdWithReturnCmdAndSizesFollowTheScale) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        CRect item, win;
        // The rectangles are taken inside the step because the menu is hidden again when Track
        // returns.
        RunSteps({[&] {
            item = menu.GetMenuItem(666)->GetWindowRect();
            ::GetWindowRect(menu, &win);
            PostClick(menu, Centre(menu, 4));
        }});
        EXPECT_EQ(Track(TPM_RETURNCMD, 120, 120, scale), 4);
        // Heights and the minimum width grow with the scale, 28 * 1.5 = 42 and 120 * 1.5 = 180,
        // while the point passed to Track is in screen pixels and stays as it is.
        EXPECT_EQ(item.Height(), scale == 100 ? 28 : 42);
        EXPECT_GE(win.Width(), scale == 100 ? 120 : 180);  // minWidth
        EXPECT_EQ(win.TopLeft(), CPoint(120, 120));
        EXPECT_FALSE(::IsWindowVisible(menu));
        EXPECT_TRUE(owner.commands.empty());
    }
}

TEST_F(MenuFixture, WithoutReturnCmdTheOwnerGetsWmCommand) {
    RunSteps({[&] { PostClick(menu, Centre(menu, 6)); }});
    EXPECT_EQ(Track(0), 1);
    // Escape also sends a WM_COMMAND, with id 0, which is the second entry expected below.
    RunSteps({[&] { PostKey(menu, VK_ESCAPE); }});
    EXPECT_EQ(Track(0), 1);
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{6, 0}));
    EXPECT_EQ(owner.initPopups, (std::vector<LPARAM>{0}));  // once per menu
}

TEST_F(MenuFixture, KeysNavigateSkipDisabledAndChoose) {
    struct Case {
        std::vector<UINT> keys;
        int result;
    };
    // The second Down lands on item 1, the third on 5 and the fourth on 4. Upwards, the first Up
    // wraps to 6, the last item, and the second passes over 3 to reach 4.
    const Case cases[] = {
        {{VK_DOWN, VK_DOWN, VK_RETURN}, 1},
        {{VK_DOWN, VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN}, 4},  // the separator is skipped
        {{VK_UP, VK_UP, VK_RETURN}, 4},                        // wraps, skips the disabled 3
        {{'T'}, 1},                                            // the hot key
        {{VK_ESCAPE}, 0},
        {{VK_LEFT}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result);
        std::vector<std::function<void()>> steps;
        // The key is captured by value, since the steps run after this loop has ended.
        for (UINT k : c.keys)
            steps.push_back([this, k] { PostKey(owner, k); });  // keys reach the menu, not the owner
        RunSteps(steps);
        EXPECT_EQ(Track(TPM_RETURNCMD), c.result);
    }
}

TEST_F(MenuFixture, SubMenusOpenByKeyAndByHoverWithTheirOffset) {
    SMenuEx* sub = menu.GetSubMenu(5);
    CRect parentRc, subRc;
    // Three Downs reach item 5 and Right opens its sub-menu with 51 current. The next Down moves
    // to 52, which Return chooses.
    RunSteps({[&] { PostKey(menu, VK_DOWN); }, [&] { PostKey(menu, VK_DOWN); },
              [&] { PostKey(menu, VK_DOWN); }, [&] { PostKey(menu, VK_RIGHT); },
              [&] {
                  ::GetWindowRect(menu, &parentRc);
                  ::GetWindowRect(*sub, &subRc);
                  EXPECT_EQ(sub->GetCurrentItem(), menu.GetMenuItem(51));
                  EXPECT_TRUE(menu.GetMenuItem(5)->GetState() & WndState_Check);
                  PostKey(menu, VK_DOWN);  // keys go to the sub-menu, the last shown
              },
              [&] { PostKey(menu, VK_RETURN); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), 52);
    // The sub-menu overlaps its parent by 8 pixels.
    EXPECT_EQ(subRc.left, parentRc.right - 8);
    // The item's rectangle counts from the menu window's corner, so the window's screen top is
    // added to it.
    EXPECT_EQ(subRc.top, parentRc.top + menu.GetMenuItem(5)->GetWindowRect().top);
    EXPECT_EQ(owner.initPopups, (std::vector<LPARAM>{0, 3}));  // the sub-menu: its item's position
    // Hovering item 5 opens its sub-menu after 500 ms; a click there chooses.
    bool openEarly = true;
    // The second step looks one tick, about 30 ms, after the move, when the sub-menu must still be
    // closed. The 20 empty steps then let at least 600 ms pass before the click, more than the
    // hover delay.
    RunSteps({[&] {
                  // The pointer really is there, or the host hears that it left at once.
                  POINT p = Centre(menu, 5);
                  ::ClientToScreen(menu, &p);
                  ::SetCursorPos(p.x, p.y);
                  ::PostMessageW(menu, WM_MOUSEMOVE, 0, MAKELPARAM(Centre(menu, 5).x, Centre(menu, 5).y));
              },
              [&] { openEarly = ::IsWindowVisible(*sub); },
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [] {},
              [&] { PostClick(*sub, Centre(*sub, 51)); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), 51);
    // The flag started as true, so this also fails if the step that reads it never ran.
    EXPECT_FALSE(openEarly);
}

TEST_F(MenuFixture, AltDismissesAndAQuitMessageEndsWithMinusOneAndComesBack) {
    RunSteps({[&] { ::PostMessageW(owner, WM_SYSKEYDOWN, VK_MENU, 0); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), 0);
    RunSteps({[] { ::PostQuitMessage(5); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), -1);
    MSG m;
    // The menu's loop takes WM_QUIT as its own end but puts it back with its exit code, so that an
    // outer loop ends too. It is removed here, or it would stay in the thread's queue for whatever
    // runs next.
    ASSERT_TRUE(::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 5u);
}

TEST_F(MenuFixture, APressOnAnotherWindowDismissesAndReachesIt) {
    RunSteps({[&] { ::PostMessageW(owner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(250, 150)); }});
    // The menu opens at y 20, above the owner's top at 100. The press at client 250,150 is screen
    // 350,250.
    EXPECT_EQ(Track(0, 120, 20), 1);
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{0}));
    // Delivers whatever is still queued; a count of 1 then means that the press arrived, and only
    // once.
    Pump();
    EXPECT_EQ(owner.presses, 1);
}

TEST_F(MenuFixture, AnotherForegroundWindowEndsTheMenuWithMinusOne) {
    SHostWnd other;
    // A new visible window can take the foreground, so the owner is put back in front before the
    // menu starts. The step then switches windows while the loop runs.
    ASSERT_NE(other.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 500, 100, 100, 100), nullptr);
    ::SetForegroundWindow(owner);
    RunSteps({[&] { ::SetForegroundWindow(other); }});
    EXPECT_EQ(Track(0), 1);
    // The -1 of a broken-off run arrives as a 16-bit id, 0xFFFF.
    EXPECT_EQ(owner.commands, (std::vector<WPARAM>{0xFFFF}));
}

TEST_F(MenuFixture, MenusArePlacedAgainstTheMonitor) {
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &mi);
    CRect mon(mi.rcMonitor);
    struct Case {
        UINT flags;
        CPoint at;
        const char* expect;  // where the menu's corner goes
    };
    // The first point is 10 pixels from the monitor's far corner, where the menu fits neither to
    // the right nor below, so it must flip on both axes.
    const Case cases[] = {
        {0, CPoint(mon.right - 10, mon.bottom - 10), "flipped left and up"},
        {TPM_RIGHTALIGN | TPM_BOTTOMALIGN, CPoint(300, 400), "right-bottom corner at the point"},
        {TPM_CENTERALIGN, CPoint(300, 100), "centred"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expect);
        CRect rc;
        RunSteps({[&] {
            ::GetWindowRect(menu, &rc);
            PostKey(menu, VK_ESCAPE);
        }});
        Track(TPM_RETURNCMD | c.flags, c.at.x, c.at.y);
        // The size depends on the text and font, so the expected corners are worked out from the
        // measured window.
        int w = rc.Width(), h = rc.Height();
        if (c.flags == 0)
            EXPECT_EQ(rc.TopLeft(), CPoint(c.at.x - w, c.at.y - h));
        else if (c.flags & TPM_RIGHTALIGN)
            EXPECT_EQ(rc.BottomRight(), c.at);
        else
            EXPECT_EQ(rc.left, c.at.x - w / 2);
        EXPECT_TRUE(CRect(mon).PtInRect(rc.TopLeft()));
    }
}

TEST_F(MenuFixture, TheCodeInterfaceInsertsDeletesAndChecks) {
    // By position 0: before the first item; by id: before item 6.
    EXPECT_TRUE(menu.InsertMenu(0, MF_BYPOSITION, 100, L"first"));
    EXPECT_TRUE(menu.InsertMenu(6, MF_BYCOMMAND | MF_CHECKED, 101, L"before six"));
    EXPECT_TRUE(menu.InsertMenu(999, MF_BYCOMMAND | MF_SEPARATOR, 0, nullptr));  // none found: at the end
    EXPECT_TRUE(menu.InsertMenu(999, MF_BYCOMMAND | MF_POPUP, 102, L"popup"));
    SMenuExRoot* root = menu.GetMenuRoot();
    EXPECT_EQ(root->GetChild(0)->GetID(), 100);
    // The menu began with seven items, 6 being the last. Item 100 pushes 6 to position 7, 101
    // takes that place and 6 moves to 8, so the separator added at the end is child 9.
    EXPECT_EQ(root->GetChild(7)->GetID(), 101);
    EXPECT_TRUE(menu.GetMenuItem(101)->IsMenuChecked());
    EXPECT_TRUE(root->GetChild(9)->IsClass(L"sep"));
    ASSERT_NE(menu.GetSubMenu(102), nullptr);
    // A popup made by code takes over its parent's item height.
    EXPECT_EQ(menu.GetSubMenu(102)->GetMenuRoot()->GetItemHeight(), root->GetItemHeight());
    EXPECT_TRUE(menu.DeleteMenu(100, MF_BYCOMMAND));
    // The id is gone after the first call, so a repeated delete reports failure.
    EXPECT_FALSE(menu.DeleteMenu(100, MF_BYCOMMAND));
    EXPECT_EQ(menu.GetMenuItem(100), nullptr);
    EXPECT_TRUE(menu.CheckMenuItem(666, MF_CHECKED));
    EXPECT_TRUE(menu.GetMenuItem(666)->IsMenuChecked());
    EXPECT_TRUE(menu.CheckMenuItem(666, MF_UNCHECKED));
    EXPECT_FALSE(menu.GetMenuItem(666)->IsMenuChecked());
    EXPECT_FALSE(menu.CheckMenuItem(12345, MF_CHECKED));
    // Radio group 666..1 in reverse order, 1 checked; a checked item outside fails.
    EXPECT_TRUE(menu.CheckMenuRadioItem(1, 666, 1, MF_BYCOMMAND));
    // Item 666 becomes a radio item as part of the range, though the check goes to item 1.
    EXPECT_TRUE(menu.GetMenuItem(666)->IsRadio());
    EXPECT_FALSE(menu.GetMenuItem(666)->IsMenuChecked());
    EXPECT_TRUE(menu.GetMenuItem(1)->IsMenuChecked());
    EXPECT_FALSE(menu.CheckMenuRadioItem(666, 1, 6, MF_BYCOMMAND));
    EXPECT_FALSE(menu.CheckMenuRadioItem(666, 51, 666, MF_BYCOMMAND));  // 51 is in a sub-menu
    menu.SetContextHelpId(9);
    EXPECT_EQ(menu.GetContextHelpId(), 9u);
    // An item added by code is chosen like the others.
    RunSteps({[&] { PostClick(menu, Centre(menu, 101)); }});
    EXPECT_EQ(Track(TPM_RETURNCMD), 101);
}

}  // namespace
