// The dashboard page: its figures with their rounding, the page bound by the
// test to a host and a root, the figures reaching the fixture page through
// our web engine's script calls, the button's pulse, the load states, and a
// page destroyed while its task waits for the UI thread.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "UI/online/DashboardFigures.h"
#include "UI/online/OnlineRenewDashboardHandler.h"
#include "UI/online/OnlineRenewHandler.h"
#include "frame/RunOnUiThread.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SRender.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/CModalWndStack.h"
#include "uikit/SWkeWebkit.h"

namespace {

using Figures = std::vector<std::pair<std::string, std::string>>;

// The inputs 12.25 and -0.25 are exact in binary, so they are true ties: 12.25 gives 12.3 and
// -0.25 gives -0.3. Byte counts are divided by 2^30, so 8589934592 becomes 8.0GB. Rates are
// divided by 1024 and rounded to a whole number before one decimal is printed: 1536 is 1.5 and
// shows 2.0, 511 is just under 0.5 and shows 0.0, 2560 is 2.5 and shows 3.0.
TEST(DashboardFigures, FiveObjectsWithTheirRounding) {
    SystemSnapshot s;
    s.cpuUsage = 12.25;  // halves go away from zero
    s.cpuGHz = 3.04;
    s.gpuUsage = -0.25;
    s.gpuTemperature = 65.0;
    s.memoryPercent = 49.96;
    s.memoryUsed = 8589934592ull;
    s.memoryTotal = 17179869184ull;
    s.diskReadRate = 1536;  // 1.5 KiB/s
    s.diskWriteRate = 511;
    s.netReceiveRate = 0;
    s.netSendRate = 2560;
    // The two clock values differ so that a mix-up shows: the first must land in the disk figure,
    // the second in the network figure.
    const Figures f = BuildDashboardFigures(s, 1700000000123ull, 1700000000456ull);
    const Figures expected = {
        {"updateCpuData", R"({"usage":12.3,"frequency":3.0})"},
        {"updateGpuData", R"({"usage":-0.3,"temperature":65.0})"},
        {"updateMemoryData", R"({"usage":50.0,"usedMemory":"8.0GB","totalMemory":"16.0GB"})"},
        {"updateDiskChartData", R"({"timestamp":1700000000123,"readSpeed":2.0,"writeSpeed":0.0})"},
        {"updateNetworkChartData",
         R"({"timestamp":1700000000456,"status":"ethernet","uploadSpeed":3.0,"downloadSpeed":0.0})"},
    };
    EXPECT_EQ(f, expected);
}

// The status follows the raw rates, not the rounded speeds: 0.001 bytes per second would print as
// 0.0 but still counts as a connected network. Only when both rates are zero is the figure
// "disconnected".
TEST(DashboardFigures, AQuietNetworkIsDisconnected) {
    SystemSnapshot zero;
    const Figures f = BuildDashboardFigures(zero, 5, 6);
    ASSERT_EQ(f.size(), 5u);
    EXPECT_EQ(f[2].second, R"({"usage":0.0,"usedMemory":"0.0GB","totalMemory":"0.0GB"})");
    EXPECT_EQ(f[4].second,
              R"({"timestamp":6,"status":"disconnected","uploadSpeed":0.0,"downloadSpeed":0.0})");
    SystemSnapshot receiving;
    receiving.netReceiveRate = 0.001;
    EXPECT_NE(BuildDashboardFigures(receiving, 5, 6)[4].second.find("\"ethernet\""), std::string::npos);
    // The clock is the system's, in milliseconds since 1970.
    EXPECT_GT(DashboardClockMs(), 1600000000000ull);
}

// The host window of the page: runs the figures step and passes timers on.
OnlineRenewDashboardHandler* g_page = nullptr;
int g_pulses = 0;
// Worker steps reach the UI thread through UM_RUN_ON_UI, so they run only while the test pumps
// messages. Timers go to the page by way of g_page; while that is null, before MakePage and after
// TearDown, they fall through to the default procedure.
LRESULT CALLBACK HostProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == UM_RUN_ON_UI) {
        RunQueuedUiCall(h, m, w);
        return 0;
    }
    if (m == WM_TIMER && g_page) {
        if (w == OnlineRenewDashboardHandler::kPulseTimer)
            ++g_pulses;
        g_page->OnTimer(static_cast<UINT_PTR>(w));
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

// Two windows stand in for the main window: hostWnd_ receives the timers and the queued UI calls,
// while host_ holds the page's layout and is what gets rendered. A test calls MakePage, then Bind,
// then InitWebPage, and StartMonitor last; some stop short of a step to check the page without it.
class DashboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        // The widget class is registered once per process, since the application object is shared
        // by all tests; the comma expression only gives the static a value.
        static bool registered = (uikittest::TheApp()->RegisterWindowClass<SOUI::SWkeWebkit>(), true);
        (void)registered;
        webtest::UseNodeEngine();
        // Bindings belong to the engine and not to a page, so they are cleared to let the isBound
        // check see what this test's page has bound.
        webtest::Node().clearBindings();
        hostWnd_ = uikittest::MakeMessageWindow(L"OnlineDashboardHost", HostProc);
        host_ = std::make_unique<SOUI::SHostWnd>(L"LAYOUT:TEST_DASHBOARD_HOST");
        ASSERT_TRUE(host_->Create(nullptr, WS_POPUP, 0, 0, 0, 900, 560));
        pugi::xml_document doc;
        // The page's layout is loaded as plain XML and its nodes are created under the host's
        // root, so Find reaches them by the names the page itself uses.
        ASSERT_TRUE(SOUI::SApplication::getSingletonPtr()->LoadXmlDocument(
            doc, L"LAYOUT", L"XML_PAGE_ONLINE_RENEW_DASHBOARD"));
        host_->GetRoot()->CreateChildren(doc.child("include"));
        // The pulse's art comes with the page when it is switched on.
        Find(L"animate_btn_renew")->SetAttribute(L"skin", L"skin_ai_renew_pulse");
        host_->UpdateLayout();
    }
    void TearDown() override {
        // The page goes first because it still holds the host window and the root it got from
        // Bind.
        page_.reset();
        g_page = nullptr;
        host_->DestroyWindow();
        host_.reset();
    }
    // The page is made but not bound. Its snapshot source is replaced by fixed values, so the
    // figures are the same on every machine: 6442450944 of 17179869184 bytes is 6 of 16 GiB, which
    // is 37.5 percent. Fields left alone keep their defaults, so the network figure reads as
    // disconnected.
    void MakePage() {
        page_ = std::make_unique<OnlineRenewDashboardHandler>(container_);
        g_page = page_.get();
        page_->SetSnapshotSource([](SystemSnapshot& s) {
            s.cpuUsage = 37.5;
            s.memoryUsed = 6442450944ull;
            s.memoryTotal = 17179869184ull;
            s.memoryPercent = 37.5;
        });
    }
    void Bind() { page_->BindWindows(hostWnd_, host_->GetRoot()); }
    SOUI::SWindow* Find(const wchar_t* name) { return host_->GetRoot()->FindChildByName(name); }
    // Reads back the scripts the engine recorded for the page's view, oldest first. A page without
    // a view gives an empty list as well, so a test that expects no scripts should make sure the
    // view exists.
    std::vector<std::wstring> Scripts() {
        std::vector<std::wstring> out;
        wkeWebView view = page_->GetWebView() ? page_->GetWebView()->GetWebView() : nullptr;
        int n = view ? webtest::Node().scriptCount(view) : 0;
        for (int i = 0; i < n; ++i) {
            wchar_t buf[2048] = {};
            webtest::Node().getScript(view, i, buf, 2048);
            out.push_back(buf);
        }
        return out;
    }
    // An empty result means that the window is missing or has no background skin.
    std::wstring SkinOf(const wchar_t* name) {
        SOUI::SWindow* w = Find(name);
        return w && w->GetBkgndSkin() ? std::wstring(w->GetBkgndSkin()->GetName().c_str()) : L"";
    }
    // The scale is put back to 100 at the end, so that what follows in the test works on the usual
    // layout.
    void Render(const std::wstring& name) {
        for (int scale : {100, 150}) {
            host_->SetScale(scale);
            host_->UpdateLayout();
            const std::wstring png = (testsupport::ExeDir() /
                                      (L"online_dashboard_" + name + L"_" + std::to_wstring(scale) + L".png"))
                                         .wstring();
            EXPECT_TRUE(SOUI::SaveRenderTargetPng(*host_->Render(), png));
        }
        host_->SetScale(100);
        host_->UpdateLayout();
    }

    // Declared before page_, which is constructed with it, so that it is destroyed after the page.
    OnlineRenewHandler container_;
    HWND hostWnd_ = nullptr;
    std::unique_ptr<SOUI::SHostWnd> host_;
    std::unique_ptr<OnlineRenewDashboardHandler> page_;
};

