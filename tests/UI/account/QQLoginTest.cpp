// The QQ sign-in window over our web engine and the API stand-in: its sizes
// while loading, loaded and failed (the stand-in serving, refusing and
// stalling the page, the load watchdog driven), reload, the scale change,
// the close paths, customer service, and EndOk after a sign-in reaches the
// owner as 31024. Pictures of the three states at 100 % and 150 %.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "UI/account/SDlgQQLogin.h"
#include "shipped/soui/SHostWnd.h"
#include "Share/CodePage.h"
#include "frame/UiTheme.h"
#include "tests/UI/account/AccountTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SUiUtil.h"

using namespace accounttest;
using SOUI::CRect;
using SOUI::SDlgQQLogin;
using SUiUtil::ScaleByPercent;

namespace {

// Steps run from a 10 ms thread timer inside the dialog's modal loop: each
// waits for its condition, then acts; past the deadline the dialog ends 999.
class Script {
public:
    using Cond = std::function<bool()>;
    using Act = std::function<void()>;
    // Steps run in the order they are added. Returning the script lets calls be chained. The
    // lambdas capture the test's locals by reference, so those locals must outlive Run.
    Script& When(Cond c, Act a) {
        steps_.emplace_back(std::move(c), std::move(a));
        return *this;
    }
    // Blocks in the dialog's own modal loop. The timer has no window, so its ticks arrive through
    // that loop's message dispatch and the steps run on the test's thread. next_ is not set back
    // here, so a script is good for one run.
    INT_PTR Run(SDlgQQLogin& dlg, HWND owner, int ms = 30000) {
        dlg_ = &dlg;
        // The sum may wrap past the 32-bit tick counter; Tick allows for that by looking at the
        // signed difference.
        deadline_ = ::GetTickCount() + ms;
        // Must be set before the loop starts: a timer callback gets no user pointer, so Tick finds
        // its script through this static.
        current_ = this;
        UINT_PTR timer = ::SetTimer(nullptr, 0, 10, Tick);
        INT_PTR r = dlg.DoModal(owner);
        ::KillTimer(nullptr, timer);
        current_ = nullptr;
        // Catches a dialog that closed by itself before the script was through, even if its return
        // value happens to be the expected one.
        EXPECT_EQ(next_, steps_.size()) << "not every step ran";
        return r;
    }

private:
    // Does at most one thing per tick: ends an overdue dialog, or runs the next step if its
    // condition holds. A step's successor is therefore looked at on a later tick, after the dialog
    // has had a chance to handle messages.
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Script* s = current_;
        // An action may itself pump messages and let another tick in, which busy_ turns away.
        // Without a window handle the dialog is not created yet or already gone, so there is
        // nothing to act on.
        if (!s || s->busy_ || !s->dlg_->m_hWnd)
            return;
        s->busy_ = true;
        // The cast makes the test hold across a counter wrap: with a deadline of 0x10 and a
        // current tick of 0xFFFFFFF0 the difference is 32, so 32 ms are still left.
        if (static_cast<int>(s->deadline_ - ::GetTickCount()) <= 0) {
            ADD_FAILURE() << "script step " << s->next_ << " timed out";
            s->dlg_->EndDialog(999);
        } else if (s->next_ < s->steps_.size() && s->steps_[s->next_].first()) {
            // The index moves on before the action is called, so a last step that ends the dialog
            // is already counted when Run compares next_ with the number of steps.
            s->steps_[s->next_++].second();
        }
        s->busy_ = false;
    }
    // One slot for the process, so two scripts cannot run nested in each other.
    inline static Script* current_ = nullptr;
    std::vector<std::pair<Cond, Act>> steps_;
    size_t next_ = 0;
    SDlgQQLogin* dlg_ = nullptr;
    DWORD deadline_ = 0;
    bool busy_ = false;
};

CRect WindowRect(HWND h) {
    CRect rc;
    ::GetWindowRect(h, &rc);
    return rc;
}

