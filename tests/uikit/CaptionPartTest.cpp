// The main window's caption bar: the start-up hand-over (loading animation,
// account session, update check, the start-up-done message), the menu and
// its commands, the close question, and the account area (sign button, login
// pages and errors, login results and the user's display).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Share/CopyData.h"
#include "shipped/soui/SMenuEx.h"
#include "shipped/soui/SRender.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/uikit/PartHost.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/CModalWndStack.h"
#include "uikit/CopyDataRecord.h"
#include "uikit/RegisterUiKitWidgets.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SDlgWke.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SPartBottom.h"
#include "uikit/SPartCaption.h"
#include "res/UiTables.h"

using namespace SOUI;
using parttest::LoadingLines;
using parttest::RecordingMain;

namespace {

// The hot-plug plug-in: events and the user records it is given.
struct RecordingPlug : ITvHotPlugExport, IHotPlugLoader {
    // Both lists belong to the fixture. The plug-in itself is handed to the caption's holder, so
    // tests read what it was told from these lists and never touch the object.
    std::vector<int>* events;
    std::vector<std::wstring>* users;
    RecordingPlug(std::vector<int>* e, std::vector<std::wstring>* u) : events(e), users(u) {}
    // The holder owns the object through a unique_ptr, so this must not delete it.
    void Release() override {}
    int Start(const wchar_t*, const wchar_t*, int) override { return 0; }
    void SetUserInfo(const wchar_t* json) override { users->push_back(json); }
    void OnEvent(int code, const wchar_t*) override { events->push_back(code); }
    // The loader and the plug-in it yields are the same object, so there is nothing to load.
    ITvHotPlugExport* GetExport() override { return this; }
};

struct UpdaterCall {
    HWND owner;
    std::wstring base;
    // The fixture fills this struct by position, so the field order has to follow the updater's
    // parameters. Swapping these two flags would still compile and turn the checks round.
    bool manual, automatic;
};

// What a test saw of one modal dialog.
struct Seen {
    // Stays empty for a dialog of neither type. All fields are copies, because the dialog is gone
    // by the time the test checks them.
    std::wstring kind;  // "tip" or "web"
    int pageType = 0;
    HWND owner = nullptr;
    std::wstring title;
    std::vector<std::wstring> lines;
    std::wstring okText, noText;
    bool noShown = false;
    std::wstring mark;  // the skin of the tip's picture
};

// Call this before the dialog is pressed or ended, since it reads live windows and controls.
Seen Look(IDlgRecall* top) {
    Seen s;
    // A dialog over a visible owner is owned by the mask laid over that owner.
    s.owner = ::GetWindow(top->GetDlgHwnd(), GW_OWNER);
    // This goes up one more step when there is one: dialog, mask, main window gives the main
    // window. An owner that has no owner itself is kept, and a dialog without an owner gives null.
    if (HWND maskOwner = s.owner ? ::GetWindow(s.owner, GW_OWNER) : nullptr)
        s.owner = maskOwner;
    if (auto* web = dynamic_cast<SDlgWke*>(top)) {
        s.kind = L"web";
        s.pageType = web->GetPageType();
    } else if (auto* tip = dynamic_cast<SDlgTipChina*>(top)) {
        s.kind = L"tip";
        s.title = tip->FindChildByName(ControlNameTable.title_name)->GetWindowText();
        SWindow* body = tip->FindChildByName(ControlNameTable.wnd_tip);
        // Each child of the tip's body counts as one line, so a text with a line break inside a
        // single child is still one entry.
        for (int i = 0; i < body->GetChildrenCount(); ++i)
            s.lines.push_back(body->GetChild(i)->GetWindowText());
        s.okText = tip->FindChildByName(ControlNameTable.btn_ok)->GetWindowText();
        if (ISkinObj* mark = tip->FindChildByName(ControlNameTable.img_tip)->GetBkgndSkin())
            s.mark = mark->GetName().c_str();
        SWindow* no = tip->FindChildByName(ControlNameTable.btn_no);
        s.noText = no->GetWindowText();
        s.noShown = no->IsVisible() != FALSE;
    }
    return s;
}

// Answers the modal dialogs that come up, one responder each, in order: a
// thread timer looks at the top of the modal stack and hands each new dialog
// (and, with `again`, the same one once more) to the next responder.
class Responders {
public:
    using Fn = std::function<void(IDlgRecall*)>;
    // The test thread is blocked inside a modal call while a dialog is up, but that dialog's
    // message loop still dispatches thread timers, which is how a responder gets to run. A timer
    // callback has no parameter for an object, so the current one is kept in a static: have no
    // more than one Responders alive at a time.
    explicit Responders(std::vector<Fn> fns) : fns_(std::move(fns)) {
        current_ = this;
        // With no window the system ignores the id passed in and returns a new one, which
        // KillTimer needs later.
        timer_ = ::SetTimer(nullptr, 0, 40, Tick);
    }
    ~Responders() {
        ::KillTimer(nullptr, timer_);
        current_ = nullptr;
    }
    size_t Left() const { return fns_.size() - next_; }
    // The next responder takes the dialog that is on top right now.
    void Again() { last_ = nullptr; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        // A timer message queued before KillTimer can still be dispatched after the destructor has
        // run; the null pointer then makes it do nothing. The busy check holds back ticks that
        // arrive while a responder itself pumps messages, which would otherwise start the next
        // responder inside the first.
        Responders* r = current_;
        if (!r || r->busy_)
            return;
        IDlgRecall* top = CModalWndStack::Instance()->GetTop();
        // By window: dialogs made one after another on the stack share an address.
        if (!top || !top->GetDlgHwnd() || top->GetDlgHwnd() == r->last_ || r->next_ >= r->fns_.size())
            return;
        // This is set before the responder runs, so that a responder can call Again() and have the
        // same window offered to the next one. Set afterwards, it would undo that call.
        r->last_ = top->GetDlgHwnd();
        r->busy_ = true;
        // The index moves on before the call, so the responder counts as used whatever it does.
        Fn fn = r->fns_[r->next_++];
        fn(top);
        r->busy_ = false;
    }
    static inline Responders* current_ = nullptr;
    std::vector<Fn> fns_;
    size_t next_ = 0;
    // Only the last window is remembered. A dialog that is back on top after another one was
    // answered counts as new and takes the next responder.
    HWND last_ = nullptr;
    bool busy_ = false;
    UINT_PTR timer_ = 0;
};

// Fires the named button's command at the dialog, so the dialog's own handler decides how it ends.
// A dialog that is not a host window is left alone.
void Press(IDlgRecall* dlg, const wchar_t* button) {
    if (auto* host = dynamic_cast<SHostWnd*>(dlg))
        uikittest::FireCommandOf(*host, button);
}

// Ends the dialog without any button. The code is what the modal call returns, so End(d, 2) on a
// login page makes OpenLoginPage return 2.
void End(IDlgRecall* dlg, int code) {
    if (auto* d = dynamic_cast<SDlgBase*>(dlg))
        d->EndDialog(code);
}

struct CaptionTest : ::testing::Test {
    accounttest::FakeAccountModule* account = nullptr;
    std::vector<int> plugEvents;
    std::vector<std::wstring> plugUsers;
    std::vector<UpdaterCall> updaterCalls;
    // True means that the updater is about to close the program, false that the start-up goes on.
    // SetUp's hook calls through this member, so a test can replace it at any time before the
    // updater runs.
    std::function<bool()> updaterAnswer = [] { return false; };
    RecordingMain main;
    SPartCaption* caption = nullptr;
    // The place in the shared log of loading lines where this test begins; lines from earlier
    // windows lie before it.
    size_t loadingMark = 0;