TEST_F(DashboardTest, TheBoundPageSendsTheFiguresToTheFixturePage) {
    MakePage();
    Bind();
    page_->InitWebPage();
    ASSERT_TRUE(page_->GetWebView());
    EXPECT_TRUE(Find(L"wnd_dashboard_loading")->IsVisible());
    EXPECT_EQ(Find(L"text_dashboard_loading")->GetWindowText(), L"加载中...");
    unsigned argc = 0;
    EXPECT_TRUE(webtest::Node().isBound("jsDashboardClick", &argc));
    EXPECT_EQ(argc, 1u);
    EXPECT_NE(std::string(webtest::ViewInfo(page_->GetWebView()->GetWebView()).url).find("index.html"),
              std::string::npos);
    ASSERT_TRUE(webtest::PumpUntil([this] { return !Find(L"wnd_dashboard_loading")->IsVisible(); }));
    EXPECT_TRUE(page_->GetWebView()->IsVisible());

    page_->StartMonitor();
    EXPECT_FALSE(page_->GetTaskId().empty());
    // Each of the five figures is sent as two scripts, a JSON.parse and then the page function's
    // call, so ten scripts make one full round.
    ASSERT_TRUE(webtest::PumpUntil([this] { return Scripts().size() >= 10; }));
    const std::vector<std::wstring> scripts = Scripts();
    const wchar_t* names[] = {L"updateCpuData", L"updateGpuData", L"updateMemoryData", L"updateDiskChartData",
                              L"updateNetworkChartData"};
    for (int i = 0; i < 5; ++i) {
        // "JSON.parse" is 10 characters long, so substr(10) leaves the bracketed argument. Putting
        // the function's name in front of it must give exactly the second script of the pair.
        const std::wstring& parse = scripts[2 * i];
        const std::wstring& call = scripts[2 * i + 1];
        EXPECT_EQ(parse.rfind(L"JSON.parse('{", 0), 0u) << parse;
        // The page function gets the object that JSON.parse made of the text.
        EXPECT_EQ(call, std::wstring(names[i]) + parse.substr(10)) << call;
    }
    // The call for figure i is at index 2 * i + 1: CPU at 1, memory at 5, network at 9.
    EXPECT_EQ(scripts[1], L"updateCpuData('{\"usage\":37.5,\"frequency\":0.0}')");
    EXPECT_EQ(scripts[5],
              L"updateMemoryData('{\"usage\":37.5,\"usedMemory\":\"6.0GB\",\"totalMemory\":\"16.0GB\"}')");
    EXPECT_NE(scripts[9].find(L"\"status\":\"disconnected\""), std::wstring::npos);
    // Timer 63 runs on the host.
    EXPECT_TRUE(::KillTimer(hostWnd_, OnlineRenewDashboardHandler::kPulseTimer));
    Render(L"loaded");
}

