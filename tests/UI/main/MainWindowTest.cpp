// The main window: built hidden around its three containers, the busy rules
// of the navigation column, the size buttons and the calls from workers.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "UI/common/UiTextCall.h"
#include "UI/main/CMainDlg.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "frame/RunOnUiThread.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/SLayoutSize.h"
#include "shipped/soui/SSkin.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;

namespace {

CMainDlg* Main() {
    return maintest::MainWindow();
}

STabCtrl* Tab(const wchar_t* name) {
    return Main()->FindChildByName2<STabCtrl>(name);
}

// Puts every flow on its first page and the window on the online tab.
void Reset() {
    CMainDlg* m = Main();
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(0);
    maintest::PlaceUsbFlow(0);
    Tab(L"tabctrl_main")->SetCurSel(0);
    for (const wchar_t* n :
         {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew", L"btn_navigation_toolbox"})
        m->FindChildByName(n)->SetCheck(FALSE);
    m->FindChildByName(L"btn_navigation_online_renew")->SetCheck(TRUE);
    // The choose-image page's facts are in and its panel has blinked.
    OnlineRenewSelectWorkHandler* select = m->GetOnlineRenewHandler()->GetSelectWorkHandler();
    for (DWORD end = ::GetTickCount() + 30000; select->IsReadingFacts() && ::GetTickCount() < end;) {
        maintest::PumpMessages();
        ::Sleep(10);
    }
}

const wchar_t* const kNav[] = {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew",
                               L"btn_navigation_toolbox"};

}  // namespace

TEST(MainWindow, BuiltHiddenAroundTheContainers) {
    CMainDlg* m = Main();
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(::IsWindow(m->m_hWnd));
    EXPECT_EQ(CMainDlg::GetInstance(), m);
    EXPECT_FALSE(::IsWindowVisible(m->m_hWnd));
    EXPECT_EQ(m->GetCurrentTab(), 0);
    ASSERT_NE(Tab(L"tabctrl_main"), nullptr);
    EXPECT_EQ(Tab(L"tabctrl_main")->GetItemCount(), 3);
    ASSERT_NE(Tab(L"tabctrl_page_online_renew_work"), nullptr);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_work")->GetItemCount(), 5);
    ASSERT_NE(Tab(L"tabctrl_page_udisk_renew_work"), nullptr);
    EXPECT_EQ(Tab(L"tabctrl_page_udisk_renew_work")->GetItemCount(), 4);
    EXPECT_EQ(m->GetOnlineRenewHandler()->GetMainHandler()->GetWorkTab(),
              Tab(L"tabctrl_page_online_renew_work"));
    EXPECT_EQ(m->GetUDiskRenewHandler()->GetWorkTab(), Tab(L"tabctrl_page_udisk_renew_work"));
    EXPECT_EQ(m->GetToolboxHandler()->GetPageWindow(), m->FindChildByName(L"page_toolbox"));
    // The online container shows its main page, not the dashboard.
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(m->FindChildByName(kNav[i])->GetUserData(), static_cast<ULONG_PTR>(i));
    EXPECT_TRUE(m->FindChildByName(kNav[0])->IsChecked());
}

TEST(MainWindow, CaptionAndBottomBarsRunTheirParts) {
    CMainDlg* m = Main();
    // Built with the window, the caption bar starts the program's start-up
    // hand-over (the tests send the start-up message themselves) and names
    // the window.
    EXPECT_TRUE(maintest::CaptionStartupQueued());
    SWindow* title = m->FindChildByName(L"text_title");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(std::wstring(title->GetWindowText()), L"Velmora一键重装");
    wchar_t caption[64] = {};
    ::GetWindowTextW(m->m_hWnd, caption, 64);
    EXPECT_EQ(std::wstring(caption), L"Velmora一键重装");
    // The bottom bar's three buttons wear the window's icon skins.
    const std::pair<const wchar_t*, const wchar_t*> skins[] = {{L"btn_web", L"skin_icon_website"},
                                                               {L"btn_customer", L"skin_icon_kefu"},
                                                               {L"btn_update", L"skin_icon_download"}};
    for (const auto& [button, skin] : skins) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(button)));
        SWindow* b = m->FindChildByName(button);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(b->GetBkgndSkin(), nullptr);
        EXPECT_EQ(std::wstring(b->GetBkgndSkin()->GetName()), skin);
    }
}

