// The web-page dialog over our node.dll and the API stand-in: page types,
// the script functions a page calls, the error page, refresh and placement.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "net/DownloadServiceHosts.h"
#include "shipped/soui/SHostWnd.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/AppServices.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SDlgWke.h"
#include "uikit/SUiUtil.h"

using namespace webtest;
using SOUI::CRect;
using SOUI::SDlgWke;

namespace {

// Records the plug-in events the dialog sends.
class RecordingPlug : public ITvHotPlugExport, public IHotPlugLoader {
public:
    // Keeps a pointer to the test's list, which must therefore outlive the plug-in. The fixture's
    // TearDown resets the holder while its hotPlug member still exists.
    explicit RecordingPlug(std::vector<int>* events) : events_(events) {}
    // Deletes nothing: the object is handed to the holder as a unique_ptr and serves as loader and
    // export at once, so a delete here would free it twice.
    void Release() override {}
    int Start(const wchar_t*, const wchar_t*, int) override { return 0; }
    void SetUserInfo(const wchar_t*) override {}
    // Keeps only the code, so tests compare plain lists such as {2}.
    void OnEvent(int code, const wchar_t*) override { events_->push_back(code); }
    ITvHotPlugExport* GetExport() override { return this; }

private:
    std::vector<int>* events_;
};

// The shared usage-report context, recording load failures into the running
// test's list. The context lives for the process, so the list is switched.
class RecordingUsageReport : public IBLLUsageReport {
public:
    static RecordingUsageReport& Instance() {
        static RecordingUsageReport report;
        return report;
    }
    // Hands out the one static object on each call; whoever receives the pointer must not delete
    // it.
    static IEventReportParams* Make() { return &Instance(); }
    void SetField(const std::wstring&, const std::wstring&) override {}
    std::wstring GetField(const std::wstring&) override { return L""; }
    void Send(const std::wstring&, const std::string&) override {}
    // Answers true so that a dialog that asks first still goes on to report the failure.
    bool IsWebFailReportEnabled() override { return true; }
    // The list pointer is null between tests, because TearDown clears it before the fixture's
    // vector is destroyed. A report that comes late is dropped instead of written into a dead
    // list.
    void ReportLoadWebPageFail(const std::wstring& url) override {
        if (failures)
            failures->push_back(url);
    }
    void SendJson(const std::wstring&, bool) override {}
    std::vector<std::wstring>* failures = nullptr;
};

// The account module's answers for the dialog: page addresses on a base the
// test picks, the store's developer-tools path, recorded service calls.
class FakeSession {
public:
    // A reference to a module that exists outside this object. What one test records there would
    // still be seen by the next, which is why SetUp empties those fields.
    accounttest::FakeAccountModule& module = accounttest::FakeAccountModule::Install();
    std::wstring base = HttpsBase();
    // The Chinese characters make the system information test also check that text outside ASCII
    // survives the way through the engine.
    FakeSession() { module.systemInfo = L"Windows 10 x64 中文"; }
    // Changing base alone has no effect: Apply hands it to both the fake module and the user
    // session. A test that changes it must call Apply before the dialog builds its address.
    void Apply() {
        module.baseOverride = base;
        CBLLUserSession::Instance()->SetIdentityText(5, base);
    }
};

// Runs steps from a 10 ms thread timer inside whatever loop runs: each step
// waits for its condition, then acts; a deadline ends the dialog with 999.
class Script {
public:
    using Cond = std::function<bool()>;
    using Act = std::function<void()>;
    // Steps run strictly in the order they were added. The comma expression returns the script
    // itself, so calls can be chained.
    Script& When(Cond c, Act a) { return steps_.push_back({std::move(c), std::move(a)}), *this; }
    // DoModal blocks, so the steps have to run from timer messages that the dialog's own loop
    // dispatches. The result is the code the dialog ended with. The 20 seconds cover the whole
    // run, not each step, and next_ is not reset, so a Script serves for one Run.
    INT_PTR Run(SDlgWke& dlg, HWND owner = nullptr) {
        dlg_ = &dlg;
        current_ = this;
        deadline_ = ::GetTickCount() + 20000;
        // A timer without a window belongs to this thread, and its callback has no parameter for
        // user data. That is why Tick finds its script through the static current_, and why only
        // one script can run at a time.
        UINT_PTR id = ::SetTimer(nullptr, 0, 10, &Script::Tick);
        INT_PTR r = dlg.DoModal(owner);
        ::KillTimer(nullptr, id);
        current_ = nullptr;
        return r;
    }
    // Counts the steps whose condition held. A step is counted before its action runs, so the
    // number includes one that is still under way.
    size_t Done() const { return next_; }

private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Script* s = current_;
        // An action can run a message loop of its own, as PumpFor does, and that loop dispatches
        // this timer too. The busy flag makes such nested ticks return, so no step starts inside
        // another.
        if (!s || s->busy_)
            return;
        s->busy_ = true;
        // The time limit acts only while the dialog's window exists, since there is nothing to end
        // before that. The failure names the step that was being waited for.
        if (static_cast<int>(s->deadline_ - ::GetTickCount()) <= 0 && s->dlg_->m_hWnd) {
            ADD_FAILURE() << "script step " << s->next_ << " timed out";
            s->dlg_->EndDialog(999);
        } else if (s->next_ < s->steps_.size() && s->steps_[s->next_].first()) {
            // next_ moves on before the action runs, so each action runs once. At most one step
            // runs per tick: the next condition is first tested on a later tick, after the loop
            // has had a chance to handle other messages.
            auto act = s->steps_[s->next_++].second;
            act();
        }
        s->busy_ = false;
    }
    inline static Script* current_ = nullptr;
    std::vector<std::pair<Cond, Act>> steps_;
    size_t next_ = 0;
    SDlgWke* dlg_ = nullptr;
    DWORD deadline_ = 0;
    bool busy_ = false;
};