    void SetUp() override {
        static bool once =
            (uikit::RegisterUiKitWidgets(uikittest::TheApp(), nullptr, [] { webtest::UseNodeEngine(); }),
             true);
        (void)once;
        parttest::UseServerSettings();
        account = &parttest::ResetAccount();
        account->baseOverride = webtest::HttpBase();
        // Runs when a caption asks for its plug-in, and so has to be set before Build. It fills
        // the holder it is given with a plug-in that writes to the fixture's lists.
        SetHotPlugStarter(
            [this](CHotPlugHolder& h) { h.Set(std::make_unique<RecordingPlug>(&plugEvents, &plugUsers)); });
        app_update::SetStartUpdater(
            [this](HWND owner, const std::wstring& base, bool manual, bool automatic) {
                updaterCalls.push_back({owner, base, manual, automatic});
                return updaterAnswer();
            });
        // The flag lives in an object shared by the whole process, so a test that received a
        // coupon record would otherwise leave it set for the next one.
        CBLLDeskAdv::Instance().SetRequested(false);
        loadingMark = LoadingLines::Instance().Mark();
    }
    void TearDown() override {
        // Both hooks use the fixture, so they go before it does. The pump then handles what is
        // still queued while the main window exists.
        app_update::SetStartUpdater(nullptr);
        SetHotPlugStarter(nullptr);
        uikittest::PumpMessages();
    }
    void Build(bool ovs = false) {
        // The two lambdas have different types, but neither captures anything, so both convert to
        // the same function pointer and the conditional can choose between them. A capture in
        // either would stop this from compiling.
        auto make = ovs
            ? [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* { return new SPartCaptionOvs(&m, p); }
        : [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* { return new SPartCaption(&m, p); };
        ASSERT_TRUE(main.Build(
            make, [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* { return new SPartBottom(&m, p); },
            ovs ? L"LAYOUTGLOBAL:part_main_caption_ovs" : L"LAYOUTGLOBAL:part_main_caption"));
        // This also holds for the overseas handler, which derives from SPartCaption; its own
        // methods need a further cast.
        caption = static_cast<SPartCaption*>(main.Caption()->GetPartHandler());
    }
    // Builds and lets the start-up run to its end.
    void Start() {
        Build();
        // The steps after Build run from messages, so without pumping the start-up would still be
        // under way when the test goes on.
        webtest::PumpFor(300);
    }
    std::vector<std::string> Loading() {
        // Waits for the closing line first, so that the list is not read while the animation is
        // still adding to it.
        LoadingLines::Instance().WaitFor(loadingMark, "exit:");
        return LoadingLines::Instance().Since(loadingMark);
    }
    SWindow* Child(const wchar_t* name) { return main.Caption()->FindChildByName(name); }
    // How often the account module was called so ("Name(arguments)").
    size_t Count(const std::wstring& call) {
        // Compares the whole recorded text, arguments included: "SetLoginTrigger(0)" does not
        // count a call with another number. Tests often take the count beforehand and check the
        // difference.
        return static_cast<size_t>(std::count(account->calls.begin(), account->calls.end(), call));
    }
};

// ---- start-up ----

TEST_F(CaptionTest, FailedSessionStartEndsTheStartUpAtOnce) {
    account->startResult = false;
    Build();
    webtest::PumpFor(300);
    // The end is reported although the session failed, but neither the update nor the coupon step
    // was entered: the step map is empty and the updater was not called.
    EXPECT_EQ(main.startupDone, 1);
    EXPECT_TRUE(caption->GetStartupSteps().empty());
    EXPECT_TRUE(updaterCalls.empty());
    // The window shows whatever the account session answers.
    EXPECT_TRUE(::IsWindowVisible(main.m_hWnd));
    // The animation gets its full course even here. If it stopped at the failure, its "exit:" line
    // would not come and the loading picture would have no end.
    EXPECT_EQ(Loading(),
              (std::vector<std::string>{"state:\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD...", "progress:30",
                                        "progress:60", "progress:80", "progress:100", "exit:"}));
    EXPECT_EQ(plugEvents, (std::vector<int>{0}));
    EXPECT_EQ(std::wstring(Child(L"text_title")->GetWindowText()), L"Velmora一键重装");
    wchar_t title[64] = {};
    ::GetWindowTextW(main.m_hWnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Velmora一键重装");
    EXPECT_EQ(account->owner, main.m_hWnd);
    EXPECT_EQ(CModalWndStack::Instance()->GetMainWindow(), main.m_hWnd);
}

TEST_F(CaptionTest, GoodStartWalksTheAnimationAndEndsOnceBothStepsAreDone) {
    // The start-up ends once both the coupon and the update step are done, in whichever order. The
    // first round finishes the coupons after the updater has returned, the second while it is
    // still running.
    for (bool couponInsideUpdater : {false, true}) {
        SCOPED_TRACE(couponInsideUpdater ? "coupon step inside the updater's loop" : "coupon step after it");
        // Each round has a window of its own, because a window goes through its start-up once. The
        // loading mark is taken again for the same reason.
        RecordingMain host;
        std::vector<bool> couponDoneAtUpdater;
        loadingMark = LoadingLines::Instance().Mark();
        updaterAnswer = [&] {
            // The caption does not exist yet when this lambda is set, so it is looked up through
            // the window when the updater runs.
            SPartCaption* c = static_cast<SPartCaption*>(host.Caption()->GetPartHandler());
            // Pumping here plays the part of an updater that shows a window with its own message
            // loop, which lets the coupon step finish inside it. Without the pump the step is
            // still open at this point.
            if (couponInsideUpdater)
                webtest::PumpUntil([&] { return c->GetStartupSteps().at(SPartCaption::kStepCoupons); }, 3000);
            couponDoneAtUpdater.push_back(c->GetStartupSteps().at(SPartCaption::kStepCoupons));
            // In the second round the coupons are done by now, yet the end must not be reported,
            // because the update step stays open until this function returns.
            EXPECT_EQ(host.startupDone, 0);
            return false;
        };
        ASSERT_TRUE(host.Build(
            [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* { return new SPartCaption(&m, p); },
            nullptr));
        webtest::PumpFor(300);
        // One entry also proves that the updater was called once in this round.
        EXPECT_EQ(couponDoneAtUpdater, std::vector<bool>{couponInsideUpdater});
        EXPECT_EQ(host.startupDone, 1);
        EXPECT_TRUE(::IsWindowVisible(host.m_hWnd));
        auto* c = static_cast<SPartCaption*>(host.Caption()->GetPartHandler());
        EXPECT_EQ(c->GetStartupSteps(),
                  (std::map<std::wstring, bool>{{L"Coupons", true}, {L"UpdateApp", true}}));
        EXPECT_EQ(Loading(),
                  (std::vector<std::string>{"state:\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD...", "progress:30",
                                            "progress:60", "progress:80", "progress:100", "exit:"}));
        ASSERT_EQ(updaterCalls.size(), 1u);
        // The check at start-up is owned by the desktop, unlike the one from the menu, which gets
        // the main window.
        EXPECT_EQ(updaterCalls[0].owner, ::GetDesktopWindow());
        EXPECT_FALSE(updaterCalls[0].manual);
        EXPECT_TRUE(updaterCalls[0].automatic);
        EXPECT_NE(updaterCalls[0].base.find(L"https://localhost:"), std::wstring::npos);
        updaterCalls.clear();
    }
}

// The account module's start waits on its service: while it is held the main
// window shows, with the loading animation ended, and the steps after the
// account's answer (the update offer, the coupons) wait for it.
TEST_F(CaptionTest, AHeldAccountStartDoesNotHoldTheWindow) {
    // Manual reset and not signalled at first, so the account's start stays blocked until the test
    // sets it.
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Atomic because the start runs on another thread: it blocks there while this thread goes on
    // pumping and reads the flag.
    std::atomic<bool> holding{false};
    account->onStart = [&] {
        holding = true;
        ::WaitForSingleObject(release, 120000);
        holding = false;
    };
    Build();
    // The wait here is half as long as the one in onStart, so a window that appears in time
    // appears while the start is still held. The next check confirms it.
    EXPECT_TRUE(webtest::PumpUntil([&] { return ::IsWindowVisible(main.m_hWnd) != FALSE; }, 60000));
    EXPECT_TRUE(holding.load()) << "the window showed only once the account's start answered";
    EXPECT_EQ(main.startupDone, 0);
    EXPECT_TRUE(updaterCalls.empty());
    EXPECT_EQ(Loading(),
              (std::vector<std::string>{"state:\xE5\x8A\xA0\xE8\xBD\xBD\xE4\xB8\xAD...", "progress:30",
                                        "progress:60", "progress:80", "progress:100", "exit:"}));
    ::SetEvent(release);
    EXPECT_TRUE(webtest::PumpUntil([&] { return main.startupDone == 1; }, 60000));
    EXPECT_EQ(updaterCalls.size(), 1u);
    // The callback refers to this test's local event and flag, so it is taken out before the
    // handle is closed and they go out of scope.
    account->onStart = nullptr;
    ::CloseHandle(release);
}

TEST_F(CaptionTest, UpdaterThatClosesTheProgramNeverEndsTheStartUp) {
    updaterAnswer = [] { return true; };
    Start();
    // The updater answered that it closes the program. The caption asks the main window to close,
    // leaves the update step open, and so never reports the end of the start-up.
    EXPECT_EQ(main.closeRequests, 1);
    EXPECT_EQ(main.startupDone, 0);
    EXPECT_FALSE(caption->GetStartupSteps().at(SPartCaption::kStepUpdateApp));
    EXPECT_TRUE(caption->IsClosingForUpdate());
    // The close question then answers at once, asking nothing.
    bool asked = false;
    // No dialog is expected. If one came up, the responder would note it and end it, so the test
    // would fail instead of hanging in a modal loop. The 150 ms pump below leaves room for a few
    // 40 ms ticks.
    Responders r({[&](IDlgRecall* d) { asked = true, End(d, 2); }});
    EXPECT_EQ(caption->ConfirmCloseClient(true), 1);
    webtest::PumpFor(150);
    EXPECT_FALSE(asked);
    EXPECT_EQ(plugEvents, (std::vector<int>{0}));  // answered before the plug-in is told
}

TEST_F(CaptionTest, DesktopCouponRecordAfterTheStartUpPostsTheEndAgain) {
    Start();
    ASSERT_EQ(main.startupDone, 1);
    CopyDataRecord record;
    record.command = kCopyDataDeskCoupon;
    SendCopyDataText(&record, L"", main.m_hWnd, 0);  // the caption answers 0
    webtest::PumpFor(100);
    // Both steps were already done, so the record brings a second end message and the count goes
    // from 1 to 2. The message is posted, hence the pump before this check.
    EXPECT_EQ(main.startupDone, 2);
    EXPECT_TRUE(CBLLDeskAdv::Instance().IsRequested());
    // Another size is ignored.
    std::vector<char> small(40, 0);
    COPYDATASTRUCT cds{0, static_cast<DWORD>(small.size()), small.data()};
    ::SendMessageW(main.m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    webtest::PumpFor(100);
    EXPECT_EQ(main.startupDone, 2);
}

TEST_F(CaptionTest, ImageLoadedGoesOnToTheHeadPictureWhateverItsParameter) {
    Start();
    // lParam is only passed on: a value that is no control must do no harm.
    ::SendMessageW(main.m_hWnd, UM_IMAGE_LOADED, 0, 0x1234);
    ::SendMessageW(main.m_hWnd, UM_IMAGE_LOADED, 0, 0);
    // There is no result to compare: the test passes if both messages come back without a crash.
    SUCCEED();
}

// ---- menu, commands, close question ----

TEST_F(CaptionTest, MenuOpensUnderTheButtonAndItsUpdateCommandRunsTheManualCheck) {
    Start();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        main.SetScale(scale);
        webtest::PumpFor(50);
        ::SetForegroundWindow(main.m_hWnd);
        SWindow* button = Child(L"btn_menu");
        // These are client coordinates. The move below puts the window at 200 minus the button's
        // left edge: with the button at 700 the window goes to -500 and the button ends up at 200
        // on the screen, as checked before the menu opens.
        CRect rc = button->GetWindowRect();
        // The button well inside the screen, so the menu is not pushed back in.
        ::SetWindowPos(main.m_hWnd, nullptr, 200 - rc.left, 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // The menu belongs below the button with a gap that grows with the scale: 10 pixels at 100
        // percent, 15 at 150.
        POINT expect{rc.left, rc.bottom + (scale == 150 ? 15 : 10)};
        ::ClientToScreen(main.m_hWnd, &expect);
        EXPECT_EQ(expect.x, 200);
        RECT menuRect{};
        int items = 0;
        // Queued before the button is fired, because the menu runs its own message loop and the
        // firing call returns only after it closes. The task runs inside that loop, measures the
        // menu and closes it.
        uikittest::PostTask([&] {
            SMenuExRunData* run = SMenuEx::GetRunData();
            SMenuEx* menu = run ? run->GetTopMenu() : nullptr;
            if (!menu)
                return;
            ::GetWindowRect(menu->m_hWnd, &menuRect);
            for (int id : {666, 1, 4, 3, 6})
                items += menu->GetMenuItem(id) ? 1 : 0;
            // Ends the menu as if item 4 had been chosen, so the command goes the same way as a
            // click.
            SMenuEx::ExitPopupMenu(4);
        });
        main.commands.clear();
        uikittest::FireCommandOf(main, L"btn_menu");
        webtest::PumpFor(50);
        EXPECT_EQ(menuRect.left, expect.x);
        EXPECT_EQ(menuRect.top, expect.y);
        EXPECT_EQ(items, 5);
        EXPECT_EQ(main.commands, std::vector<int>{4});
        // The start-up made one automatic call and each round adds a manual one: two after the
        // first round, three after the second.
        ASSERT_EQ(updaterCalls.size(), scale == 100 ? 2u : 3u);
        EXPECT_TRUE(updaterCalls.back().manual);
        EXPECT_FALSE(updaterCalls.back().automatic);
        EXPECT_EQ(updaterCalls.back().owner, main.m_hWnd);
    }
    main.SetScale(100);
}

TEST_F(CaptionTest, FeedbackAndAboutOpenWebPagesOverTheTopOwner) {
    Start();
    std::vector<Seen> seen;
    // Each message below blocks in its dialog until a responder ends it, so the responders meet
    // the pages in the order the commands are sent.
    Responders r({[&](IDlgRecall* d) { seen.push_back(Look(d)), End(d, 1); },
                  [&](IDlgRecall* d) { seen.push_back(Look(d)), End(d, 1); }});
    ::SendMessageW(main.m_hWnd, WM_COMMAND, 3, 0);
    ::SendMessageW(main.m_hWnd, WM_COMMAND, 6, 0);
    ::SendMessageW(main.m_hWnd, WM_COMMAND, MAKEWPARAM(6, 1), 0);  // not a menu command
    // Two dialogs for three messages: the third has 1 in its high word, where a menu command has
    // 0, and opens nothing.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].kind, L"web");
    EXPECT_EQ(seen[0].pageType, 10);
    EXPECT_EQ(seen[1].pageType, 5);
    EXPECT_EQ(seen[0].owner, main.m_hWnd);
    EXPECT_EQ(seen[1].owner, main.m_hWnd);
    // The service page of the menu: the session's product code and product page.
    ::SendMessageW(main.m_hWnd, WM_COMMAND, 2, 0);
    EXPECT_EQ(account->serviceCalls, std::vector<std::wstring>{L"QMVelmoraReNew|pc_menu"});
}

TEST_F(CaptionTest, CloseQuestionAnswersAsTheBoxEndsAndTellsThePlugInOnlyOnClose) {
    Start();
    // OK, cancel and the close box give three different answers, so a caller can tell a refusal
    // (2) from a dismissed box (8). Only 1 means close.
    struct Case {
        const wchar_t* button;
        int answer;
    } cases[] = {{L"btn_ok", 1}, {L"btn_no", 2}, {L"btn_close", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.answer);
        plugEvents.clear();
        Seen seen;
        Responders r({[&](IDlgRecall* d) { seen = Look(d), Press(d, c.button); }});
        EXPECT_EQ(caption->ConfirmCloseClient(true), c.answer);
        EXPECT_EQ(seen.title, L"提示");
        EXPECT_EQ(seen.lines, std::vector<std::wstring>{L"是否关闭客户端?"});
        EXPECT_EQ(seen.okText, L"确定");
        EXPECT_EQ(seen.noText, L"取消");
        EXPECT_EQ(seen.mark, L"skin_tip_question");
        // Event 6 goes out for the answer 1 alone; a plug-in told earlier would prepare for a
        // close that the user then refuses.
        EXPECT_EQ(plugEvents, c.answer == 1 ? std::vector<int>{6} : std::vector<int>{});
    }
    plugEvents.clear();
    // Without the question the answer is 1 straight away, and the plug-in is told just the same.
    EXPECT_EQ(caption->ConfirmCloseClient(false), 1);
    EXPECT_EQ(plugEvents, std::vector<int>{6});
}

// ---- account area ----

TEST_F(CaptionTest, SignButtonByAccountState) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    // The order of the decisions shows in the data: an empty user id wins over everything, and
    // login type 8 goes to the user centre even with -10 pending. The pending error counts for the
    // other login types only, where its tip comes first and OK leads to the login page.
    struct Case {
        const char* what;
        std::wstring userId, loginType;
        int pendingError;
        std::vector<std::wstring> kinds;  // the dialogs that come up, in order
        std::wstring firstLine;
    } cases[] = {
        {"empty user id: the network tip", L"", L"1", 0, {L"tip"}, L"网络异常，请重启软件后重试！"},
        {"device login: the user centre", L"u1", L"8", -10, {L"web"}, L""},
        {"no pending error: the user centre", L"u1", L"1", 0, {L"web"}, L""},
        {"pending error: its tip, then the login page",
         L"u1",
         L"1",
         -10,
         {L"tip", L"web"},
         L"当前账号已达到最大的同时登录设备数"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        account->userId = c.userId;
        account->loginType = c.loginType;
        account->pendingLoginError = c.pendingError;
        std::vector<Seen> seen;
        // Serves for both kinds of dialog: a tip is left by its OK button, which may lead on to a
        // second dialog, and a web page is ended directly.
        auto look = [&](IDlgRecall* d) {
            seen.push_back(Look(d));
            if (seen.back().kind == L"tip")
                Press(d, L"btn_ok");
            else
                End(d, 1);
        };
        // Two responders are ready although some cases need one. The comparison of sizes below
        // catches a case that shows too few.
        Responders r({look, look});
        uikittest::FireCommandOf(main, L"btn_sign");
        webtest::PumpFor(100);
        ASSERT_EQ(seen.size(), c.kinds.size());
        for (size_t i = 0; i < seen.size(); ++i)
            EXPECT_EQ(seen[i].kind, c.kinds[i]) << i;
        if (!c.firstLine.empty()) {
            EXPECT_EQ(seen[0].lines.at(0), c.firstLine);
            EXPECT_EQ(seen[0].mark, L"skin_tip_error") << "a network or sign-in problem shows the error mark";
        }
        if (c.userId.empty()) {
            EXPECT_EQ(seen[0].title, L"Velmora一键重装");
            EXPECT_FALSE(seen[0].noShown);
            EXPECT_EQ(seen[0].owner, nullptr);
        } else if (c.pendingError && c.loginType != L"8") {
            EXPECT_EQ(seen[1].pageType, 1);
        } else {
            EXPECT_EQ(seen[0].pageType, 4);
        }
    }
}

TEST_F(CaptionTest, LoginErrorTips) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    {
        SCOPED_TRACE("-13: the ID line first; customer service keeps the box open");
        Seen seen;
        int countAfterService = 0;
        // The first responder has to reach the object it is being passed to, so it goes through
        // this pointer, filled in after construction. No tick can come sooner, since timers are
        // dispatched only while messages are pumped.
        Responders* self = nullptr;
        Responders r({[&](IDlgRecall* d) {
                          seen = Look(d);
                          Press(d, L"btn_no");
                          // Still 1 after the customer-service button: the box did not close.
                          // Again() then offers the same window to the second responder, which
                          // presses OK.
                          countAfterService = CModalWndStack::Instance()->GetCount();
                          self->Again();
                      },
                      [&](IDlgRecall* d) { Press(d, L"btn_ok"); }});
        self = &r;
        size_t logouts = Count(L"Logout()");
        account->displayId = L"10086";
        // True stands for "sign in again". The old session is logged out on the way, which the
        // count at the end of this block shows.
        EXPECT_TRUE(caption->ShowLoginError(-13));
        ASSERT_EQ(seen.lines.size(), 2u);
        EXPECT_EQ(seen.lines[0], L"ID：10086");
        EXPECT_EQ(seen.lines[1], L"您的账户涉嫌租借账号行为，我们已暂\n时限制登录，如有异议，请联系客服");
        EXPECT_EQ(seen.noText, L"联系客服");
        EXPECT_EQ(seen.okText, L"重新登录");
        EXPECT_EQ(countAfterService, 1);
        EXPECT_EQ(account->serviceCalls, std::vector<std::wstring>{L"Velmora一键重装|pc_button"});
        EXPECT_EQ(Count(L"Logout()"), logouts + 1);
    }
    {
        SCOPED_TRACE("an unknown code: the general text, cancel and sign in again");
        Seen seen;
        Responders r({[&](IDlgRecall* d) { seen = Look(d), Press(d, L"btn_no"); }});
        // Here the same button means cancel, so the answer is false and the box closes at the
        // first press.
        EXPECT_FALSE(caption->ShowLoginError(-7));
        EXPECT_EQ(seen.lines, std::vector<std::wstring>{L"未知的错误，请联系客服"});
        EXPECT_EQ(seen.noText, L"取消");
        EXPECT_EQ(seen.okText, L"重新登录");
    }
    {
        SCOPED_TRACE("code 1 shows nothing, by call or by message");
        size_t logouts = Count(L"Logout()");
        bool shown = false;
        // Expects no dialog, and ends one that comes up by mistake so that the calls below cannot
        // block.
        Responders r({[&](IDlgRecall* d) { shown = true, End(d, 2); }});
        EXPECT_FALSE(caption->ShowLoginError(1));
        ::SendMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_ERROR, 0, 1);
        ::SendMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_RESULT, 0, 1);
        webtest::PumpFor(150);
        EXPECT_FALSE(shown);
        EXPECT_EQ(Count(L"Logout()"), logouts);
    }
}

TEST_F(CaptionTest, LoginResultsEndOrRestartTheRunningLoginPage) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    {
        SCOPED_TRACE("success ends the login page with 1 and hands the plug-in the user");
        plugUsers.clear();
        account->userInfoJson = L"{\"nick\":\"小明\"}";
        account->userId = L"u9";
        // The result arrives while the page's modal loop is running, as it does after a real
        // sign-in. A wParam of 1 means success and ends the page with 1, which OpenLoginPage then
        // returns.
        Responders r({[&](IDlgRecall*) { ::SendMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_RESULT, 1, 0); }});
        EXPECT_EQ(caption->OpenLoginPage(2), 1);
        EXPECT_FALSE(caption->IsWebPageRunning());
        ASSERT_EQ(plugUsers.size(), 1u);
        // The id is added to the account's own record as its last field; the plug-in gets one text
        // with both.
        EXPECT_EQ(plugUsers[0], L"{\"nick\":\"小明\",\"u_id\":\"u9\"}");
        EXPECT_EQ(Count(L"SetLoginTrigger(0)"), 1u);
    }
    {
        SCOPED_TRACE("failure shows its tip and restarts the page as a login page, even on sign in again");
        // Paths from the start-up and from the login above are already in the list, so only those
        // from this index on are counted.
        size_t built = account->builtPaths.size();
        int depth = 0;
        Responders* self = nullptr;
        // Posted, not sent, so that this responder returns first. If the tip opened inside the
        // call, the busy flag would hold back the ticks and nothing would answer it.
        Responders r({[&](IDlgRecall*) { ::PostMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_RESULT, 0, -10); },
                      [&](IDlgRecall* d) { Press(d, L"btn_ok"); },
                      [&](IDlgRecall* d) {
                          // Taken while the restarted page is up. A depth of 1 shows that the
                          // failed page was gone by then and not left underneath.
                          depth = CModalWndStack::Instance()->GetCount();
                          End(d, 2);
                      }});
        self = &r;
        (void)self;
        // The 2 is the restarted page's own code: the one call covers the first page, the tip and
        // the second page.
        EXPECT_EQ(caption->OpenLoginPage(0), 2);
        EXPECT_EQ(depth, 1);  // no second login page
        int logins = 0;
        for (size_t i = built; i < account->builtPaths.size(); ++i)
            logins += account->builtPaths[i] == L"UserLogin/DoMergeLoginNew?";
        EXPECT_EQ(logins, 2);  // the page, then its restart
    }
}

TEST_F(CaptionTest, UserCentreEndingInSignOutLogsOutAndShowsLogin) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    account->loggedIn = true;
    // Changing the fake account alone does not touch the window; the refresh makes the button show
    // the signed-in text that the sign-out is to replace.
    caption->RefreshUserDisplay();
    EXPECT_EQ(std::wstring(Child(L"btn_sign")->GetWindowText()), L"个人中心");
    size_t logouts = Count(L"Logout()");
    // The user centre ends with -2 when the user signs out there. The caption must then log out
    // once and show the login text without a refresh from the test.
    Responders r({[&](IDlgRecall* d) { End(d, -2); }});
    caption->OpenUserPage();
    EXPECT_EQ(Count(L"Logout()"), logouts + 1);
    EXPECT_EQ(std::wstring(Child(L"btn_sign")->GetWindowText()), L"登录");
}