TEST(MainWindow, NavigationBusyRules) {
    const std::wstring onlineBusy = L"正在检测系统重装环节，请等待任务结\n束后再重试\n";
    const std::wstring udiskBusy = L"正在制作U盘启动盘，请等待任务结束后\n再重试\n";
    struct Case {
        const char* what;
        int from, onlinePage, udiskPage;
        bool making;  // the making task still runs
        int target;
        std::wstring box;  // empty: the switch is accepted
    } cases[] = {
        {"the tab already shown: nothing", 0, 2, 0, false, 0, L""},
        {"online idle to USB", 0, 0, 0, false, 1, L""},
        {"online on its error page to USB", 0, 4, 0, false, 1, onlineBusy},
        {"online on its error page to the toolbox", 0, 4, 0, false, 2, onlineBusy},
        {"USB downloading to online", 1, 0, 1, false, 0, udiskBusy},
        {"USB making to the toolbox", 1, 0, 2, true, 2, udiskBusy},
        {"USB making finished to online", 1, 0, 2, false, 0, L""},
        {"USB making finished to the toolbox", 1, 0, 2, false, 2, L""},
        {"USB on its error page to online", 1, 0, 3, false, 0, udiskBusy},
        {"both busy to the toolbox: only the online box", 1, 1, 1, false, 2, onlineBusy},
        {"USB idle, online busy, to online", 1, 3, 0, false, 0, L""},
    };
    CMainDlg* m = Main();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Reset();
        Tab(L"tabctrl_main")->SetCurSel(c.from);
        for (const wchar_t* n : kNav)
            m->FindChildByName(n)->SetCheck(FALSE);
        m->FindChildByName(kNav[c.from])->SetCheck(TRUE);
        Tab(L"tabctrl_page_online_renew_work")->SetCurSel(c.onlinePage);
        maintest::PlaceUsbFlow(c.udiskPage, !c.making);
        auto boxes = maintest::ConfirmBoxes([&] { m->FindChildByName(kNav[c.target])->FireCommand(); });
        if (c.box.empty()) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(m->GetCurrentTab(), c.target);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(m->FindChildByName(kNav[i])->IsChecked() != FALSE, i == c.target);
        } else {
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].title, L"提示");
            EXPECT_EQ(boxes[0].confirm, L"好的");
            EXPECT_FALSE(boxes[0].cancelVisible);
            EXPECT_EQ(boxes[0].body, c.box);
            EXPECT_EQ(boxes[0].height, 194);
            EXPECT_EQ(m->GetCurrentTab(), c.from);
            EXPECT_TRUE(m->FindChildByName(kNav[c.from])->IsChecked());
            EXPECT_FALSE(m->FindChildByName(kNav[c.target])->IsChecked());
        }
    }
    Reset();
}

TEST(MainWindow, BackToOnlineShowsItsMainPageAndToolboxTakesFocus) {
    CMainDlg* m = Main();
    Reset();
    m->FindChildByName(kNav[2])->FireCommand();
    EXPECT_EQ(m->GetCurrentTab(), 2);
    SWindow* scroll = m->GetToolboxHandler()->GetPageWindow()->FindChildByName(L"scrollview");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(m->GetFocus(), scroll->GetSwnd());
    Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);
    m->FindChildByName(kNav[0])->FireCommand();
    EXPECT_EQ(m->GetCurrentTab(), 0);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
}

TEST(MainWindow, WorkersRunCallablesOnTheUiThread) {
    CMainDlg* m = Main();
    DWORD uiThread = ::GetCurrentThreadId();
    DWORD ranOn = 0;
    std::string text;
    std::thread worker([&] {
        RunOnUiThread(m->m_hWnd, [&] { ranOn = ::GetCurrentThreadId(); });
        const WPARAM id = QueueUiCall(m->m_hWnd, UM_RUN_ON_UI_TEXT, [&] { text = "42%"; });
        ::SendMessageW(m->m_hWnd, UM_RUN_ON_UI_TEXT, id, 0);
    });
    while (text.empty()) {
        maintest::PumpMessages();
        ::Sleep(5);
    }
    worker.join();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(text, "42%");
    EXPECT_EQ(::SendMessageW(m->m_hWnd, WM_USER + 140, 1, 2), 0);
}