// The window's size for a state at the dialog's scale.
SIZE Expected(SDlgQQLogin& dlg, const char* state) {
    // The scale comes from the dialog itself, so a test that also cares about the scale has to
    // check GetScale separately, as the scale change tests do.
    const int scale = dlg.GetScale();
    CRect m = dlg.GetRoot()->GetPadding();
    // The loading square is the one state that adds the root's padding. The padding is read from
    // the live window and used as it stands, while the 140 is scaled here: at 150 the side is 210
    // plus the padding.
    if (std::string(state) == "loading") {
        int side = ScaleByPercent(140, scale);
        return SIZE{side + m.left + m.right, side + m.top + m.bottom};
    }
    // 160 square at 100 %, 240 square at 150 %, with no padding added.
    if (std::string(state) == "failed")
        return SIZE{ScaleByPercent(160, scale), ScaleByPercent(160, scale)};
    // Reached for a state string other than the two above, "loaded" in these tests: 460 by 560 at
    // 100 %, 690 by 840 at 150 %.
    return SIZE{ScaleByPercent(460, scale), ScaleByPercent(560, scale)};
}

// Compares the outer window rectangle in screen pixels, and names the state in a failure.
void ExpectSize(SDlgQQLogin& dlg, const char* state) {
    SIZE want = Expected(dlg, state);
    CRect rc = WindowRect(dlg.m_hWnd);
    EXPECT_EQ(rc.Width(), want.cx) << state;
    EXPECT_EQ(rc.Height(), want.cy) << state;
}

// Sends the monitor's scale change as Windows would (the suggested
// rectangle keeps the top-left corner).
void ChangeScale(SDlgQQLogin& dlg, int percent) {
    CRect rc = WindowRect(dlg.m_hWnd);
    // The percentage is applied to the present size, not to the size at 100 %. Going from 100 to
    // 150 a width of 460 becomes 690, but going back to 100 the suggestion stays 690. ExpectSize
    // then passes only if the dialog works out its own size.
    RECT suggested{rc.left, rc.top, rc.left + rc.Width() * percent / 100,
                   rc.top + rc.Height() * percent / 100};
    // 96 dots per inch is 100 %, so 150 gives 144. Both axes carry the same value, and the message
    // is sent, not posted, so the change has been handled when this function returns.
    const WORD dpi = static_cast<WORD>(96 * percent / 100);
    ::SendMessageW(dlg.m_hWnd, 0x02E0, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

// Members are built before SetUp runs, so the fake module is installed and the owner window exists
// by the time SetUp uses them. The session, the web view's scale and the modal stack are shared by
// the whole process, which is why SetUp puts them into a known state for each test.
class QQLogin : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        // The static initialiser runs once per process, so the window class is registered a single
        // time however many tests use this fixture.
        static bool registered = (uikittest::TheApp()->RegisterWindowClass<SOUI::SWkeWebkit>(), true);
        (void)registered;
        webtest::UseNodeEngine();
        // The web view's scale is static and would otherwise carry over from an earlier test.
        SOUI::SWkeWebkit::SetDpiPercent(100);
        CBLLUserSession::Instance()->SetIdentityText(5, HttpBaseW());
        // The fake outlives a single test, so calls recorded earlier would still be in the list.
        fake.serviceCalls.clear();
        CModalWndStack::Instance()->SetMainWindow(owner.hwnd);
    }
    // The owner member is destroyed after TearDown, so the stack lets go of its handle first.
    void TearDown() override { CModalWndStack::Instance()->SetMainWindow(nullptr); }
    static std::wstring ServedPage() { return HttpBaseW() + L"account/qqlogin"; }
    static std::wstring RefusedPage() { return HttpBaseW() + L"status/404/qqlogin"; }
    FakeAccountModule& fake = FakeAccountModule::Install();
    uikittest::OwnerWnd owner{false};
};