TEST_F(CaptionTest, DisplayByAccountSwitchAndSignIn) {
    Start();
    struct Case {
        // With the account switched off both controls are hidden, even for a signed-in user.
        // Without a sign-in the button stays, with the login text, and only the head picture goes.
        const char* what;
        bool enabled, signedIn;
        bool signShown, headShown;
        std::wstring text;
        std::wstring png;
    } cases[] = {
        {"account off hides both", false, true, false, false, L"", L""},
        {"signed in", true, true, true, true, L"个人中心", L"caption_signed_in"},
        {"signed out", true, false, true, false, L"登录", L"caption_signed_out"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        account->accountEnabled = c.enabled;
        account->loggedIn = c.signedIn;
        account->headImage = webtest::HttpBase() + L"files/logos/win10.png";
        caption->RefreshUserDisplay();
        SWindow* sign = Child(L"btn_sign");
        auto* head = dynamic_cast<SImageWndEx*>(Child(L"img_head"));
        ASSERT_NE(head, nullptr);
        EXPECT_EQ(sign->IsVisible(TRUE) != FALSE, c.signShown);
        EXPECT_EQ(head->IsVisible(TRUE) != FALSE, c.headShown);
        if (!c.text.empty()) {
            EXPECT_EQ(std::wstring(sign->GetWindowText()), c.text);
        }
        if (c.signedIn && c.enabled) {
            EXPECT_EQ(head->GetUrl(), account->headImage);
        }
        if (!c.png.empty()) {
            // The head picture is fetched from the test's server, so it is waited for, up to five
            // seconds, to have it in the rendered image.
            if (c.headShown)
                webtest::PumpUntil([&] { return static_cast<SBitmap*>(head->GetFetchedBitmap()) != nullptr; },
                                   5000);
            for (int scale : {100, 150}) {
                main.SetScale(scale);
                webtest::PumpFor(50);
                EXPECT_TRUE(souitest::RenderHostToPng(
                    main, uikittest::PngPath(c.png + L"_" + std::to_wstring(scale))));
            }
            main.SetScale(100);
        }
    }
}

TEST_F(CaptionTest, CommunityParametersAreEscapedAndKeepTheirOrder) {
    // Quotes and backslashes in both values are escaped, so neither can end its string early and
    // add fields of its own. The url comes before the u_id, which matters because the text is
    // signed as it stands.
    EXPECT_EQ(SPartCaption::CommunityJson(L"https://x.test/a\"b\\c", L"u\"1"),
              L"{\"url\":\"https://x.test/a\\\"b\\\\c\",\"u_id\":\"u\\\"1\"}");
    EXPECT_EQ(SPartCaption::CommunityJson(L"https://x.test/", L"7"),
              L"{\"url\":\"https://x.test/\",\"u_id\":\"7\"}");
}

// The parameter text is signed into the page address: its bytes stay those
// of the hand-written form for every text a user id or address can hold.
TEST_F(CaptionTest, CommunityParametersKeepTheirBytes) {
    const struct {
        std::wstring url, user, json;
    } cases[] = {
        {L"https://x.test/a?b=1&c=<d>", L"", L"{\"url\":\"https://x.test/a?b=1&c=<d>\",\"u_id\":\"\"}"},
        {L"a\nb\rc\td", L"1\x01", L"{\"url\":\"a\\nb\\rc\\td\",\"u_id\":\"1\\u0001\"}"},
        {L"https://社区.test/页", L"用户", L"{\"url\":\"https://社区.test/页\",\"u_id\":\"用户\"}"},
        {L"x\x1f/y", L"'", L"{\"url\":\"x\\u001f/y\",\"u_id\":\"'\"}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SPartCaption::CommunityJson(c.url, c.user), c.json) << c.url;
}

}  // namespace

namespace {

// The overseas variant: its own menu (tutorial, update, about) and its two pages.
TEST_F(CaptionTest, OverseasVariantMenuAndPages) {
    // Start() would build the standard caption, so this test builds the variant and pumps by
    // itself.
    Build(true);
    webtest::PumpFor(300);
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    EXPECT_EQ(caption->GetMenuResource(), L"LAYOUTGLOBAL:menu_caption_ovs");
    ::SetForegroundWindow(main.m_hWnd);
    std::vector<int> items;
    uikittest::PostTask([&] {
        SMenuExRunData* run = SMenuEx::GetRunData();
        SMenuEx* menu = run ? run->GetTopMenu() : nullptr;
        if (!menu)
            return;
        // Asks for the same five ids as the standard menu's test. Here 666 and 3 are not in the
        // menu, which leaves 1, 4 and 6.
        for (int id : {666, 1, 4, 3, 6})
            if (menu->GetMenuItem(id))
                items.push_back(id);
        SMenuEx::ExitPopupMenu(6);
    });
    std::vector<Seen> seen;
    auto look = [&](IDlgRecall* d) { seen.push_back(Look(d)), End(d, 1); };
    // One responder for each page, in the order of the calls: about through the menu's command 6,
    // then the user page, then the other login page.
    Responders r({look, look, look});
    uikittest::FireCommandOf(main, L"btn_menu");
    webtest::PumpFor(100);
    EXPECT_EQ(items, (std::vector<int>{1, 4, 6}));
    // Valid because Build(true) made an SPartCaptionOvs. The two pages are opened through this
    // type, so that the variant's own methods are the ones called.
    auto* ovs = static_cast<SPartCaptionOvs*>(caption);
    ovs->OpenUserPage();
    EXPECT_EQ(ovs->OpenLoginPageAlt(), 1);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].pageType, 5);  // about, chosen from the menu
    EXPECT_EQ(seen[1].pageType, 9);
    EXPECT_EQ(seen[2].pageType, 7);
    for (int scale : {100, 150}) {
        main.SetScale(scale);
        webtest::PumpFor(50);
        EXPECT_TRUE(
            souitest::RenderHostToPng(main, uikittest::PngPath(L"caption_ovs_" + std::to_wstring(scale))));
    }
}

}  // namespace