class WkeDialog : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        // The static runs the registration once per process, and the comma expression gives it a
        // value whatever the registration returns. Later tests would otherwise register the same
        // class again, which the application refuses.
        static bool registered = (uikittest::TheApp()->RegisterWindowClass<SOUI::SWkeWebkit>(), true);
        (void)registered;
        UseNodeEngine();
        TrustStandIn();
        Node().clearBindings();
        SOUI::SWkeWebkit::SetDpiPercent(100);
        session.module.texts.clear();
        session.module.lastJson.clear();
        session.module.lastPath.clear();
        session.module.serviceCalls.clear();
        session.Apply();
        // Addresses are noted instead of opened. The lambda holds this fixture's pointer, so it
        // must not stay installed after the test.
        SDlgWke::SetShellOpener([this](HWND, const std::wstring& url) { opened.push_back(url); });
        SetEventReportParamsFactory(&RecordingUsageReport::Make);
        RecordingUsageReport::Instance().failures = &failures;
        GetHotPlugHolder().Set(std::make_unique<RecordingPlug>(&hotPlug));
        CModalWndStack::Instance()->SetMainWindow(main.hwnd);
    }
    void TearDown() override {
        UntrustStandIn();
        CModalWndStack::Instance()->SetMainWindow(nullptr);
        SDlgWke::SetShellOpener(nullptr);
        RecordingUsageReport::Instance().failures = nullptr;
        GetHotPlugHolder().Reset();
        // The register path is static and jsLoginDlgNotify(12, ...) can change it. Without this
        // line a test that switched to Index/Reg/New would change the address the next tests get
        // for page type 8.
        SDlgWke::SetRegisterPath(L"Index/UserLogin/DoRegister?");
    }
    // Calls a bound function from the dialog's page, as the page would.
    static void Call(SDlgWke& dlg, const char* line) {
        // The script's result is dropped; callers judge the call by what it does to the dialog.
        // Tests that need the returned text use Node().call directly.
        wchar_t result[256] = {};
        EXPECT_EQ(Node().call(dlg.GetWebView(), line, result, 256), 1) << line;
    }
    static bool Bound(const char* name, unsigned argc) {
        // Starts at 99, a count no test asks for, so a count that was never written cannot pass as
        // 0 or 1.
        unsigned n = 99;
        return Node().isBound(name, &n) && n == argc;
    }
    // Messages of a kind posted to the main test window.
    std::vector<MSG> MainMessages(UINT msg) {
        std::vector<MSG> out;
        MSG m;
        // The filter takes only this window's messages of one kind, and PM_REMOVE takes them off
        // the queue, so a row of a table test does not count those of the row before.
        while (::PeekMessageW(&m, main.hwnd, msg, msg, PM_REMOVE))
            out.push_back(m);
        return out;
    }
    FakeSession session;
    uikittest::OwnerWnd main{false};
    std::vector<std::wstring> opened, failures;
    std::vector<int> hotPlug;
};

CRect WindowRect(HWND h) {
    CRect rc;
    ::GetWindowRect(h, &rc);
    return rc;
}

