// The need-space panel's advertisement on the USB error page: the web view
// loads the signed video advertisement from the API stand-in, a click in the
// page is reported at position "2", and the view's notifications switch
// between the view (loaded) and the picture button (failed); the panel is
// rendered both ways.
#include <gtest/gtest.h>

#include <json/json.h>

#include <set>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "UI/promo/CBLLWkeWebAd.h"
#include "net/ServiceConfig.h"
#include "net/StatEventReport.h"
#include "shipped/soui/SApplication.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/WebTestEngine.h"
#include "uikit/SWkeWebkit.h"

namespace {

using udisktest::UDiskFixture;

struct RecordingChannel : IUsageReportChannel {
    RecordingChannel() { usage_report::SetChannel(this); }
    ~RecordingChannel() override { usage_report::SetChannel(nullptr); }
    void Send(IEventReportParams*, const std::wstring&, const std::string& json) override {
        Json::Value v;
        Json::Reader().parse(json, v);
        records.push_back(v);
    }
    std::vector<Json::Value> records;
};

class UDiskErrorPageAd : public ::testing::Test {
protected:
    void SetUp() override {
        maintest::TheApp();
        // The layouts are built by whichever toolkit application this program
        // made last: it must know the web view.
        static std::set<SOUI::SApplication*> knowing;
        SOUI::SApplication* app = SOUI::SApplication::getSingletonPtr();
        if (knowing.insert(app).second)
            app->RegisterWindowClass<SOUI::SWkeWebkit>();
        webtest::UseNodeEngine();
        SOUI::SWkeWebkit::SetDpiPercent(100);
        ini_ = (dir_ / L"service.ini").wstring();
        // The advertisement's functions answer only the makers' HTTPS pages.
        webtest::TrustStandIn();
        UseApiHost(nettest::HttpsUrl("/"));
    }
    void TearDown() override {
        webtest::UntrustStandIn();
        service_config::SetConfigPath(L"");
    }
    void UseApiHost(const std::string& host) {
        auto put = [&](const wchar_t* key, const std::string& value) {
            ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini_.c_str());
        };
        put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
        put(L"app_key", nettest::ServiceSetting("app_key"));
        put(L"api_host", host);
        service_config::SetConfigPath(ini_);
    }
    bool Shown(UDiskFixture& f, const wchar_t* name) { return f.Find(name)->IsVisible(TRUE); }

    testsupport::TempDir dir_{L"udiskad"};
    std::wstring ini_;
};

TEST_F(UDiskErrorPageAd, LoadsTheSignedVideoAdAndReportsClicksAtPositionTwo) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewErrorHandler* page = f.container->GetErrorHandler();
    f.container->ShowNeedSpaceError(L"D", L"5.50GB");
    EXPECT_EQ(page->GetAd(), nullptr) << "the flow itself makes no advertisement";
    const size_t before = nettest::AllRequests("/Index/Ad/videoAd").size();
    page->InitAd();
    CBLLWkeWebAd* ad = page->GetAd();
    ASSERT_NE(ad, nullptr);
    page->InitAd();
    EXPECT_EQ(page->GetAd(), ad) << "made once";
    ASSERT_TRUE(webtest::PumpUntil([&] { return ad->IsPageReady(); }));
    // The stand-in got the signed address, and the page shows in place of the picture.
    const std::vector<std::string> requests = nettest::AllRequests("/Index/Ad/videoAd");
    ASSERT_EQ(requests.size(), before + 1);
    const std::string head = nettest::HeadOf(requests.back());
    for (const char* part : {"GET /Index/Ad/videoAd?", "dev=soui", "theme=default", "sign="})
        EXPECT_NE(head.find(part), std::string::npos) << part << "\n" << head;
    const std::string verdicts = nettest::Control("/_verdicts?path=/Index/Ad/videoAd");
    EXPECT_EQ(verdicts.substr(verdicts.size() - 5), "\"ok\"]") << verdicts;
    EXPECT_TRUE(Shown(f, L"ui_ad"));
    EXPECT_FALSE(Shown(f, L"btn_ad"));
    EXPECT_TRUE(f.Render(L"error_need_space_ad"));
    // The banner size the page asks for, and a click in the page.
    SOUI::SWkeWebkit* view = f.Find(L"ui_ad") ? static_cast<SOUI::SWkeWebkit*>(f.Find(L"ui_ad")) : nullptr;
    ASSERT_NE(view, nullptr);
    wchar_t answer[256] = {};
    ASSERT_EQ(webtest::Node().call(view->GetWebView(), "GetWkeInfo()", answer, 256), 1);
    EXPECT_EQ(Utf8ToWide(page->GetAdSizeJson()), answer);
    RecordingChannel channel;
    ASSERT_EQ(webtest::Node().call(view->GetWebView(), "adClick(1, \"x\", \"\", \"\")", answer, 256), 1);
    ASSERT_FALSE(channel.records.empty());
    EXPECT_EQ(channel.records[0]["type"].asString(), "click");
    EXPECT_EQ(channel.records[0]["ext_data"]["click_position"].asString(), "2");
    webtest::PumpFor(300);
}

TEST_F(UDiskErrorPageAd, AFailedLoadShowsThePictureButton) {
    UseApiHost("http://127.0.0.1:" + std::to_string(webtest::ClosedPort()));
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewErrorHandler* page = f.container->GetErrorHandler();
    f.container->ShowNeedSpaceError(L"D", L"5.50GB");
    page->InitAd();
    ASSERT_NE(page->GetAd(), nullptr);
    ASSERT_TRUE(webtest::PumpUntil([&] { return Shown(f, L"btn_ad"); }));
    EXPECT_FALSE(Shown(f, L"ui_ad"));
    EXPECT_TRUE(f.Render(L"error_need_space_ad_failed"));
    // Other notifications change nothing; a later load shows the view again.
    page->OnAdNotify(5);
    EXPECT_TRUE(Shown(f, L"btn_ad"));
    page->OnAdNotify(1);
    EXPECT_TRUE(Shown(f, L"ui_ad"));
    EXPECT_FALSE(Shown(f, L"btn_ad"));
}

}  // namespace