namespace {

// The QQ login dialog as the account code makes it.
struct FakeQQ : IQQLoginDialog {
    std::vector<std::string>* log;
    std::function<void()> whileRunning;
    explicit FakeQQ(std::vector<std::string>* l) : log(l) {}
    void SetUrl(const std::wstring& url) override {
        log->push_back("url " + std::string(url.begin(), url.end()));
    }
    // Runs the hook in place of a message loop. The result is 1 if EndOk was called meanwhile and
    // 8 otherwise, so the caller sees the difference between a sign-in and a closed box.
    INT_PTR DoModal(HWND) override {
        log->push_back("run");
        if (whileRunning)
            whileRunning();
        return ended ? 1 : 8;
    }
    void EndOk() override { log->push_back("end ok"), ended = true; }
    bool ended = false;
};

TEST_F(CaptionTest, QQLoginRunsOverTheLoginPageAndASuccessEndsBoth) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    std::vector<std::string> qq;
    SetQQLoginDialogFactory([&] {
        auto d = std::make_unique<FakeQQ>(&qq);
        // Reports a successful login while the QQ dialog is running over the login page, which is
        // the moment when the caption has two dialogs to end.
        d->whileRunning = [this] { ::SendMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_RESULT, 1, 0); };
        return d;
    });
    // The page is the dialog on top. It is given the address first and then named in the message,
    // from which the caption takes the address for the QQ dialog.
    Responders r({[&](IDlgRecall* d) {
        auto* page = dynamic_cast<SDlgWke*>(d);
        ASSERT_NE(page, nullptr);
        page->SetQQLoginText(L"https://qq.example.test/login");
        ::SendMessageW(main.m_hWnd, UM_WKE_QQ_LOGIN, reinterpret_cast<WPARAM>(page), 0);
    }});
    // One success ends both: the log shows "end ok" for the QQ dialog, and the login page
    // underneath returns 1.
    EXPECT_EQ(caption->OpenLoginPage(4), 1);
    EXPECT_EQ(qq, (std::vector<std::string>{"url https://qq.example.test/login", "run", "end ok"}));
    // Without a running page nothing starts.
    qq.clear();
    ::SendMessageW(main.m_hWnd, UM_WKE_QQ_LOGIN, 0, 0);
    EXPECT_TRUE(qq.empty());
    // The factory writes to this test's local list, so it must not stay behind when the test ends.
    SetQQLoginDialogFactory(nullptr);
}