// Every row opens a dialog of its own and waits for a real load. Bindings and recordings are
// emptied before each row, so nothing left by an earlier page type can satisfy a check.
TEST_F(WkeDialog, EachPageTypeLoadsItsAddressWithItsFunctionsBound) {
    struct Case {
        int type;
        const wchar_t* builderPath;  // the path the session asks the module for
        const char* path;
        std::vector<const char*> functions;
    } cases[] = {
        {1,
         L"UserLogin/DoMergeLoginNew?",
         "/UserLogin/DoMergeLoginNew",
         {"jsLoginDlgNotify", "jsQQLoginClick"}},
        {4,
         L"Index/UserLogin/UserCenterMid?",
         "/Index/UserLogin/UserCenterMid",
         {"UserinfoDlgNotify", "wc_UserLogin"}},
        {5, L"Index/UserLogin/About?", "/Index/UserLogin/About", {"jsAboutDlgNotify"}},
        {7, L"UserLogin/DoMergeLoginNew?", "/UserLogin/DoMergeLoginNew", {"jsLoginDlgNotify"}},
        {8, L"", "/Index/UserLogin/DoRegister", {"jsLoginDlgNotify"}},
        {9,
         L"Index/UserLogin/UserCenterMid?",
         "/Index/UserLogin/UserCenterMid",
         {"UserinfoDlgNotify", "wc_UserLogin"}},
        {10, L"QuestionAdvice/questionAdvice?", "/QuestionAdvice/questionAdvice", {"fb_close", "fb_OpenUrl"}},
        {12, L"serviceNotification?", "/serviceNotification", {"useConponClose"}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        Node().clearBindings();
        session.module.lastPath.clear();
        session.module.lastJson.clear();
        hotPlug.clear();
        SDlgWke dlg;
        dlg.SetPageType(c.type);
        dlg.SetLoginFlag(3);
        Script s;
        s.When([&] { return dlg.IsPageLoaded(); },
               [&] {
                   for (const char* f : c.functions)
                       EXPECT_TRUE(Bound(f, 1)) << f;
                   EXPECT_TRUE(Bound("jsCopyTextData", 1));
                   EXPECT_TRUE(Bound("jsCommonTipDlg", 1));
                   EXPECT_TRUE(Bound("jsGetSystemInfo", 0));
                   EXPECT_TRUE(Bound("ShowFeedbackWindow", 0));
                   // Type 12 alone binds this function. Its absence means something in the other
                   // rows only because clearBindings ran before the dialog.
                   EXPECT_EQ(Bound("useConponClose", 1), c.type == 12);
                   EXPECT_NE(std::string(ViewInfo(dlg.GetWebView()).url).find(c.path), std::string::npos);
                   dlg.EndDialog(1);
               });
        EXPECT_EQ(s.Run(dlg), 1);
        // Type 8 has an empty builderPath because its path and parameters are compared in a
        // separate block below.
        if (*c.builderPath) {
            EXPECT_EQ(session.module.lastPath, c.builderPath);
        }
        // Login flag 3, set on the dialog above, has to reach the page's parameters as the text
        // "email".
        if (c.type == 1) {
            EXPECT_NE(session.module.lastJson.find(L"\"loginFlag\":\"email\""), std::wstring::npos);
        }
        if (c.type == 8) {
            // The register page's parameters keep their order, escaped by hand.
            EXPECT_EQ(session.module.lastJson, L"{\"u_id\":\"\",\"theme\":\"velmora\",\"dev\":\"soui\"}");
            EXPECT_EQ(session.module.lastPath, L"Index/UserLogin/DoRegister?");
        }
        EXPECT_NE(RecordedPaths().find(c.path), std::string::npos);
        // Types 4 and 9 send exactly one plug-in event, with code 2, and the other types in the
        // table send none.
        EXPECT_EQ(hotPlug, (c.type == 4 || c.type == 9) ? std::vector<int>{2} : std::vector<int>{});
    }
}

// The call itself may end the dialog; then Run returns the code of that call and the second step
// is never reached. If the dialog is still open after 300 ms, the second step checks the page type
// and ends it with -100. So jsLoginDlgNotify(-1) gives 8, while jsLoginDlgNotify(14) moves to page
// type 7 and gives -100.
TEST_F(WkeDialog, ScriptCallsEndOrSwitchThePage) {
    struct Case {
        int type;
        const char* line;
        INT_PTR code;   // the dialog's answer; -100: still running 300 ms later
        int typeAfter;  // page type once the call has run
    } cases[] = {
        {1, "jsLoginDlgNotify(1, \"\")", 1, 1},
        {1, "jsLoginDlgNotify(-3, \"\")", -3, 1},
        {1, "jsLoginDlgNotify(-1, \"\")", 8, 1},
        {1, "jsLoginDlgNotify(-5, \"\")", -5, 1},
        {1, "jsLoginDlgNotify(99, \"\")", -100, 1},
        {1, "jsLoginDlgNotify(14, \"\")", -100, 7},
        {1, "jsLoginDlgNotify(12, \"Index/Reg/New\")", -100, 8},
        {4, "wc_UserLogin(0)", 2, 4},
        {9, "wc_UserLogin(0)", 2, 9},
        {4, "UserinfoDlgNotify(-4, \"\")", -4, 4},
        {5, "jsAboutDlgNotify(-1, \"\")", 8, 5},
        {5, "jsAboutDlgNotify(7, \"\")", -100, 5},
        {10, "fb_close(0)", 8, 10},
        {12, "useConponClose(0)", -5, 12},
        {5, "jsCommonTipDlg(0)", 2, 5},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        SDlgWke dlg;
        dlg.SetPageType(c.type);
        Script s;
        DWORD called = 0;
        s.When([&] { return dlg.IsPageLoaded(); },
               [&] {
                   Call(dlg, c.line);
                   called = ::GetTickCount();
               })
            .When([&] { return ::GetTickCount() - called > 300 && dlg.IsPageLoaded(); },
                  [&] {
                      // Only rows whose dialog stays open get here. The step also waits for a
                      // loaded page, so a switch to another type has finished loading by now.
                      EXPECT_EQ(dlg.GetPageType(), c.typeAfter);
                      dlg.EndDialog(-100);
                  });
        EXPECT_EQ(s.Run(dlg), c.code);
        // The text of the call becomes the register path with a question mark added:
        // "Index/Reg/New" is asked for as "Index/Reg/New?".
        if (c.typeAfter == 8) {
            EXPECT_EQ(session.module.lastPath, L"Index/Reg/New?");
        }
        // Read in every row, also where none is expected, so a stray message fails the row that
        // caused it and not a later one.
        auto logins = MainMessages(UM_WKE_USER_LOGIN);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // Both wc_UserLogin rows must post one message, whose wParam is the page type, 4 or 9.
        if (std::string(c.line).rfind("wc_UserLogin", 0) == 0) {
            ASSERT_EQ(logins.size(), 1u);
            EXPECT_EQ(static_cast<int>(logins[0].wParam), c.type);
            EXPECT_TRUE(dlg.IsUserLoginRequested());
        } else {
            EXPECT_TRUE(logins.empty());
        }
    }
}

// The empty text still switches the dialog to page type 8, but the path must stay as it was. The
// second step waits for the type as well as for a loaded page; the load state alone could still be
// that of the first page.
TEST_F(WkeDialog, RegisterPathKeepsTheOldOneForAnEmptyText) {
    SDlgWke dlg;
    Script s;
    s.When([&] { return dlg.IsPageLoaded(); }, [&] { Call(dlg, "jsLoginDlgNotify(12, \"\")"); })
        .When([&] { return dlg.GetPageType() == 8 && dlg.IsPageLoaded(); }, [&] { dlg.EndDialog(1); });
    EXPECT_EQ(s.Run(dlg), 1);
    EXPECT_EQ(SDlgWke::GetRegisterPath(), L"Index/UserLogin/DoRegister?");
}

// One step makes all three calls and then ends the dialog. Their effects are read afterwards: the
// kept sign-in text, the message to the main window and the clipboard.
TEST_F(WkeDialog, QQLoginAndSystemInfoAndClipboard) {
    SDlgWke dlg;
    Script s;
    s.When([&] { return dlg.IsPageLoaded(); },
           [&] {
               Call(dlg, "jsQQLoginClick(\"qq-sign\")");
               wchar_t result[128] = {};
               // Called directly and not through Call, because here the returned text is what is
               // tested.
               Node().call(dlg.GetWebView(), "jsGetSystemInfo()", result, 128);
               EXPECT_STREQ(result, L"Windows 10 x64 中文");
               Call(dlg, "jsCopyTextData(\"复制 text\")");
               dlg.EndDialog(1);
           });
    EXPECT_EQ(s.Run(dlg), 1);
    EXPECT_EQ(dlg.GetQQLoginText(), L"qq-sign");
    auto qq = MainMessages(UM_WKE_QQ_LOGIN);
    ASSERT_EQ(qq.size(), 1u);
    // The message identifies its sender by the dialog's address, so this must be compared while
    // dlg is still in scope.
    EXPECT_EQ(qq[0].wParam, reinterpret_cast<WPARAM>(&dlg));
    ASSERT_TRUE(::OpenClipboard(nullptr));
    // The clipboard keeps ownership of this handle: the text is read under a lock and the handle
    // must not be freed.
    HANDLE h = ::GetClipboardData(CF_UNICODETEXT);
    ASSERT_NE(h, nullptr);
    EXPECT_STREQ(static_cast<const wchar_t*>(::GlobalLock(h)), L"复制 text");
    ::GlobalUnlock(h);
    ::CloseClipboard();
}

// A page of a host service.ini does not name, or one over plain HTTP, gets
// no answer from the dialog's functions.
TEST_F(WkeDialog, APageOfAnotherHostOrOverHttpGetsNoAnswer) {
    struct Row {
        const char* name;
        std::wstring base;
        bool named;
    } rows[] = {
        {"plain http", HttpBase(), true},
        {"https of a host service.ini does not name", HttpsBase(), false},
    };
    // The order of the rows matters. Clearing the application host lasts until the end of the
    // test, so the row that needs it set comes first. The certificate setting is left alone, so
    // the HTTPS page of the second row can still load.
    for (const Row& row : rows) {
        if (!row.named)
            service_hosts::SetAppHost("");
        session.base = row.base;
        session.Apply();
        SDlgWke dlg;
        dlg.SetPageType(nullptr, 4);
        Script s;
        s.When([&] { return dlg.IsPageLoaded(); },
               [&] {
                   wchar_t result[128] = {};
                   Node().call(dlg.GetWebView(), "jsGetSystemInfo()", result, 128);
                   // The script sees undefined where a named HTTPS host would get the system
                   // description.
                   EXPECT_STREQ(result, L"undefined") << row.name;
                   Node().call(dlg.GetWebView(), "wc_UserLogin(1)", result, 128);
                   Node().call(dlg.GetWebView(), "UserinfoDlgNotify(-4, \"\")", result, 128);
                   // Gives a delayed effect time to show. On a page that gets answers,
                   // UserinfoDlgNotify(-4) ends the dialog with -4, so the code 1 checked below
                   // means that the call was ignored.
                   PumpFor(100);
                   dlg.EndDialog(1);
               });
        EXPECT_EQ(s.Run(dlg), 1) << row.name;
        EXPECT_FALSE(dlg.IsUserLoginRequested()) << row.name;
        EXPECT_TRUE(MainMessages(UM_WKE_USER_LOGIN).empty()) << row.name;
    }
}

// Puts a text on the clipboard; the clipboard's text afterwards.
void SetClipboardText(const std::wstring& text) {
    ASSERT_TRUE(::OpenClipboard(nullptr));
    ::EmptyClipboard();
    // Two bytes for each character and for the closing zero. Once SetClipboardData has taken the
    // block it belongs to the system, which is why it is not freed here.
    HGLOBAL mem = ::GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * 2);
    memcpy(::GlobalLock(mem), text.c_str(), (text.size() + 1) * 2);
    ::GlobalUnlock(mem);
    ::SetClipboardData(CF_UNICODETEXT, mem);
    ::CloseClipboard();
}
std::wstring ClipboardText() {
    std::wstring text;
    // This marker keeps a clipboard that could not be opened apart from an empty one, so a failed
    // comparison shows the reason.
    if (!::OpenClipboard(nullptr))
        return L"<not opened>";
    // Without Unicode text on the clipboard the handle is null and the result stays empty.
    if (HANDLE h = ::GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(::GlobalLock(h));
        ::GlobalUnlock(h);
    }
    ::CloseClipboard();
    return text;
}