// A fresh dialog is taken through loading and loaded at each scale. The second step sends the
// success report itself, because the first one may have put the loading square back over a page
// that had already reported.
TEST_F(QQLogin, LoadingThenLoadedSizesAndScaleChange) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        // Keeps the pictures of the two rounds apart, as in qq_loading_100 and qq_loading_150.
        const std::wstring suffix = L"_" + std::to_wstring(scale);
        SDlgQQLogin dlg;
        dlg.SetUrl(ServedPage());
        Script s;
        s.When([&] { return true; },
               [&] {
                   // The stand-in may have answered already: show loading again for its picture.
                   if (scale != 100)
                       dlg.SetScale(scale);
                   dlg.ShowError(false);
                   dlg.ShowLoading(true);
                   EXPECT_TRUE(dlg.IsLoadingShown());
                   ExpectSize(dlg, "loading");
                   // The picture is written for people to look at and is not compared with
                   // anything; the check is that drawing and saving worked.
                   EXPECT_TRUE(
                       SOUI::SaveRenderTargetPng(*dlg.Render(), uikittest::PngPath(L"qq_loading" + suffix)));
               })
            .When([&] { return dlg.IsPageLoaded(); },
                  [&] {
                      ::SendMessageW(dlg.m_hWnd, UM_WKE_LOAD_RESULT, 0, 0);
                      EXPECT_FALSE(dlg.IsLoadingShown());
                      EXPECT_FALSE(dlg.IsErrorShown());
                      // 0 is the result of a successful load; before any report the value is -1,
                      // as the watchdog test shows.
                      EXPECT_EQ(dlg.GetLastLoadResult(), 0);
                      ExpectSize(dlg, "loaded");
                      EXPECT_TRUE(SOUI::SaveRenderTargetPng(*dlg.Render(),
                                                            uikittest::PngPath(L"qq_loaded" + suffix)));
                      // Later failure reports leave the page as it is.
                      ::SendMessageW(dlg.m_hWnd, UM_WKE_LOAD_RESULT, static_cast<WPARAM>(-9999), 0);
                      ::SendMessageW(dlg.m_hWnd, UM_WKE_LOAD_RESULT, static_cast<WPARAM>(-9998), 0);
                      EXPECT_FALSE(dlg.IsErrorShown());
                      // Once the page is loaded, a later failure must not even be remembered as
                      // the last result, besides not showing the panel.
                      EXPECT_EQ(dlg.GetLastLoadResult(), 0);
                      ExpectSize(dlg, "loaded");
                      // A new monitor scale applies the loaded size again at that scale.
                      const int next = scale == 100 ? 150 : 100;
                      // The first round goes from 100 to 150 and the second from 150 to 100, so
                      // growing and shrinking are both covered.
                      ChangeScale(dlg, next);
                      EXPECT_EQ(dlg.GetScale(), next);
                      ExpectSize(dlg, "loaded");
                      dlg.EndDialog(1);
                  });
        EXPECT_EQ(s.Run(dlg, owner.hwnd), 1);
    }
}