// Selecting tab 1 clears the update flag and tab 0 sets it again. The page reports the event as
// not handled, so that others can act on the tab change too.
TEST_F(DashboardTest, WithTheUpdateFlagClearNothingIsSent) {
    MakePage();
    Bind();
    page_->InitWebPage();
    ASSERT_TRUE(webtest::PumpUntil([this] { return !Find(L"wnd_dashboard_loading")->IsVisible(); }));
    SOUI::EventTabSelChanged toMain(nullptr);
    toMain.uNewSel = 1;
    page_->OnTabSelChanged(&toMain);
    EXPECT_FALSE(page_->IsUpdating());
    EXPECT_FALSE(page_->IsMsgHandled());
    page_->StartMonitor();
    // There is no condition to wait for when nothing should happen, so the test pumps for a fixed
    // time. A plain sleep would prove nothing, because the task's steps could not reach the UI
    // thread.
    webtest::PumpFor(800);
    EXPECT_TRUE(Scripts().empty());
    SOUI::EventTabSelChanged back(nullptr);
    back.uNewSel = 0;
    page_->OnTabSelChanged(&back);
    EXPECT_TRUE(page_->IsUpdating());
}

// The thread that destroys the page is the one the task's send is waiting for. A destructor that
// only waited for the task would therefore deadlock; it has to let the pending step through, and
// that step must then do nothing.
TEST_F(DashboardTest, DestroyedWhileItsTaskWaitsForTheUiThread) {
    MakePage();
    Bind();
    page_->InitWebPage();
    ASSERT_TRUE(webtest::PumpUntil([this] { return !Find(L"wnd_dashboard_loading")->IsVisible(); }));
    const size_t before = Scripts().size();
    page_->StartMonitor();
    // No messages are served: the task's first step waits in its send.
    ::Sleep(300);
    auto started = std::chrono::steady_clock::now();
    // Taken before the reset, as the page cannot be asked afterwards. The web control sits in
    // host_'s window tree, so its scripts can still be counted once the page is gone.
    wkeWebView view = page_->GetWebView()->GetWebView();
    page_.reset();
    g_page = nullptr;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
    // The step that got through found the page closing and sent nothing.
    EXPECT_EQ(webtest::Node().scriptCount(view), static_cast<int>(before));
    // KillTimer fails when the window has no such timer, which shows that the destructor stopped
    // the pulse.
    EXPECT_FALSE(::KillTimer(hostWnd_, OnlineRenewDashboardHandler::kPulseTimer));
}