TEST_F(WkeDialog, AnAdvertisementViewGetsNeitherTheSystemDescriptionNorTheClipboard) {
    // A dialog's page start binds the functions for the whole process.
    SDlgWke dlg;
    dlg.SetPageType(4);
    Script s;
    s.When([&] { return dlg.IsPageLoaded(); }, [&] { dlg.EndDialog(1); });
    ASSERT_EQ(s.Run(dlg), 1);
    // Makes sure that both functions really are bound in the process. Otherwise the missing
    // answers below would prove nothing about the advertisement's view.
    ASSERT_TRUE(Bound("jsGetSystemInfo", 0) && Bound("jsCopyTextData", 1));

    // An advertisement: a web view in a window that is no web-page dialog.
    SOUI::SHostWnd host;
    host.Create(nullptr, WS_POPUP, 0, 0, 0, 400, 300);
    auto* ad = static_cast<SOUI::SWkeWebkit*>(
        host.GetRoot()->CreateChildren(L"<wkeWebkit name=\"ui_ad\" pos=\"0,0,-0,-0\"/>"));
    ASSERT_NE(ad, nullptr);
    ad->Move(0, 0, 400, 300);
    ad->SetAttribute(L"url", (HttpsBase() + L"Index/UserLogin/About?view=1").c_str());
    ASSERT_TRUE(PumpUntil([&] { return !ad->IsWatching(); }));

    // A known text goes in first, so that "nothing was copied" can be checked as "this text is
    // still there".
    SetClipboardText(L"the user's own text");
    wchar_t info[128] = {};
    Node().call(ad->GetWebView(), "jsGetSystemInfo()", info, 128);
    // Looks only for the fake module's description; what the advertisement gets instead is left
    // open.
    EXPECT_EQ(std::wstring(info).find(L"Windows 10"), std::wstring::npos) << info;
    wchar_t ignored[16] = {};
    Node().call(ad->GetWebView(), "jsCopyTextData(\"from the advertisement\")", ignored, 16);
    EXPECT_EQ(ClipboardText(), L"the user's own text");
    host.DestroyWindow();
}