TEST_F(QQLogin, RefusedPageShowsTheErrorPanelAndReloadTriesTheSameAddressAgain) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        SDlgQQLogin dlg;
        dlg.SetUrl(RefusedPage());
        const size_t before = nettest::AllRequests("/status/404/qqlogin").size();
        Script s;
        s.When([&] { return dlg.IsErrorShown(); },
               [&] {
                   // At 100 the dialog already has the right scale, so the failed state is also
                   // checked without a scale message having passed.
                   if (scale != 100)
                       ChangeScale(dlg, scale);
                   EXPECT_EQ(dlg.GetLastLoadResult(), -9999);
                   ExpectSize(dlg, "failed");
                   EXPECT_TRUE(SOUI::SaveRenderTargetPng(
                       *dlg.Render(), uikittest::PngPath(L"qq_failed_" + std::to_wstring(scale))));
                   uikittest::FireCommandOf(dlg, L"btn_flush");
                   // The reload switches the panels at once, before an answer arrives. This also
                   // matters to the script: with the error hidden, the next step cannot start
                   // until the second load has failed in its turn.
                   EXPECT_TRUE(dlg.IsLoadingShown());
                   EXPECT_FALSE(dlg.IsErrorShown());
                   ExpectSize(dlg, "loading");
               })
            .When([&] { return dlg.IsErrorShown(); },
                  [&] {
                      // Two failures in a row: the panel and the last code stay.
                      EXPECT_EQ(dlg.GetLastLoadResult(), -9999);
                      ExpectSize(dlg, "failed");
                      uikittest::FireCommandOf(dlg, L"btn_fail_cutomer");
                      EXPECT_TRUE(dlg.IsErrorShown());  // the dialog stays open
                      dlg.EndDialog(1);
                  });
        EXPECT_EQ(s.Run(dlg, owner.hwnd), 1);
        // One request from opening the dialog and one from the reload button, both to the same
        // address.
        EXPECT_EQ(nettest::AllRequests("/status/404/qqlogin").size(), before + 2);
        // Exactly one entry, from the single press in the second step.
        EXPECT_EQ(fake.serviceCalls, (std::vector<std::wstring>{L"Velmora一键重装|pc_button"}));
        // Without this the second round would find two entries.
        fake.serviceCalls.clear();
    }
}

TEST_F(QQLogin, AStalledPageIsStoppedByTheWatchdogAndFails) {
    // Declared before the dialog, so it is destroyed after it and keeps the connection pending for
    // the dialog's whole life.
    webtest::SilentListener listener;
    SDlgQQLogin dlg;
    dlg.SetUrl(listener.Url());
    Script s;
    // The web view is checked for null first, since the script may tick before there is one.
    s.When([&] { return dlg.GetWebView() && dlg.GetWebView()->IsWatching(); },
           [&] {
               ExpectSize(dlg, "loading");
               // A scale change before any report changes nothing of the state.
               ChangeScale(dlg, 150);
               EXPECT_EQ(dlg.GetScale(), 150);
               EXPECT_TRUE(dlg.IsLoadingShown());
               EXPECT_FALSE(dlg.IsErrorShown());
               // -1 stands until the first report comes in, so it tells "nothing reported yet"
               // from success and from both failures.
               EXPECT_EQ(dlg.GetLastLoadResult(), -1);
               // The frames are pushed by hand inside one step, so the watchdog runs out without
               // the test waiting in real time. The next step sees the outcome on a later tick.
               for (int i = 0; i < 3100; ++i)
                   dlg.GetWebView()->OnNextFrame();
           })
        .When([&] { return dlg.IsErrorShown(); },
              [&] {
                  // A stalled page has its own code, different from the -9999 of a refused one.
                  EXPECT_EQ(dlg.GetLastLoadResult(), -9998);
                  ExpectSize(dlg, "failed");
                  dlg.EndDialog(1);
              });
    EXPECT_EQ(s.Run(dlg, owner.hwnd), 1);
}