TEST_F(DashboardTest, TheButtonPulsesUntilHoveredAndEventsComeOnlyFromItsRoot) {
    MakePage();
    // Unbound: the map handles nothing.
    SOUI::SWindow* button = Find(L"btn_ai_renew");
    // Events are built by hand, and nameFrom is set explicitly because the page's event map goes
    // by that name: further down, the same button under another name is not handled.
    SOUI::EventSwndMouseHover hover(button);
    hover.nameFrom = L"btn_ai_renew";
    EXPECT_FALSE(page_->_HandleEvent(&hover));

    Bind();
    EXPECT_EQ(SkinOf(L"btn_ai_renew"), L"skin_btn_ai_renew_transparent");
    page_->StartMonitor();
    EXPECT_TRUE(page_->_HandleEvent(&hover));
    EXPECT_FALSE(hover.bubbleUp);
    EXPECT_EQ(SkinOf(L"btn_ai_renew"), L"skin_btn_ai_renew");
    EXPECT_FALSE(::KillTimer(hostWnd_, OnlineRenewDashboardHandler::kPulseTimer));  // hovering stopped it
    Render(L"hovered");

    SOUI::EventSwndMouseLeave leave(button);
    leave.nameFrom = L"btn_ai_renew";
    EXPECT_TRUE(page_->_HandleEvent(&leave));
    EXPECT_EQ(SkinOf(L"btn_ai_renew"), L"skin_btn_ai_renew_transparent");
    auto* pulse = static_cast<SOUI::SGifPlayer*>(Find(L"animate_btn_renew"));
    EXPECT_TRUE(pulse->IsPlaying());
    // Success proves that leaving the button started the timer again. It also removes the timer,
    // so the pulses below come only from the direct OnTimer calls.
    EXPECT_TRUE(::KillTimer(hostWnd_, OnlineRenewDashboardHandler::kPulseTimer));

    // Timer 63 starts the pulse again and leaves the message to others.
    pulse->Stop();
    page_->SetMsgHandled(TRUE);
    page_->OnTimer(OnlineRenewDashboardHandler::kPulseTimer);
    EXPECT_FALSE(page_->IsMsgHandled());
    EXPECT_TRUE(pulse->IsPlaying());
    pulse->Stop();
    // Another timer id must not start the animation.
    page_->OnTimer(62);
    EXPECT_FALSE(pulse->IsPlaying());

    // A click leads to the main page; the figures task keeps running.
    SOUI::EventCmd click(button);
    click.nameFrom = L"btn_ai_renew";
    EXPECT_TRUE(page_->_HandleEvent(&click));
    EXPECT_FALSE(page_->GetTaskId().empty());

    // The same name outside the root is not the page's; an event without a
    // sender window passes the root test.
    SOUI::SHostWnd other(L"LAYOUT:TEST_DASHBOARD_HOST");
    ASSERT_TRUE(other.Create(nullptr, WS_POPUP, 0, 0, 0, 100, 100));
    // Created under a second host, so it has the right name but is not a descendant of the root
    // the page was bound to.
    SOUI::SWindow* stranger =
        other.GetRoot()->CreateChildren(L"<imgbtn name=\"btn_ai_renew\" pos=\"0,0,10,10\"/>");
    SOUI::EventSwndMouseHover outside(stranger);
    outside.nameFrom = L"btn_ai_renew";
    EXPECT_FALSE(page_->_HandleEvent(&outside));
    SOUI::EventSwndMouseHover senderless(nullptr);
    senderless.nameFrom = L"btn_ai_renew";
    EXPECT_TRUE(page_->_HandleEvent(&senderless));
    SOUI::EventSwndMouseHover otherName(button);
    otherName.nameFrom = L"btn_html";
    EXPECT_FALSE(page_->_HandleEvent(&otherName));
    other.DestroyWindow();
}