TEST_F(WkeDialog, AFeedbackPageAskingForFeedbackOpensNothingMore) {
    // Opened from the about page, and opened on its own.
    for (int firstType : {5, 10}) {
        SCOPED_TRACE(firstType);
        SDlgWke dlg;
        dlg.SetPageType(firstType);
        // The depth of the window stack at which the feedback page sits: 1 when this dialog is
        // itself the feedback page, 2 when it was opened over the about page.
        const int feedbackLevel = firstType == 10 ? 1 : 2;
        int maxCount = 0;
        DWORD asked = 0;
        auto top = [] { return CModalWndStack::Instance()->GetCount(); };
        // Null until the stack has exactly this depth and its top is a web-page dialog, so the
        // step that uses it simply goes on waiting.
        auto feedbackPage = [&]() -> SDlgWke* {
            return top() == feedbackLevel ? dynamic_cast<SDlgWke*>(CModalWndStack::Instance()->GetTop())
                                          : nullptr;
        };
        Script s;
        if (firstType == 5)
            s.When([&] { return dlg.IsPageLoaded(); }, [&] { Call(dlg, "ShowFeedbackWindow()"); });
        s.When(
             [&] {
                 SDlgWke* page = feedbackPage();
                 return page && page->IsPageLoaded();
             },
             [&] {
                 // The feedback page asks for itself, twice.
                 Call(*feedbackPage(), "ShowFeedbackWindow()");
                 Call(*feedbackPage(), "ShowFeedbackWindow()");
                 asked = ::GetTickCount();
             })
            .When(
                [&] {
                    // Sampled on each tick for more than 500 ms after the two calls, so a window
                    // that opens with some delay is still counted. The condition does the work
                    // here, and the step's action is empty.
                    maxCount = std::max(maxCount, static_cast<int>(top()));
                    return asked && ::GetTickCount() - asked > 500;
                },
                [] {})
            .When(
                [&] {
                    // Everything over this dialog goes, one a tick.
                    if (top() > 1)
                        CModalWndStack::Instance()->GetTop()->EndByStack();
                    // This condition acts as well: each tick asks the topmost window to end, until
                    // only the first dialog is left. Going from the top down means no dialog is
                    // ended while another one still runs above it.
                    return top() == 1;
                },
                [&] { dlg.EndDialog(1); });
        EXPECT_EQ(s.Run(dlg), 1);
        // The stack must never have been deeper than the feedback page itself, although that page
        // asked twice.
        EXPECT_EQ(maxCount, feedbackLevel);
    }
}