// Centred on a visible owner in every state, at both scales: the failed
// panel, the loading square that "刷新" brings back, and the loaded page. The
// owner sits away from the screen's middle, so centring on the desktop shows.
TEST_F(QQLogin, EveryStateIsCentredOnItsOwner) {
    uikittest::OwnerWnd visible;
    // Read once: the owner is not moved during the test, so the rectangle holds for both rounds.
    const CRect o = WindowRect(visible.hwnd);
    RECT work{};
    ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // One differing axis is enough to pass, and that axis is then the one that tells the owner's
    // middle from the desktop's.
    ASSERT_FALSE(o.CenterPoint() == CRect(work).CenterPoint());
    auto expectCentred = [&](SDlgQQLogin& dlg, const char* state) {
        ExpectSize(dlg, state);
        const SOUI::CPoint c = WindowRect(dlg.m_hWnd).CenterPoint();
        // One pixel is allowed for integer halves. A window 161 wide in an owner from 0 to 900
        // starts at 369 and ends at 530, so its middle comes out as 449 against 450.
        EXPECT_LE(std::abs(c.x - o.CenterPoint().x), 1) << state;
        EXPECT_LE(std::abs(c.y - o.CenterPoint().y), 1) << state;
    };
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        SDlgQQLogin dlg;
        dlg.SetUrl(RefusedPage());
        Script s;
        s.When([&] { return dlg.IsErrorShown(); },
               [&] {
                   if (scale != 100)
                       ChangeScale(dlg, scale);
                   // The suggested rectangle keeps the top-left corner, so growing from 160 to 240
                   // would push the middle 40 pixels right and down. The dialog has to centre
                   // itself again to pass.
                   expectCentred(dlg, "failed");
                   uikittest::FireCommandOf(dlg, L"btn_flush");
                   expectCentred(dlg, "loading");
               })
            .When([&] { return dlg.IsErrorShown(); },
                  [&] {
                      expectCentred(dlg, "failed");
                      // Moved off the owner, "刷新" puts it back in its middle.
                      ::SetWindowPos(dlg.m_hWnd, nullptr, 0, 0, 0, 0,
                                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
                      // Changing the address does not start a load by itself in this script; the
                      // reload button then has to use the new address, or the page would fail
                      // again and the last step would time out.
                      dlg.SetUrl(ServedPage());
                      uikittest::FireCommandOf(dlg, L"btn_flush");
                      expectCentred(dlg, "loading");
                  })
            .When([&] { return dlg.IsPageLoaded(); },
                  [&] {
                      expectCentred(dlg, "loaded");
                      dlg.EndDialog(1);
                  });
        EXPECT_EQ(s.Run(dlg, visible.hwnd), 1);
    }
}

// Each way of closing gets a dialog of its own, ended from inside its modal loop.
TEST_F(QQLogin, BothCloseButtonsAndTheCloseCommandEndWithEight) {
    const std::function<void(SDlgQQLogin&)> closers[] = {
        [](SDlgQQLogin& d) { uikittest::FireCommandOf(d, L"btn_close"); },
        [](SDlgQQLogin& d) {
            // The error panel's own close button.
            SOUI::SWindow* error = d.FindChildByName(L"wnd_error");
            // Both close buttons have the same name, so this one is looked up inside the error
            // panel and not from the dialog.
            SOUI::SWindow* button = error ? error->FindChildByName(L"btn_close") : nullptr;
            // A failed assertion leaves just this lambda. The dialog then stays open until the
            // script's deadline ends it with 999.
            ASSERT_TRUE(button);
            button->FireCommand();
        },
        [](SDlgQQLogin& d) { ::PostMessageW(d.m_hWnd, WM_CLOSE, 0, 0); },
    };
    for (const auto& close : closers) {
        SDlgQQLogin dlg;
        dlg.SetUrl(RefusedPage());
        Script s;
        // Waiting for the error panel gives the second closer a panel that is really showing.
        s.When([&] { return dlg.IsErrorShown(); }, [&] { close(dlg); });
        // IDCLOSE is 8, the number in the test's name.
        EXPECT_EQ(s.Run(dlg, owner.hwnd), IDCLOSE);
    }
}