TEST_F(DashboardTest, APageThatFailsToLoadSaysSo) {
    MakePage();
    Bind();
    page_->InitWebPage();
    // The good page is loaded first so that the panel is hidden; its return then belongs to the
    // failed load.
    ASSERT_TRUE(webtest::PumpUntil([this] { return !Find(L"wnd_dashboard_loading")->IsVisible(); }));
    page_->LoadWebPage(testsupport::ExeDir().wstring() + L"\\html\\missing.html");
    ASSERT_TRUE(webtest::PumpUntil([this] { return Find(L"wnd_dashboard_loading")->IsVisible(); }));
    EXPECT_EQ(Find(L"text_dashboard_loading")->GetWindowText(), L"加载失败");
    Render(L"failed");
}

// The text control serves as a root in which the web view cannot be found. InitWebPage has to
// accept that, and the last call passes simply by returning.
TEST_F(DashboardTest, AMissingWebViewLeavesThePageWithoutOne) {
    MakePage();
    page_->BindWindows(hostWnd_, Find(L"text_pc_name"));  // a root without "ui_html"
    page_->InitWebPage();
    EXPECT_FALSE(page_->GetWebView());
    page_->PushFigures();  // nothing to send to
}

TEST_F(DashboardTest, TheScriptCallOpensTheHardwareDialogOnlyForThePage) {
    // Without the page, or from no page at all, nothing opens.
    int param = 0;
    EXPECT_EQ(OnlineRenewDashboardHandler::OnJsDashboardClick(nullptr, nullptr), jsUndefined());
    // A second argument that is not null is not enough to open the dialog when the first one is
    // null.
    EXPECT_EQ(OnlineRenewDashboardHandler::OnJsDashboardClick(nullptr, &param), jsUndefined());
    EXPECT_TRUE(CModalWndStack::Instance()->IsEmpty());
    // Called by the program's own page the dialog runs; the modal stack ends
    // it. The step captures nothing of this test's own: had the dialog not
    // run, the step would still be waiting at the test's end and fail it.
    MakePage();
    Bind();
    page_->InitWebPage();
    ASSERT_TRUE(page_->GetWebView());
    ASSERT_TRUE(webtest::PumpUntil([this] { return !Find(L"wnd_dashboard_loading")->IsVisible(); }));
    auto closed = std::make_shared<bool>(false);
    // The step must be queued before the script call, because that call does not return while the
    // modal dialog is open. It runs inside the dialog's message loop, notes that a dialog was
    // there and closes it, which lets the call return.
    uikittest::WhenReady([] { return !CModalWndStack::Instance()->IsEmpty(); },
                         [closed] {
                             *closed = !CModalWndStack::Instance()->IsEmpty();
                             CModalWndStack::Instance()->CloseAll();
                         });
    wchar_t answer[64] = {};
    // The click goes through the engine as the page's own script would send it, so the binding
    // made by InitWebPage is tested along with the handler.
    EXPECT_NE(webtest::Node().call(page_->GetWebView()->GetWebView(), "jsDashboardClick(1)", answer, 64), 0);
    EXPECT_TRUE(*closed) << "the hardware dialog did not run";
    EXPECT_TRUE(CModalWndStack::Instance()->IsEmpty());
}

}  // namespace