// Each of the four page functions gets one address that may open and one that may not. The
// accepted ones are http and https, also in capitals; a drive path, a file address, a network
// share and a bare program name are refused. Backslashes are escaped for C++ and again for the
// script, so four in the source become one in the path.
TEST_F(WkeDialog, ShellOpensOnlyWebAddresses) {
    struct Case {
        int type;
        const char* line;
        bool opens;
    } cases[] = {
        {1, "jsLoginDlgNotify(11, \"https://example.test/a\")", true},
        {1, "jsLoginDlgNotify(11, \"C:\\\\Windows\\\\system32\\\\calc.exe\")", false},
        {4, "UserinfoDlgNotify(2, \"HTTP://example.test/b\")", true},
        {4, "UserinfoDlgNotify(2, \"file:///C:/x.bat\")", false},
        {5, "jsAboutDlgNotify(2, \"http://example.test/c\")", true},
        {5, "jsAboutDlgNotify(2, \"\\\\\\\\server\\\\share\\\\x.exe\")", false},
        {10, "fb_OpenUrl(\"https://example.test/d\")", true},
        {10, "fb_OpenUrl(\"notepad.exe\")", false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Emptied per row, since the opener from SetUp keeps adding to the same list.
        opened.clear();
        SDlgWke dlg;
        dlg.SetPageType(c.type);
        Script s;
        s.When([&] { return dlg.IsPageLoaded(); },
               [&] {
                   Call(dlg, c.line);
                   dlg.EndDialog(1);
               });
        EXPECT_EQ(s.Run(dlg), 1);
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u);
    }
}

TEST_F(WkeDialog, FeedbackWindowOpensOnTopAndThisDialogStays) {
    SDlgWke dlg;
    dlg.SetPageType(5);
    Script s;
    s.When([&] { return dlg.IsPageLoaded(); }, [&] { Call(dlg, "ShowFeedbackWindow()"); })
        .When(
            [&] {
                // The path shows that the second window has asked for the feedback address. A
                // stack of two alone would not tell which page was opened.
                return CModalWndStack::Instance()->GetCount() == 2 &&
                       session.module.lastPath == L"QuestionAdvice/questionAdvice?";
            },
            [&] { ::PostMessageW(CModalWndStack::Instance()->GetTopOwner(), WM_CLOSE, 0, 0); })
        .When([&] { return CModalWndStack::Instance()->GetCount() == 1; }, [&] { dlg.EndDialog(1); });
    EXPECT_EQ(s.Run(dlg), 1);
    // All three steps ran, so this dialog was still open after the feedback window above it had
    // closed.
    EXPECT_EQ(s.Done(), 3u);
}

TEST_F(WkeDialog, FailedPageShowsTheErrorPageAndReportsOnce) {
    session.base = HttpBase() + L"status/404/";
    session.Apply();
    SDlgWke dlg;
    dlg.SetPageType(5);
    Script s;
    // Waits for the failure report and not for IsPageLoaded, because this load is meant to fail.
    s.When([&] { return !failures.empty(); },
           [&] {
               EXPECT_TRUE(dlg.FindChildByName(L"wnd_error")->IsVisible());
               EXPECT_FALSE(dlg.GetWebViewControl()->IsVisible());
               CRect rc = WindowRect(dlg.m_hWnd);
               EXPECT_EQ(rc.Width(), 160);
               EXPECT_EQ(rc.Height(), 160);
               uikittest::FireCommandOf(dlg, L"btn_fail_cutomer");
           })
        .When([&] { return true; }, [&] { dlg.EndDialog(1); });
    EXPECT_EQ(s.Run(dlg), 1);
    // The dialog lived on for at least one more tick after the first report, so a second one sent
    // in that time would show up here.
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_NE(failures[0].find(L"status/404/Index/UserLogin/About?"), std::wstring::npos);
    EXPECT_EQ(session.module.serviceCalls, (std::vector<std::wstring>{L"Velmora一键重装|pc_button"}));
}

TEST_F(WkeDialog, UnknownPageTypeShowsTheErrorPageAtOnce) {
    SDlgWke dlg;
    // Type 3 is a type without a page. The step therefore waits for nothing: the error page has to
    // be up by the first tick.
    dlg.SetPageType(3);
    Script s;
    s.When([&] { return true; },
           [&] {
               EXPECT_TRUE(dlg.FindChildByName(L"wnd_error")->IsVisible());
               EXPECT_FALSE(dlg.IsPageLoaded());
               uikittest::FireCommandOf(dlg, L"btn_close");
           });
    // The close button on the error page ends the dialog with 2.
    EXPECT_EQ(s.Run(dlg), 2);
}