TEST_F(CaptionTest, ProperLoginAskedByTheUserCentreReopensIt) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    std::vector<Seen> seen;
    auto look = [&](IDlgRecall* d) { seen.push_back(Look(d)), End(d, 1); };
    // Three dialogs come from two messages. The one with 4 opens the login page and, after its
    // success, the user centre; the one with 9 opens the login page alone.
    Responders r({look, look, look});
    ::SendMessageW(main.m_hWnd, UM_WKE_USER_LOGIN, 4, 0);
    ::SendMessageW(main.m_hWnd, UM_WKE_USER_LOGIN, 9, 0);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].pageType, 1);
    EXPECT_EQ(seen[1].pageType, 4);  // the user centre again
    EXPECT_EQ(seen[2].pageType, 1);  // another page type: the login page only
    EXPECT_EQ(Count(L"SetLoginTrigger(0)"), 2u);
    // The login page's customer-service request.
    ::SendMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_PAGE, 0, 0);
    EXPECT_EQ(account->serviceCalls.back(), L"Velmora一键重装|pc_login");
}

TEST_F(CaptionTest, ScriptRecordRunsInTheRunningLoginPageOnly) {
    Start();
    ::ShowWindow(main.m_hWnd, SW_SHOWNORMAL);
    CopyDataRecord record;
    record.command = kCopyDataCaptionScript;
    SendCopyDataText(&record, L"nobody()", main.m_hWnd, 0);  // no page: nothing to run it in
    // Both start at -1 so that a page that never came up fails the check below: -1 is not before +
    // 1.
    int before = -1, after = -1;
    std::wstring last;
    Responders r({[&](IDlgRecall* d) {
        wkeWebView view = dynamic_cast<SDlgWke*>(d)->GetWebView();
        before = webtest::Node().scriptCount(view);
        CopyDataRecord script;
        script.command = kCopyDataCaptionScript;
        SendCopyDataText(&script, L"loginDone('1')", main.m_hWnd, 0);
        // Counted and read inside the responder, because the view exists only while the page is
        // running. The newest script has the index after - 1.
        after = webtest::Node().scriptCount(view);
        wchar_t buf[64] = {};
        webtest::Node().getScript(view, after - 1, buf, 64);
        last = buf;
        End(d, 2);
    }});
    caption->OpenLoginPage(0);
    EXPECT_EQ(after, before + 1);
    EXPECT_EQ(last, L"loginDone('1')");
}

