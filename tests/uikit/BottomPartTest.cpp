// The main window's bottom bar: version text and update button, the
// advertisement page and its status scripts, and the addresses its buttons
// open (only web addresses reach the shell).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "Share/CopyData.h"
#include "shipped/soui/SRender.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/PartHost.h"
#include "tests/uikit/UiKitTestApp.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/CopyDataRecord.h"
#include "uikit/PromoServices.h"
#include "uikit/RegisterUiKitWidgets.h"
#include "uikit/SPartBottom.h"
#include "uikit/SWkeWebkit.h"

using namespace SOUI;
using parttest::RecordingMain;

namespace {

// The advertisement bridge as the bar drives it.
struct FakeBridge : IBLLAdvertiseBridge, IBLLAdvertiseMgr {
    // The list belongs to the fixture, not to the bridge. BottomTest declares it before its main
    // window, so it is destroyed after the window and can still take a call logged while the
    // window goes down.
    std::vector<std::string>* calls;
    explicit FakeBridge(std::vector<std::string>* c) : calls(c) {}
    // The logged word tells an attached view ("view") from a null one ("no view"), so the expected
    // order lists can check which of the two was handed over.
    void SetWebView(SWkeWebkit* v) override { calls->push_back(v ? "view" : "no view"), view = v; }
    SWkeWebkit* GetWebView() const override { return view; }
    void SetHostHwnd(HWND) override { calls->push_back("host"); }
    void SetListener(IBLLAdvertiseUI* l) override { calls->push_back("listener"), listener = l; }
    bool BindScript() override { return calls->push_back("bind"), true; }
    // One object plays both bridge and manager, so their calls land in one list in the order they
    // were made. The getter is const but hands out a mutable manager, hence the cast.
    IBLLAdvertiseMgr* GetManager() const override { return const_cast<FakeBridge*>(this); }
    void Reserved() override {}
    bool Open(const wchar_t*, const wchar_t*, const wchar_t*) override { return true; }
    // This is the manager's own overload. It logs nothing, so "listener" in the list stands for
    // the bridge's overload alone.
    void SetListener(IBLLAdvertiseMgrInterface*) override {}
    void SetUserId(const wchar_t* id) override {
        // Each wide character is cut down to one char, which keeps the text right for ASCII ids
        // only: u77 is logged as "user u77".
        calls->push_back("user " + std::string(id, id + wcslen(id)));
    }
    void SetSwitch(bool) override {}
    SWkeWebkit* view = nullptr;
    IBLLAdvertiseUI* listener = nullptr;
};

struct BottomTest : ::testing::Test {
    accounttest::FakeAccountModule* account = nullptr;
    std::vector<std::string> bridgeCalls;
    // Not owned: the factory passes the object to its caller and keeps this pointer for the test.
    // It stays null until a bar asks for a bridge, and afterwards names the one made last.
    FakeBridge* bridge = nullptr;
    RecordingMain main;
    SPartBottom* bottom = nullptr;