// Sends the message to the window from a second process, as any program on
// the desktop can; its exit code (0 when the window took the message).
DWORD SendFromAnotherProcess(HWND window, UINT message, WPARAM wParam) {
    const std::wstring exe = (testsupport::ExeDir() / L"message_sender.exe").wstring();
    std::wstring cmd = L"\"" + exe + L"\" " + std::to_wstring(reinterpret_cast<uintptr_t>(window)) + L" " +
                       std::to_wstring(message) + L" " + std::to_wstring(wParam);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(exe.c_str(), cmd.data(), FALSE, 0, nullptr, nullptr, &si, &pi))
        return 99;
    ::CloseHandle(pi.hThread);
    DWORD code = 98;
    if (::WaitForSingleObject(pi.hProcess, 30000) == WAIT_OBJECT_0)
        ::GetExitCodeProcess(pi.hProcess, &code);
    else
        ::TerminateProcess(pi.hProcess, 98);
    ::CloseHandle(pi.hProcess);
    return code;
}

TEST(MainWindow, CallMessagesFromAnotherProcessRunNothing) {
    CMainDlg* m = Main();
    const HWND h = m->m_hWnd;
    // Callables of this process that the window never had queued: a sender
    // that learnt their addresses must not get them run (or freed), and a
    // call queued for another window is not this window's either.
    bool strayRan = false, otherWindowRan = false;
    auto* stray = new std::function<void()>([&] { strayRan = true; });
    const WPARAM otherWindows =
        QueueUiCall(::GetDesktopWindow(), UM_RUN_ON_UI, [&] { otherWindowRan = true; });
    std::vector<DWORD> senders;
    bool ranAfter = false;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (UINT message : {UM_RUN_ON_UI, UM_RUN_ON_UI_TEXT}) {
            for (WPARAM forged : {reinterpret_cast<WPARAM>(stray), WPARAM{0x0000DEAD0000BEEF}, WPARAM{1},
                                  WPARAM{0}, otherWindows})
                senders.push_back(SendFromAnotherProcess(h, message, forged));
        }
        // The window still runs its own calls.
        ranAfter = RunOnUiThread(h, [] {});
        done = true;
    });
    while (!done) {
        maintest::PumpMessages();
        ::Sleep(5);
    }
    worker.join();
    EXPECT_EQ(senders, std::vector<DWORD>(10, 0));  // each message reached the window
    EXPECT_FALSE(strayRan);
    EXPECT_FALSE(otherWindowRan);
    EXPECT_TRUE(ranAfter);
    EXPECT_TRUE(WithdrawUiCall(otherWindows)) << "still queued for its own window";
    delete stray;
}

TEST(MainWindow, Renderings) {
    CMainDlg* m = Main();
    Reset();
    m->UpdateLayout();
    EXPECT_TRUE(SaveRenderTargetPng(*m->Render(), maintest::PngPath(L"mainwnd_100")));
    CRect right = m->FindChildByName(L"right_window")->GetWindowRect();
    EXPECT_EQ(right.left, 7 + 131) << "the flows start right of the navigation column";
    m->SetScale(150);
    m->UpdateLayout();
    EXPECT_TRUE(SaveRenderTargetPng(*m->Render(), maintest::PngPath(L"mainwnd_150")));
    m->SetScale(100);
    m->UpdateLayout();
}

// Each tab as its navigation button opens it, at both scales, for people to
// look at (main_tab<n>_<scale>.png beside the test program).
TEST(MainWindow, EachTabRenderedAtBothScales) {
    CMainDlg* m = Main();
    for (int tab = 0; tab < 3; ++tab) {
        Reset();
        Tab(L"tabctrl_main")->SetCurSel(tab);
        for (int i = 0; i < 3; ++i)
            m->FindChildByName(kNav[i])->SetCheck(i == tab);
        for (int scale : {100, 150}) {
            m->SetScale(scale);
            m->UpdateLayout();
            const std::wstring name = L"tab" + std::to_wstring(tab) + L"_" + std::to_wstring(scale);
            EXPECT_TRUE(SaveRenderTargetPng(*m->Render(), maintest::PngPath(name))) << tab << " " << scale;
        }
    }
    m->SetScale(100);
    m->UpdateLayout();
    Reset();
}

// The caption bar is one colour from the logo to the window buttons: the
// caption part paints the product's caption blue, as the window around it does.
TEST(MainWindow, TheCaptionBarIsOneColour) {
    CMainDlg* m = Main();
    Reset();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        m->SetScale(scale);
        m->UpdateLayout();
        SRenderTarget* rt = m->Render();
        const CRect bar = m->FindChildByName(L"part_caption")->GetWindowRect();
        const CRect logo = m->FindChildByName(L"wnd_caption")->GetWindowRect();
        // Beside the logo block, and right of it under the window buttons' row.
        const POINT points[] = {{logo.left + 4, logo.bottom - 4},
                                {logo.right + 40, bar.top + 4},
                                {bar.right - 300, bar.bottom - 6}};
        for (const POINT& p : points)
            EXPECT_EQ(rt->PixelAt(p.x, p.y), 0xFF4DA8F7u) << p.x << "," << p.y;
    }
    m->SetScale(100);
    m->UpdateLayout();
}