TEST_F(CaptionTest, TutorialAndCommunityOpenOnlyWebAddresses) {
    Start();
    parttest::BrowserLog browser;
    account->values[L"jcurl"] = L"https://example.test/course";
    ::SendMessageW(main.m_hWnd, WM_COMMAND, 1, 0);
    // An exact comparison: the log holds this one line and nothing else.
    EXPECT_EQ(browser.WaitFor(1), "https://example.test/course\n");
    account->values[L"jcurl"] = L"";  // the product site's tutorial page
    ::SendMessageW(main.m_hWnd, WM_COMMAND, 1, 0);
    std::string opened = browser.WaitFor(2);
    // The newline in front ties the address to the start of the second line. The empty setting has
    // led to the product site and not to a repeat of the first address.
    EXPECT_NE(opened.find("\nhttps://localhost:"), std::string::npos) << opened;
    account->values[L"jcurl"] = L"cmd.exe /c calc";  // refused
    ::SendMessageW(main.m_hWnd, WM_COMMAND, 1, 0);
    ::Sleep(500);
    // Still two after the half-second wait, which gave a wrongly started program time to show up
    // in the log.
    EXPECT_EQ(browser.Lines(), 2u);

    // A signed-in user gets the signed community address, its parameters escaped.
    account->userId = L"u\"2";
    account->baseOverride = L"https://signed.example.test/";
    caption->OpenCommunityPage(L"https://example.test/c?a=\"1\"");
    EXPECT_EQ(account->lastPath, L"Index/UserLogin/tarnbrook?");
    // The address and the id both contain quotes, and both arrive escaped in the text handed over
    // for signing.
    EXPECT_EQ(account->lastJson, L"{\"url\":\"https://example.test/c?a=\\\"1\\\"\",\"u_id\":\"u\\\"2\"}");
    EXPECT_NE(browser.WaitFor(3).find("https://signed.example.test/Index/UserLogin/tarnbrook?signed=1\n"),
              std::string::npos);
    // Without a user the address is opened as given, and only when it is a web address.
    account->userId = L"";
    caption->OpenCommunityPage(L"file:///C:/windows/win.ini");
    ::Sleep(500);
    // Without a user no signed address is built, so the given one is checked itself. A file
    // address opens nothing and the count stays at three.
    EXPECT_EQ(browser.Lines(), 3u);
}

}  // namespace

