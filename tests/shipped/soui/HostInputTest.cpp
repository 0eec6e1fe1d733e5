// The host's message handling: hover and leave, capture and clicks, window
// timers, cursors, tooltips from the factory as filters of the right loop,
// root attributes, fade-in and the final message; resources and fonts.
#include <gtest/gtest.h>

#include <algorithm>

#include "shipped/soui/SHostWnd.h"
#include "tests/shipped/soui/SouiTestApp.h"

using namespace SOUI;

namespace {

// Delivers every message already queued for this thread.
void Pump() {
    // A null window handle takes messages for any window of this thread, and PM_REMOVE lets the
    // loop end once the queue is empty. PeekMessageW does not wait for more, so a caller can poll
    // a condition against a deadline between two calls.
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

// SendMessageW returns after the host has handled the message, so the tests can check state and
// logs on the next line without pumping. The point goes into lParam as client coordinates, which
// suits the move and button messages used here but not WM_MOUSEWHEEL.
void Mouse(HWND h, UINT msg, CPoint p, WPARAM flags = 0) {
    ::SendMessageW(h, msg, flags, MAKELPARAM(p.x, p.y));
}

TEST(HostInput, HoverLeaveCaptureAndClick) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    SWindow* ok = host.FindChildByName(L"btn_ok");
    // Collects the events in the order they arrive; the whole first half of the test is checked by
    // one comparison of this list further down.
    std::vector<std::string> log;
    ok->SubscribeEvent(EVT_MOUSE_HOVER, [&](EventArgs*) {
        log.push_back("hover");
        return false;
    });
    ok->SubscribeEvent(EVT_MOUSE_LEAVE, [&](EventArgs*) {
        log.push_back("leave");
        return false;
    });
    ok->SubscribeEvent(EVT_CMD, [&](EventArgs*) {
        log.push_back("click");
        return true;
    });
    // GetWindowRect of an inner window is in the host's client coordinates, so its centre can be
    // sent as it is. The point (2, 2) has to lie outside btn_ok for the leave and release steps to
    // mean anything.
    CPoint in = ok->GetWindowRect().CenterPoint(), out(2, 2);
    Mouse(host, WM_MOUSEMOVE, in);
    EXPECT_TRUE(ok->GetState() & WndState_Hover);
    // Pressed inside, released outside: no command, capture let go.
    Mouse(host, WM_LBUTTONDOWN, in, MK_LBUTTON);
    // The capture is held as the id of an inner window, not as an HWND, and 0 stands for no
    // capture.
    EXPECT_EQ(host.GetCapture(), ok->GetSwnd());
    EXPECT_TRUE(ok->IsFocused());
    // The button still holds the capture here, yet leaving its rectangle must log "leave" at once;
    // the release that follows then adds no "click".
    Mouse(host, WM_MOUSEMOVE, out, MK_LBUTTON);
    Mouse(host, WM_LBUTTONUP, out);
    EXPECT_EQ(host.GetCapture(), 0u);
    EXPECT_FALSE(ok->GetState() & WndState_PushDown);
    // Pressed and released inside: one command.
    Mouse(host, WM_MOUSEMOVE, in);
    Mouse(host, WM_LBUTTONDOWN, in, MK_LBUTTON);
    Mouse(host, WM_LBUTTONUP, in);
    // The mouse leaves the whole host this time, with no move to another point first. The button
    // was still hovered after the click, so this gives the second "leave".
    Mouse(host, WM_MOUSELEAVE, out);
    // The first hover and leave come from the press that was released outside, the other three
    // from the full click and the mouse leaving the host.
    EXPECT_EQ(log, (std::vector<std::string>{"hover", "leave", "hover", "click", "leave"}));
    // A disabled window gets no click.
    ok->EnableWindow(FALSE);
    // Cleared after the window is disabled, so only events caused by the next press and release
    // could show up in the log.
    log.clear();
    Mouse(host, WM_LBUTTONDOWN, in, MK_LBUTTON);
    Mouse(host, WM_LBUTTONUP, in);
    EXPECT_TRUE(log.empty());
    // Text is transparent to the mouse: the click goes to the window under it.
    SWindow* title = host.FindChildByName(L"txt_title");
    EXPECT_NE(host.GetRoot()->SwndFromPoint(title->GetWindowRect().CenterPoint()), title);
}

// Scrolling with the wheel moves the windows under a mouse that stays put:
// the one that moved away is left, the one now under the mouse is hovered.
TEST(HostInput, WheelScrollingMovesTheHoverToTheWindowNowUnderTheMouse) {
    souitest::TheApp();
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    // The view shows 100 of its 400 pixels of height. At first w_top covers y 0 to 50 and w_next
    // continues from 50 to 350, so scrolling down brings w_next under a point that was in w_top.
    SWindow* view = host.GetRoot()->CreateChildren(
        L"<scrollview pos=\"0,0,@200,@100\" viewSize=\"200,400\" scrollSpeed=\"40\">"
        L"<window name=\"w_top\" pos=\"0,0,@200,@50\"/><window name=\"w_next\" pos=\"0,50,@200,@350\"/>"
        L"</scrollview>");
    ASSERT_NE(view, nullptr);
    // The new windows need their rectangles before a mouse message can find them.
    host.UpdateLayout();
    SWindow* top = host.FindChildByName(L"w_top");
    SWindow* next = host.FindChildByName(L"w_next");
    ASSERT_TRUE(top && next);
    std::vector<std::string> log;
    // Only these two events are logged. The hover that w_top gets from the first move is not
    // subscribed, so it is missing from the expected list.
    top->SubscribeEvent(EVT_MOUSE_LEAVE, [&](EventArgs*) {
        log.push_back("top leave");
        return false;
    });
    next->SubscribeEvent(EVT_MOUSE_HOVER, [&](EventArgs*) {
        log.push_back("next hover");
        return false;
    });
    // With y = 30 the point starts in w_top. After a scroll by s pixels w_next spans 50 - s to 350
    // - s, so any s from 20 to 300 puts it under the mouse.
    const CPoint at(100, 30);
    Mouse(host, WM_MOUSEMOVE, at);
    ASSERT_EQ(host.GetHover(), top->GetSwnd());
    // WM_MOUSEWHEEL carries screen coordinates, unlike WM_MOUSEMOVE, so the point is converted
    // first. The negative delta means one notch towards the user, which scrolls down.
    CPoint screen = at;
    ::ClientToScreen(host, &screen);
    ::SendMessageW(host, WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    // Stops the test if nothing scrolled, since the hover would then rightly stay on w_top and the
    // checks below would mislead.
    ASSERT_TRUE(next->GetWindowRect().PtInRect(at)) << "the view did not scroll";
    EXPECT_EQ(host.GetHover(), next->GetSwnd());
    EXPECT_EQ(log, (std::vector<std::string>{"top leave", "next hover"}));
}

TEST(HostInput, WindowTimersReachTheirWindow) {
    souitest::TheApp();
    // Sets two timers on one inner window and lets the application's own loop deliver them; the
    // window itself ends the loop when both have come.
    struct Ticker : SWindow {
        std::vector<int> ids;
        void OnTimer(char id) override {
            ids.push_back(id);
            // Window timers repeat until killed. Without this the 1 ms timer could fire twice
            // before the other one, and the list would be 3, 3 instead of 3, 7.
            KillTimer(id);
            // The quit message makes Run return. It is posted only after the second tick, so Run
            // does not return by this path if one timer never arrives.
            if (ids.size() == 2)
                ::PostQuitMessage(0);
        }
    };
    SHostWnd host(L"LAYOUT:DLG_SAMPLE");
    ASSERT_NE(host.Create(nullptr), nullptr);
    auto* t = new Ticker();
    host.GetRoot()->InsertChild(t);
    ASSERT_TRUE(t->SetTimer(3, 1));
    ASSERT_TRUE(t->SetTimer(7, 5));
    App()->GetMsgLoop()->Run();
    // The order in which the two timers fire is not part of the check, only that each id arrives
    // once.
    std::sort(t->ids.begin(), t->ids.end());
    EXPECT_EQ(t->ids, (std::vector<int>{3, 7}));
}

// Tooltips made by the application's factory become filters of the loop that runs the host.
struct FakeTip : IToolTip {
    int seen = 0;
    SStringW text;
    // The comma expression counts the message and then yields FALSE, which tells the loop that the
    // message was not consumed and must still be dispatched.
    BOOL PreTranslateMessage(MSG*) override { return ++seen, FALSE; }
    TIPID id;
    void UpdateTip(const TIPID& i, CRect, const wchar_t* t, int) override {
        id = i;
        text = t;
    }
    void ClearTip() override { text.clear(); }
    void RelayEvent(const MSG*) override {}
};
// Counts creations and deletions so the test can see that they balance. The tip is made with new
// here and deleted here, so the host has to hand it back to the same factory.
struct FakeTipFactory : TObjRefImpl<IToolTipFactory> {
    int made = 0, destroyed = 0;
    IToolTip* CreateToolTip(HWND) override { return ++made, new FakeTip(); }
    void DestroyToolTip(IToolTip* t) override {
        ++destroyed;
        delete t;
    }
};

TEST(HostInput, ToolTipsComeFromTheFactoryAndFilterTheModalLoop) {
    souitest::TheApp();
    SAutoRefPtr<FakeTipFactory> fp;
    fp.Attach(new FakeTipFactory());
    FakeTipFactory& f = *fp;
    App()->SetToolTipFactory(fp);
    // Taken before the dialog exists. The dialog's tip must join the modal loop and leave this
    // count as it was.
    size_t mainFilters = App()->GetMsgLoop()->FilterCount();
    // The dialog runs itself: OnInit posts a private message, and OnQuit, reached through the
    // modal loop, moves the mouse, copies the results into members and ends the dialog.
    struct Dlg : SHostDialog {
        Dlg() : SHostDialog(L"LAYOUT:DLG_SAMPLE") {}
        int filtered = 0;
        size_t loopFilters = 0;
        BEGIN_MSG_MAP_EX(Dlg)
        MSG_WM_INITDIALOG(OnInit)
        MESSAGE_HANDLER_EX(WM_APP + 1, OnQuit)
        CHAIN_MSG_MAP(SHostDialog)
        END_MSG_MAP()
        BOOL OnInit(HWND, LPARAM) {
            loopFilters = GetMsgLoop()->FilterCount();
            FindChildByName(L"btn_ok")->SetToolTipText(L"tip");
            ::PostMessageW(m_hWnd, WM_APP + 1, 0, 0);
            // Lets the message map go on to the chained SHostDialog, which has its own work to do
            // for WM_INITDIALOG. If the message counted as handled, the map would stop here.
            SetMsgHandled(FALSE);
            return TRUE;
        }
        LRESULT OnQuit(UINT, WPARAM, LPARAM) {
            CPoint c = FindChildByName(L"btn_ok")->GetWindowRect().CenterPoint();
            ::SendMessageW(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
            // The mouse move above was sent, so the tip has already been updated. Its data is
            // copied now because the factory has deleted the tip by the time DoModal has returned
            // and the test does its checks.
            filtered = static_cast<FakeTip*>(GetToolTip())->seen;
            tipText = static_cast<FakeTip*>(GetToolTip())->text;
            // The high part of the tip's id names the inner window that owns the tip.
            tipOwner = static_cast<FakeTip*>(GetToolTip())->id.dwHi == FindChildByName(L"btn_ok")->GetSwnd();
            EndDialog(IDOK);
            return 0;
        }
        SStringW tipText;
        bool tipOwner = false;
    } dlg;
    EXPECT_EQ(dlg.DoModal(nullptr), IDOK);
    // The application object is shared by the tests, so the factory is taken out again. The
    // reference in fp keeps f usable for the counts below.
    App()->SetToolTipFactory(nullptr);
    EXPECT_EQ(f.made, 1);
    EXPECT_EQ(f.destroyed, 1);
    EXPECT_EQ(dlg.loopFilters, 1u);
    EXPECT_GE(dlg.filtered, 1);  // the posted message went through the modal loop's filter
    EXPECT_EQ(dlg.tipText, L"tip");
    EXPECT_TRUE(dlg.tipOwner);
    EXPECT_EQ(App()->GetMsgLoop()->FilterCount(), mainFilters);
}

TEST(HostWindow, RootAttributesFadeInAndFinalMessage) {
    souitest::TheApp();
    struct Plain : SHostWnd {
        Plain() : SHostWnd(L"LAYOUT:TEST_PLAIN") {}
        // Must be set before the window is destroyed, since OnFinalMessage writes through it
        // without a check. The flag it points to is declared outside the block and outlives the
        // host.
        bool* finalSeen = nullptr;
        void OnFinalMessage(HWND) override { *finalSeen = true; }
    };
    bool finalSeen = false;
    {
        Plain host;
        host.finalSeen = &finalSeen;
        ASSERT_NE(host.Create(nullptr), nullptr);
        wchar_t title[64] = {};
        ::GetWindowTextW(host.m_hWnd, title, 64);
        EXPECT_STREQ(title, L"示例对话框");
        EXPECT_TRUE(host.IsResizable());
        MINMAXINFO mmi{};
        ::SendMessageW(host.m_hWnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&mmi));
        EXPECT_EQ(mmi.ptMinTrackSize.x, 150);
        EXPECT_EQ(mmi.ptMinTrackSize.y, 80);
        // hbox: fixed, the rest, fixed with margins, centred across.
        EXPECT_EQ(host.FindChildByName(L"h1")->GetWindowRect(), CRect(0, 60, 20, 70));
        EXPECT_EQ(host.FindChildByName(L"h2")->GetWindowRect(), CRect(24, 50, 162, 80));
        EXPECT_EQ(host.FindChildByName(L"h3")->GetWindowRect(), CRect(168, 55, 198, 75));
        // A new size lays the tree out again.
        ::SetWindowPos(host.m_hWnd, nullptr, 0, 0, 300, 100, SWP_NOMOVE | SWP_NOZORDER);
        // h2 takes the width left over by the fixed windows, so the extra 100 pixels move its
        // right edge from 162 to 262.
        EXPECT_EQ(host.FindChildByName(L"h2")->GetWindowRect().right, 262);
        host.ShowWindow(SW_SHOW);
        EXPECT_TRUE(host.IsFadingIn());
        EXPECT_TRUE(host.GetExStyle() & WS_EX_LAYERED);
        // The limit of five seconds turns a fade that never ends into a failed check instead of a
        // hanging test. The unsigned subtraction also holds when the tick count wraps.
        DWORD start = ::GetTickCount();
        while (host.IsFadingIn() && ::GetTickCount() - start < 5000) {
            Pump();
            ::Sleep(5);
        }
        EXPECT_FALSE(host.IsFadingIn());
        EXPECT_FALSE(host.GetExStyle() & WS_EX_LAYERED);  // opaque hosts leave layered mode
        // Destroyed by hand while the Plain object is still whole; once its destructor had
        // finished, the virtual call could no longer reach the override above.
        host.DestroyWindow();
        EXPECT_TRUE(finalSeen);
    }
}

TEST(HostWindow, TranslucentHostsKeepTheirAlpha) {
    SApplication* app = souitest::TheApp();
    static const char layout[] =
        "<SOUI size=\"40,20\" translucent=\"1\" alpha=\"200\"><root>"
        "<window pos=\"0,0,@10,@10\" colorBkgnd=\"#FF000080\"/></root></SOUI>";
    SAutoRefPtr<SResProviderMem> mem;
    mem.Attach(new SResProviderMem());
    // The type and name must match the "LAYOUT:MEM_TRANSLUCENT" used by the host below. The size
    // leaves out the terminating null of the literal.
    mem->Add(L"LAYOUT", L"MEM_TRANSLUCENT", layout, sizeof(layout) - 1);
    app->AddResProvider(mem, nullptr);
    {
        // The inner block ends the host's life before its resource provider is removed.
        SHostWnd host(L"LAYOUT:MEM_TRANSLUCENT");
        ASSERT_NE(host.Create(nullptr), nullptr);
        EXPECT_TRUE(host.IsTranslucent());
        EXPECT_EQ(host.GetAlpha(), 200);
        EXPECT_TRUE(host.GetExStyle() & WS_EX_LAYERED);
        // The pixels are read from the render target, with the window never shown. The top byte is
        // the alpha: the child keeps its own 0x80, so the host's alpha of 200 is not mixed into
        // the pixels.
        SRenderTarget* rt = host.Render();
        EXPECT_EQ(rt->PixelAt(30, 15), 0u);         // nothing drawn: transparent
        EXPECT_EQ(rt->PixelAt(5, 5) >> 24, 0x80u);  // the half-transparent child
    }
    app->RemoveResProvider(mem);
    EXPECT_FALSE(app->HasResource(L"LAYOUT", L"MEM_TRANSLUCENT"));
}

TEST(Resources, TypesNamesSystemResourcesAndFonts) {
    SApplication* app = souitest::TheApp();
    std::vector<BYTE> data;
    EXPECT_TRUE(app->GetRawBuffer(L"resdata", L"200", data));  // numeric name, any case of type
    EXPECT_FALSE(data.empty());
    EXPECT_TRUE(app->HasResource(L"layout", L"dlg_sample"));
    EXPECT_FALSE(app->HasResource(L"LAYOUT", L"NOPE"));
    pugi::xml_document doc;
    EXPECT_FALSE(app->LoadXmlDocument(doc, SStringW(L"LAYOUT")));      // no colon
    EXPECT_FALSE(app->LoadXmlDocument(doc, SStringW(L"LAYOUT:A:B")));  // two colons
    EXPECT_TRUE(app->LoadXmlDocument(doc, SStringW(L"LAYOUT:TEST_POS")));
    EXPECT_TRUE(app->GetEditMenuTemplate().child("editmenu"));
    EXPECT_TRUE(app->GetMessageBoxTemplate().child("SOUI"));
    EXPECT_NE(GETSKIN(L"_skin.sys.btn.normal", 100), nullptr);
    // The GIF skin of the system skins: frames and delays.
    auto* gif = dynamic_cast<SSkinGif*>(GETSKIN(L"_skin.sys.anim", 100));
    ASSERT_NE(gif, nullptr);
    EXPECT_EQ(gif->GetStates(), 2);
    EXPECT_EQ(gif->GetFrameDelay(1), 30);
    SRenderTarget rt(2, 2);
    // State 1 is the second of the two frames, so this checks that the index picks the frame and
    // that the frame is drawn over the full 2 x 2 target.
    gif->DrawByIndex(&rt, CRect(0, 0, 2, 2), 1);
    EXPECT_EQ(rt.PixelAt(1, 1), 0xFF0000FFu);
    // A font from memory.
    std::vector<BYTE> font;
    {
        HANDLE h = ::CreateFileW(L"Z:\\usr\\share\\fonts\\truetype\\wqy\\wqy-microhei.ttc", GENERIC_READ,
                                 FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        // The font file has to be there; without it the test stops here rather than trying to read
        // from a bad handle.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        font.resize(::GetFileSize(h, nullptr));
        DWORD got = 0;
        ::ReadFile(h, font.data(), static_cast<DWORD>(font.size()), &got, nullptr);
        ::CloseHandle(h);
    }
    HANDLE mem = app->AddFontFromMemory(font.data(), static_cast<DWORD>(font.size()));
    EXPECT_NE(mem, nullptr);
    app->RemoveFontFromMemory(mem);
    // Empty input gives a null handle, so there is nothing to remove afterwards.
    EXPECT_EQ(app->AddFontFromMemory(nullptr, 0), nullptr);
}

// A window class with no behaviour of its own; the tag from the macro is what the factory looks
// up.
struct Custom : SWindow {
    SOUI_CLASS_NAME(Custom, L"customwnd")
};

TEST(Factory, CreatesRegisteredClassesOnly) {
    SApplication* app = souitest::TheApp();
    EXPECT_EQ(app->CreateWindowByName(L"customwnd"), nullptr);
    app->RegisterWindowClass<Custom>();
    // The tag was registered in lower case, so finding it under this spelling shows that the
    // lookup ignores case.
    SWindow* w = app->CreateWindowByName(L"CustomWnd");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->IsClass(L"customwnd"));
    // The class test follows the base chain, so a Custom also counts as a "window" but not as its
    // sibling "button".
    EXPECT_TRUE(w->IsClass(L"window"));
    EXPECT_FALSE(w->IsClass(L"button"));
    // The window was never put into a tree, so the test has to delete it itself.
    delete w;
    EXPECT_FALSE(app->RegisterWindowClass<Custom>());    // an existing tag is not replaced
    EXPECT_FALSE(app->RegisterWindowClass<SSkinGif>());  // not a window
    // Takes the class out of the shared application again, so the null check at the top also holds
    // if the test is repeated in the same process.
    EXPECT_TRUE(app->UnregisterWindowClass(L"customwnd"));
    // Window and skin classes are looked up apart: "window" is a known tag, but not one that makes
    // a skin.
    EXPECT_EQ(app->CreateSkinByName(L"window"), nullptr);
    ISkinObj* s = app->CreateSkinByName(L"imglist");
    ASSERT_NE(s, nullptr);
    // Skins are reference counted and are released, while the window above was deleted.
    s->Release();
}

}  // namespace