// Under the product's style theme (as start-up sets it) the classes of the close buttons and the loading text
// resolve: both buttons have their skin, the text its colour and centred place.
TEST_F(QQLogin, TheProductThemeStylesTheCloseButtonsAndTheLoadingText) {
    // The themes belong to the whole process, so the present ones are kept to be put back at the
    // end.
    const std::wstring ui = GetUiTheme(), style = GetStyleTheme();
    SetUiThemes(L"default", L"velmora");
    SDlgQQLogin dlg;
    dlg.SetUrl(RefusedPage());
    Script s;
    // The styles do not depend on the page, so the step does not wait for a load to finish.
    s.When([&] { return true; },
           [&] {
               for (const wchar_t* panel : {L"dlg_main", L"wnd_error"}) {
                   SOUI::SWindow* p = dlg.FindChildByName(panel);
                   SOUI::SWindow* button = p ? p->FindChildByName(L"btn_close") : nullptr;
                   ASSERT_TRUE(button) << panel;
                   EXPECT_NE(button->GetBkgndSkin(), nullptr) << panel;
               }
               SOUI::SWindow* loading = dlg.FindChildByName(L"wnd_loading");
               ASSERT_TRUE(loading);
               SOUI::SWindow* text = nullptr;
               // The text is found by its caption among the direct children of the loading panel.
               for (int i = 0; i < loading->GetChildrenCount(); ++i)
                   if (loading->GetChild(i)->GetWindowText() == L"加载中...")
                       text = loading->GetChild(i);
               ASSERT_TRUE(text);
               // The mask drops the top byte, so the comparison is about the colour alone. The
               // three parts are equal, so their byte order makes no difference.
               EXPECT_EQ(text->GetTextColor() & 0xFFFFFF, RGB(0x99, 0x99, 0x99));
               EXPECT_EQ(text->GetFontDesc().size, 12);
               dlg.EndDialog(1);
           });
    EXPECT_EQ(s.Run(dlg, owner.hwnd), 1);
    // Reached even if an assertion in the step fails, because that returns from the lambda and not
    // from the test.
    SetUiThemes(ui, style);
}

// The owner ends the sign-in window with 1 when the module reports a signed-in user.
SDlgQQLogin* g_running = nullptr;
// A window procedure cannot capture, so it reaches the dialog through g_running. While that is
// null, a late or early result message goes to the default handling and ends nothing.
LRESULT CALLBACK SignInOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_ACCOUNT_LOGIN_RESULT && wp == 1 && g_running)
        g_running->EndOk();
    return ::DefWindowProcW(h, msg, wp, lp);
}

TEST_F(QQLogin, ASignInOnTheStandInEndsTheWindowWithOne) {
    LoadedModule real;
    ASSERT_TRUE(real.module);
    testsupport::TempDir dir(L"qq");
    // Set before Initialize, so the module starts out with a settings file in the temporary
    // folder.
    real.module->SetConfigPath((dir / L"config.ini").c_str());
    real.module->Initialize(L"350", L"001", L"661", StandInAppKey().c_str(), HttpBaseW().c_str(), false, L"");
    real.module->SetServiceUrl(HttpBaseW().c_str(), 0);
    // This window receives the module's result and is separate from the one that owns the dialog.
    HWND signInOwner = uikittest::MakeMessageWindow(L"VelmoraQQOwner", SignInOwnerProc);
    real.module->SetOwnerWindow(signInOwner);
    ASSERT_TRUE(real.module->GetSettings()->Start(L"start"));
    const std::string mid = WideToUtf8(real.module->GetClientIdentity()->GetMachineId());

    SDlgQQLogin dlg;
    // Set before the modal loop starts, since the result can arrive only while that loop runs.
    g_running = &dlg;
    dlg.SetUrl(ServedPage());
    Script s;
    // The step does not end the dialog, so the run returns IDOK, which is 1, only by way of the
    // result message; otherwise it times out with 999.
    s.When([&] { return dlg.IsPageLoaded(); },
           [&] { CompleteSignIn(mid, "ok", "&user_id=10000077&login_type=4"); });
    EXPECT_EQ(s.Run(dlg, owner.hwnd), IDOK);
    // The dialog is a local, so the pointer is cleared before it goes out of scope.
    g_running = nullptr;
    EXPECT_EQ(std::wstring(real.module->GetUser()->GetUserId()), L"10000077");
    ::DestroyWindow(signInOwner);
}

}  // namespace