namespace {

TEST_F(CaptionTest, PlugInGetsTheUserRecordWithItsId) {
    Start();
    // The detailed record is used when it is a JSON object, otherwise the summary: unreadable
    // text, an array and an empty text all fall back to it. The current id is then set, replacing
    // an older one, so "old" becomes "u5". With both texts empty the record holds just the id.
    struct Case {
        const wchar_t* summary;
        const wchar_t* info;
        const wchar_t* sent;
    } cases[] = {
        {L"{\"a\":1}", L"", L"{\"a\":1,\"u_id\":\"u5\"}"},
        {L"{\"a\":1}", L"{\"b\":\"名\",\"u_id\":\"old\"}", L"{\"b\":\"名\",\"u_id\":\"u5\"}"},
        {L"{\"a\":1}", L"{not json", L"{\"a\":1,\"u_id\":\"u5\"}"},
        {L"{\"a\":1}", L"[1,2]", L"{\"a\":1,\"u_id\":\"u5\"}"},
        {L"", L"", L"{\"u_id\":\"u5\"}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::wstring(c.info).size());
        account->userId = L"u5";
        account->summaryJson = c.summary;
        account->userInfoJson = c.info;
        plugUsers.clear();
        ::SendMessageW(main.m_hWnd, UM_ACCOUNT_LOGIN_RESULT, 1, 0);
        // Exactly one record goes out for each login result, and it is there as soon as the
        // message returns.
        EXPECT_EQ(plugUsers, std::vector<std::wstring>{c.sent});
    }
}

}  // namespace