TEST_F(WkeDialog, RefreshAtOneHundredFiftyPercentUsesTheSizeTableWithoutWatchdog) {
    // Page sizes expected after a refresh at 150 %. The check adds the root's padding, so for type
    // 5 the window is 1125 wide plus the left and right padding.
    struct Case {
        int type;
        int w, h;
    } cases[] = {{5, 1125, 705}, {12, 400, 400}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.type);
        SDlgWke dlg;
        dlg.SetPageType(c.type);
        Script s;
        s.When([&] { return dlg.IsPageLoaded(); },
               [&] {
                   // The scale has to be set before the refresh button is fired, because the size
                   // checked below is the one the refresh chooses at 150 %.
                   dlg.SetScale(150);
                   session.base = HttpsBase();
                   session.Apply();
                   // A page that never ends loading: the refresh must leave it alone.
                   static SilentListener listener;
                   // Switched after the first page has loaded, so only the refresh goes to the
                   // silent listener. Its load stays open while the size and the watchdog are
                   // checked.
                   session.base = listener.Url();
                   session.Apply();
                   uikittest::FireCommandOf(dlg, L"btn_flush");
                   CRect m = dlg.GetRoot()->GetPadding();
                   CRect rc = WindowRect(dlg.m_hWnd);
                   EXPECT_EQ(rc.Width(), c.w + m.left + m.right);
                   EXPECT_EQ(rc.Height(), c.h + m.top + m.bottom);
                   EXPECT_FALSE(dlg.GetWebViewControl()->IsLoadWatchdogEnabled());
                   // Runs the frame callback 3200 times at once, which puts the view through many
                   // frames without a real wait. With the watchdog off, none of them may bring up
                   // the error page.
                   for (int i = 0; i < 3200; ++i)
                       dlg.GetWebViewControl()->OnNextFrame();
                   EXPECT_FALSE(dlg.FindChildByName(L"wnd_error")->IsVisible());
                   dlg.EndDialog(1);
               });
        EXPECT_EQ(s.Run(dlg), 1);
        // The next row's dialog has to load a real page first, so the base must not stay on the
        // listener.
        session.base = HttpsBase();
        session.Apply();
    }
}