    void SetUp() override {
        // The comma expression does the registration inside the initialiser of a static, so it
        // runs for the first test of this fixture and is skipped for later ones in the same
        // process.
        static bool once =
            (uikit::RegisterUiKitWidgets(uikittest::TheApp(), nullptr, [] { webtest::UseNodeEngine(); }),
             true);
        (void)once;
        parttest::UseServerSettings();
        account = &parttest::ResetAccount();
        // This must be in place before Build, which makes the bar that asks for its bridge. The
        // lambda uses the fixture's members, which is why TearDown takes it out again.
        SetAdvertiseBridgeFactory([this] {
            auto b = std::make_unique<FakeBridge>(&bridgeCalls);
            bridge = b.get();
            return b;
        });
    }
    void TearDown() override {
        SetAdvertiseBridgeFactory(nullptr);
        // Messages still queued are handled here, while the main window exists: as a member it is
        // destroyed only after TearDown.
        uikittest::PumpMessages();
    }
    // The first argument makes the caption's handler and is null here, so these tests run the bar
    // alone. Set the account's fields before calling this when the bar is to start with them. A
    // failed assertion leaves only this function, with bottom still null.
    void Build() {
        ASSERT_TRUE(main.Build(nullptr, [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* {
            return new SPartBottom(&m, p);
        }));
        bottom = static_cast<SPartBottom*>(main.Bottom()->GetPartHandler());
    }
    SWindow* Child(const wchar_t* name) { return main.Bottom()->FindChildByName(name); }
    bool HasSkin(const wchar_t* name, const wchar_t* skin) {
        SWindow* w = Child(name);
        // Skins are compared as objects, looked up at the window's own scale. The middle check
        // keeps a window without a skin from matching a lookup that finds nothing.
        return w && w->GetBkgndSkin() && w->GetBkgndSkin() == GETSKIN(skin, w->GetScale());
    }
};

TEST_F(BottomTest, VersionTextAndUpdateButtonByTextComparison) {
    // The program's version counts as 350 (shown as v3.5.0) and is compared character by
    // character. "36" is newer because 6 beats 5 in second place; "3491" loses there with 4,
    // "1000" already loses in first place, and equal or empty text is not newer.
    struct Case {
        const wchar_t* online;
        bool shown;
    } cases[] = {{L"351", true}, {L"350", false},  {L"3491", false},
                 {L"36", true},  {L"1000", false}, {L"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::string(c.online, c.online + wcslen(c.online)));
        EXPECT_EQ(SPartBottom::IsNewerVersion(c.online), c.shown);
    }
    account->onlineVersion = L"36";
    Build();
    EXPECT_EQ(std::wstring(Child(L"version")->GetWindowText()), L"版本号：v3.5.0");
    EXPECT_TRUE(Child(L"btn_update")->IsVisible());
    // A second window is built for the second answer, so the button is checked on a bar that
    // started with "1000".
    RecordingMain other;
    account->onlineVersion = L"1000";
    ASSERT_TRUE(other.Build(nullptr, [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* {
        return new SPartBottom(&m, p);
    }));
    EXPECT_FALSE(other.Bottom()->FindChildByName(L"btn_update")->IsVisible());
}

TEST_F(BottomTest, AdSwitchOffHidesTheViewAndRequestsNothing) {
    account->adEnabled = false;
    Build();
    EXPECT_FALSE(Child(L"ui_ad")->IsVisible());
    EXPECT_TRUE(account->builtPaths.empty());
    // The bridge is still set up, in the order it expects.
    EXPECT_EQ(bridgeCalls, (std::vector<std::string>{"view", "host", "listener", "bind"}));
    ASSERT_NE(bridge->listener, nullptr);
    account->userId = L"u77";
    // The id was set after the bar was built, so the "user u77" entry shows that the listener
    // reads the account at the click and passes the id to the manager it is given.
    bridge->listener->BeforeAdClick(bridge);
    EXPECT_EQ(bridgeCalls.back(), "user u77");
}

TEST_F(BottomTest, AdSwitchOnLoadsTheSignedAddressAndShowsTheViewOnlyWhenItLoads) {
    account->adEnabled = true;
    account->baseOverride = webtest::HttpBase();
    Build();
    EXPECT_EQ(account->builtPaths, std::vector<std::wstring>{L"Index/Ad/newClientAd?"});
    EXPECT_EQ(account->lastJson, L"{\"dev\":\"soui\",\"theme\":\"default\"}");
    SWkeWebkit* view = bottom->GetAdView();
    ASSERT_NE(view, nullptr);
    // No messages have been pumped since Build, so the page cannot have reported its load yet. The
    // view must start hidden and appear only during the wait below.
    EXPECT_FALSE(view->IsVisible());
    EXPECT_TRUE(webtest::PumpUntil([&] { return view->IsVisible() != FALSE; }));
    std::string loaded = webtest::ViewInfo(view->GetWebView()).url;
    EXPECT_NE(loaded.find("Index/Ad/newClientAd?"), std::string::npos) << loaded;

    // A page that fails hides the view again.
    view->SetAttribute(L"url", (L"http://127.0.0.1:" + std::to_wstring(webtest::ClosedPort()) + L"/").c_str(),
                       FALSE);
    // The failure arrives through messages, so hiding is waited for instead of being checked right
    // after the new address is set.
    EXPECT_TRUE(webtest::PumpUntil([&] { return view->IsVisible() == FALSE; }));
}

TEST_F(BottomTest, StatusRecordRunsItsScriptInTheAdViewOtherSizesAreIgnored) {
    account->adEnabled = true;
    account->baseOverride = webtest::HttpBase();
    Build();
    wkeWebView view = bottom->GetAdView()->GetWebView();
    ASSERT_NE(view, nullptr);
    // The page may have run scripts of its own, so the test counts from here. Script indexes start
    // at zero: with 2 run before, the new one has index 2 and the count becomes 3.
    int before = webtest::Node().scriptCount(view);
    CopyDataRecord record;
    record.command = kCopyDataAdScript;
    SendCopyDataText(&record, L"adStatus('下载中')", main.m_hWnd, 0);  // the bar answers 0
    ASSERT_EQ(webtest::Node().scriptCount(view), before + 1);
    wchar_t buf[128] = {};
    webtest::Node().getScript(view, before, buf, 128);
    EXPECT_EQ(std::wstring(buf), L"adStatus('下载中')");

    // Another size, and another id of the right size, run nothing.
    std::vector<char> shortRecord(100, 0);
    COPYDATASTRUCT cds{0, static_cast<DWORD>(shortRecord.size()), shortRecord.data()};
    ::SendMessageW(main.m_hWnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds));
    CopyDataRecord other;
    other.command = kCopyDataCaptionScript;
    SendCopyDataText(&other, L"x()", main.m_hWnd, 0);
    // One check covers both records sent above: had either of them run a script, the count would
    // have gone past before + 1.
    EXPECT_EQ(webtest::Node().scriptCount(view), before + 1);
}

TEST_F(BottomTest, SkinsKeepEmptyArgumentsAndApplyAtOnceAfterInitialisation) {
    account->onlineVersion = L"351";
    ASSERT_TRUE(main.Build(nullptr, [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* {
        auto* b = new SPartBottom(&m, p);
        // The arguments are the website, customer-service and update skins, in that order. They
        // are set before the part is initialised, so the handler has to keep them and apply them
        // once its buttons exist.
        b->SetButtonSkins(L"skin_icon_website", L"skin_icon_kefu", L"skin_icon_download");
        return b;
    }));
    bottom = static_cast<SPartBottom*>(main.Bottom()->GetPartHandler());
    EXPECT_TRUE(HasSkin(L"btn_customer", L"skin_icon_kefu"));
    // The bar as the main window shows it, with the update button.
    for (int scale : {100, 150}) {
        main.SetScale(scale);
        webtest::PumpFor(50);
        EXPECT_TRUE(
            souitest::RenderHostToPng(main, uikittest::PngPath(L"bottom_bar_" + std::to_wstring(scale))));
    }
    main.SetScale(100);
    // The empty middle argument leaves the customer button as it was. The other two change at
    // once, so website and update now show the download and website skins.
    bottom->SetButtonSkins(L"skin_icon_download", L"", L"skin_icon_website");
    EXPECT_EQ(bottom->GetCustomerSkin(), L"skin_icon_kefu");
    EXPECT_TRUE(HasSkin(L"btn_web", L"skin_icon_download"));
    EXPECT_TRUE(HasSkin(L"btn_update", L"skin_icon_website"));
    EXPECT_TRUE(HasSkin(L"btn_customer", L"skin_icon_kefu"));
}

TEST_F(BottomTest, ButtonsOpenTheirAddressesAndOnlyWebAddresses) {
    parttest::BrowserLog browser;
    // The number is the total of lines logged since the test began, not of new ones, so each later
    // wait asks for one more.
    auto waitFor = [&](size_t lines) { return browser.WaitFor(lines); };
    auto lineCount = [&] { return browser.Lines(); };
    // An empty official-site setting opens the product's page instead.
    account->officialSite = L"";
    EXPECT_TRUE(SPartBottom::OpenOfficialSite(nullptr));
    std::string opened = waitFor(1);
    EXPECT_NE(opened.find("https://localhost:"), std::string::npos) << opened;
    account->officialSite = L"https://example.test/site";
    EXPECT_TRUE(SPartBottom::OpenOfficialSite(nullptr));
    EXPECT_NE(waitFor(2).find("https://example.test/site\n"), std::string::npos);

    // A setting that names a program or a file is refused.
    struct Case {
        const wchar_t* url;
        const wchar_t* fallback;
        bool opened;
    } cases[] = {{L"C:\\windows\\system32\\notepad.exe", L"https://example.test/f", false},
                 {L"file:///C:/windows/win.ini", L"", false},
                 {L"", L"calc.exe", false},
                 {L"HTTP://example.test/upper", L"", true}};
    for (const Case& c : cases)
        EXPECT_EQ(SPartBottom::OpenUrl(nullptr, c.url, c.fallback), c.opened);
    EXPECT_NE(waitFor(3).find("HTTP://example.test/upper\n"), std::string::npos);
    // Two official-site openings and the upper-case address make three; the refused cases added no
    // line.
    EXPECT_EQ(lineCount(), 3u);

    // The customer-service button opens the module's service page; the update
    // button asks the caption (command 4).
    Build();
    uikittest::FireCommandOf(main, L"btn_customer");
    EXPECT_EQ(account->serviceCalls, std::vector<std::wstring>{L"Velmora一键重装|pc_button"});
    uikittest::FireCommandOf(main, L"btn_update");
    uikittest::PumpMessages();
    EXPECT_EQ(main.commands, (std::vector<int>{4}));
}

}  // namespace

namespace {

// The overseas variant loads no advertisement and opens the "kfurl" setting,
// or its chat page, for customer service.
TEST_F(BottomTest, OverseasVariantHasNoAdAndOpensTheChatSetting) {
    // The switch is on, so the empty path list below is the variant's own doing and not the
    // setting's.
    account->adEnabled = true;
    account->onlineVersion = L"400";
    // The fixture's Build makes the standard bar with the default layouts, so this test builds the
    // window itself and works with its own pointer, ovs; bottom stays null.
    ASSERT_TRUE(main.Build(
        nullptr,
        [](RecordingMain& m, SCtrlPart* p) -> ISCtrlPartHandler* { return new SPartBottomOvs(&m, p); },
        L"LAYOUTGLOBAL:part_main_caption", L"LAYOUTGLOBAL:part_main_bottom_ovs"));
    auto* ovs = static_cast<SPartBottomOvs*>(main.Bottom()->GetPartHandler());
    EXPECT_TRUE(account->builtPaths.empty());
    EXPECT_FALSE(Child(L"ui_ad")->IsVisible());
    EXPECT_EQ(ovs->GetWebSkin(), L"gs_os_btn_web");
    parttest::BrowserLog browser;
    account->values[L"kfurl"] = L"https://kefu.example.test/chat";
    ovs->OnBtnCustomer(nullptr);
    EXPECT_EQ(browser.WaitFor(1), "https://kefu.example.test/chat\n");
    account->values[L"kfurl"] = L"notepad.exe";  // not a web address: refused
    ovs->OnBtnCustomer(nullptr);
    ::Sleep(500);
    // The wait before this gives an address opened by mistake time to reach the log. The count
    // must still be the one line from the chat page.
    EXPECT_EQ(browser.Lines(), 1u);
    EXPECT_TRUE(account->serviceCalls.empty());
    EXPECT_TRUE(souitest::RenderHostToPng(main, uikittest::PngPath(L"bottom_ovs_100")));
    main.SetScale(150);
    webtest::PumpFor(50);
    EXPECT_TRUE(souitest::RenderHostToPng(main, uikittest::PngPath(L"bottom_ovs_150")));
}

}  // namespace