// The caption's window buttons are drawn for each scale: at 100 % and 150 %
// their straight strokes cover whole pixels in pure white (a picture scaled
// up blurs them), and the columns at each button's sides show the caption's
// blue alone (no trace of the button's other states).
TEST(MainWindow, CaptionButtonsAreSharpAndWithoutSeams) {
    CMainDlg* m = Main();
    Reset();
    constexpr DWORD kBlue = 0xFF4DA8F7u, kWhite = 0xFFFFFFFFu;
    for (int scale : {100, 150}) {
        m->SetScale(scale);
        m->UpdateLayout();
        SRenderTarget* rt = m->Render();
        for (const wchar_t* name : {L"btn_menu", L"btn_min", L"btn_max", L"btn_close"}) {
            SCOPED_TRACE(testing::Message() << scale << " " << name);
            SWindow* button = m->FindChildByName(name);
            ASSERT_NE(button, nullptr);
            const CRect rc = button->GetWindowRect();
            int white = 0, other = 0;
            for (int y = rc.top; y < rc.bottom; ++y) {
                for (int x = rc.left; x < rc.right; ++x) {
                    const DWORD p = rt->PixelAt(x, y);
                    white += p == kWhite ? 1 : 0;
                    if (x < rc.left + 2 || x >= rc.right - 2)
                        other += p != kBlue ? 1 : 0;
                }
            }
            EXPECT_EQ(other, 0) << "the sides of the button are not the caption's blue alone";
            if (std::wstring(name) != L"btn_close") {  // its strokes are diagonal
                EXPECT_GE(white, rc.Width() / 3) << "the strokes are not whole white pixels";
            }
        }
    }
    m->SetScale(100);
    m->UpdateLayout();
}

// The online error page shows its error mark drawn for each scale: a red disc
// with a white cross whose strokes have pure white pixels at 100 % and 150 %
// (not a plain red dot, nor a picture scaled up).
TEST(MainWindow, TheOnlineErrorPageShowsItsMarkAtEachScale) {
    CMainDlg* m = Main();
    Reset();
    m->GetOnlineRenewHandler()->ShowDownloadCommonError(L"修改PE内部数据失败！");
    SWindow* panel = m->FindChildByName(L"wnd_download_error_common");
    ASSERT_NE(panel, nullptr);
    SImageWnd* mark = nullptr;
    std::function<void(SWindow*)> find = [&](SWindow* w) {
        for (SWindow* c = w->GetWindow(GSW_FIRSTCHILD); c && !mark; c = c->GetWindow(GSW_NEXTSIBLING)) {
            auto* img = dynamic_cast<SImageWnd*>(c);
            if (img && img->GetSkin() && img->GetSkin()->GetName() == L"skin_error_mark")
                mark = img;
            find(c);
        }
    };
    find(panel);
    ASSERT_NE(mark, nullptr) << "the error page has no error mark";
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        m->SetScale(scale);
        m->UpdateLayout();
        SRenderTarget* rt = m->Render();
        const CRect rc = mark->GetWindowRect();
        EXPECT_EQ(rc.Size(), CSize(ScaleInt(20, scale), ScaleInt(20, scale)));
        EXPECT_EQ(mark->GetSkin()->GetSkinSize(), rc.Size())
            << "the mark's picture is not made for this scale";
        int white = 0, red = 0;
        for (int y = rc.top; y < rc.bottom; ++y) {
            for (int x = rc.left; x < rc.right; ++x) {
                const DWORD p = rt->PixelAt(x, y);
                white += p == 0xFFFFFFFFu ? 1 : 0;
                red += ((p >> 16) & 0xFF) > 0xD0 && ((p >> 8) & 0xFF) < 0x90 ? 1 : 0;
            }
        }
        EXPECT_GT(white, 0) << "no white symbol on the mark";
        EXPECT_GT(red, rc.Width() * rc.Height() / 3) << "the mark is not a red disc";
    }
    m->SetScale(100);
    Reset();
    m->UpdateLayout();
}