TEST_F(WkeDialog, NotificationStaysHiddenUntilLoadedThenSitsInTheCorner) {
    SDlgWke dlg;
    dlg.SetPageType(12);
    bool hiddenBefore = false;
    // Queued before the page's own messages: it runs once the dialog exists and
    // before any load result can arrive.
    uikittest::PostTask([&] {
        // The window test comes first because the lookup needs a dialog that exists. The answer is
        // kept outside the dialog, as the root is visible by the time the script's step runs; if
        // the task came too early or too late it would stay false and fail the last check.
        hiddenBefore = dlg.m_hWnd && !dlg.IsPageLoaded() && !dlg.FindChildByName(L"wnd_root")->IsVisible();
    });
    Script s;
    s.When([&] { return dlg.IsPageLoaded(); },
           [&] {
               EXPECT_TRUE(dlg.FindChildByName(L"wnd_root")->IsVisible());
               RECT work{};
               ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
               CRect rc = WindowRect(dlg.m_hWnd);
               // The corner is that of the work area, which leaves out the taskbar, with a gap of
               // 10 pixels. A work area ending at 1920 by 1040 puts the window's corner at 1910 by
               // 1030.
               EXPECT_EQ(rc.right, work.right - 10);
               EXPECT_EQ(rc.bottom, work.bottom - 10);
               EXPECT_TRUE(::GetWindowLongW(dlg.m_hWnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
               dlg.EndDialog(1);
           });
    EXPECT_EQ(s.Run(dlg), 1);
    EXPECT_TRUE(hiddenBefore);
}

TEST_F(WkeDialog, DeveloperToolsOnlyFromTheProgramFolder) {
    testsupport::TempDir outside(L"devtools");
    {
        // The file really exists, so it can be refused only for its place. The row with a path
        // that does not exist covers the other reason.
        std::ofstream f(outside / L"inspector.html");
        f << "x";
    }
    // Any file known to be in the program's folder will do; node.dll is there because the engine
    // was loaded from it.
    std::wstring inside = (testsupport::ExeDir() / L"node.dll").wstring();
    struct Case {
        std::wstring path;
        bool applied;
    } cases[] = {
        {(outside / L"inspector.html").wstring(), false}, {inside, true}, {L"C:\\no\\such.html", false}};
    for (auto& c : cases) {
        session.module.texts[L"DevToolPath"] = c.path;
        SDlgWke dlg;
        dlg.SetPageType(5);
        Script s;
        s.When([&] { return dlg.IsPageLoaded(); },
               [&] {
                   NodeViewInfo info = ViewInfo(dlg.GetWebView());
                   // The view's debug name tells whether the path was passed on to the engine.
                   EXPECT_EQ(std::string(info.debugName) == "showDevTools", c.applied);
                   dlg.EndDialog(1);
               });
        EXPECT_EQ(s.Run(dlg), 1);
    }
}

}  // namespace

namespace {

// Pictures of the loading page, a loaded login page and the error page at
// 100 % and 150 % (the engine's screen stays at 96 DPI), for people to look at.
TEST_F(WkeDialog, RendersLoadingLoginAndErrorPages) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        std::wstring suffix = L"_" + std::to_wstring(scale);
        {
            SDlgWke dlg;
            dlg.SetPageType(1);
            Script s;
            // This step needs just the window, not the page, since it is the loading state that
            // gets pictured.
            s.When([&] { return dlg.m_hWnd != nullptr; },
                   [&] {
                       // The stand-in may answer before this step runs: show the
                       // loading page again for its picture.
                       if (scale != 100)
                           dlg.SetScale(scale);
                       dlg.ShowLoading(true);
                       EXPECT_TRUE(dlg.IsLoadingShown());
                       EXPECT_TRUE(SOUI::SaveRenderTargetPng(*dlg.Render(),
                                                             uikittest::PngPath(L"wke_loading" + suffix)));
                   })
                .When([&] { return dlg.IsPageLoaded(); },
                      [&] {
                          // The loaded state again, after the loading picture and at the new scale.
                          ::SendMessageW(dlg.m_hWnd, UM_WKE_LOAD_RESULT, 0, 0);
                          CRect rc = WindowRect(dlg.m_hWnd);
                          CRect m = dlg.GetRoot()->GetPadding();
                          // The login page is 400 wide at 100 % and 600 at 150 %, with the padding
                          // added to both.
                          EXPECT_EQ(rc.Width(), SUiUtil::ScaleByPercent(400, scale) + m.left + m.right);
                          EXPECT_TRUE(SOUI::SaveRenderTargetPng(*dlg.Render(),
                                                                uikittest::PngPath(L"wke_login" + suffix)));
                          dlg.EndDialog(1);
                      });
            EXPECT_EQ(s.Run(dlg), 1);
        }
        {
            // The second dialog of each round gets a failing address for the picture of the error
            // page.
            session.base = HttpBase() + L"status/404/";
            session.Apply();
            SDlgWke dlg;
            dlg.SetPageType(5);
            Script s;
            s.When([&] { return dlg.m_hWnd != nullptr; },
                   [&] {
                       if (scale != 100)
                           dlg.SetScale(scale);
                   })
                .When([&] { return !failures.empty(); },
                      [&] {
                          EXPECT_TRUE(SOUI::SaveRenderTargetPng(*dlg.Render(),
                                                                uikittest::PngPath(L"wke_error" + suffix)));
                          dlg.EndDialog(1);
                      });
            EXPECT_EQ(s.Run(dlg), 1);
            // Without this the report from the 100 % round would satisfy the wait at 150 % at
            // once, and the picture could be taken before the error page is up.
            failures.clear();
            session.base = HttpsBase();
            session.Apply();
        }
    }
}

}  // namespace

namespace {

// A file that cannot be opened gives an empty string, and the wait in the browser test relies on
// that until the log exists. Binary mode keeps the line ends as they were written.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Opening an address goes to the system's browser: under Wine that is
// "winebrowser.exe" "%1", here our recording stand-in, which opens nothing.
TEST(WkeBrowser, WebAddressesReachTheBrowserAndOthersNever) {
    wchar_t sys[MAX_PATH] = {};
    ::GetSystemDirectoryW(sys, MAX_PATH);
    // FALSE lets the copy replace a file of that name in the system directory, so the test can run
    // repeatedly. The copy must be in place before the first address is opened.
    ASSERT_TRUE(::CopyFileW((testsupport::ExeDir() / L"winebrowser.exe").c_str(),
                            (std::wstring(sys) + L"\\winebrowser.exe").c_str(), FALSE));
    testsupport::TempDir dir(L"browser");
    std::filesystem::path log = dir / L"opened.txt";
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
    // Takes out any recording opener, so that an accepted address really goes to the system.
    SDlgWke::SetShellOpener(nullptr);
    EXPECT_FALSE(SDlgWke::OpenPageAddress(nullptr, L"C:\\windows\\system32\\notepad.exe"));
    EXPECT_FALSE(SDlgWke::OpenPageAddress(nullptr, L"javascript:alert(1)"));
    EXPECT_TRUE(SDlgWke::OpenPageAddress(nullptr, L"https://example.test/help?a=1&b=中"));
    // The browser is a process of its own and writes its log some time after OpenPageAddress has
    // returned, hence the polling for up to 20 seconds. The short sleep after it leaves room for a
    // further line that should not come.
    DWORD end = ::GetTickCount() + 20000;
    while (ReadAll(log).empty() && static_cast<int>(end - ::GetTickCount()) > 0)
        ::Sleep(50);
    ::Sleep(300);
    // The Chinese character arrives as the UTF-8 bytes E4 B8 AD. As the whole log is compared,
    // this also shows that the two refused addresses never reached the browser.
    EXPECT_EQ(ReadAll(log), "https://example.test/help?a=1&b=\xE4\xB8\xAD\n");
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
}

}  // namespace
