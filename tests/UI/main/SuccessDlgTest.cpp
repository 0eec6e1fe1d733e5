// The reinstall-result dialog: the "system" text over the build ranges, the
// result report and its account-session step, the advertisement address, the
// switch between the advertisement and the fallback pictures, the
// network-driver notice before the dialog shows; a rendering.
#include <gtest/gtest.h>

#include <json/json.h>

#include "Share/CodePage.h"
#include "UI/common/SDlgSuccess.h"
#include "frame/MainThreadDispatcher.h"
#include "hwinfo/DeviceSource.h"
#include "net/DownloadServiceHosts.h"
#include "net/StatEventReport.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/uikit/WebTestEngine.h"

using namespace SOUI;

namespace {

// Takes the place of the usage-report channel for its lifetime and keeps each report as parsed
// JSON, so a test can look into its fields. The destructor clears the channel, because the global
// pointer would otherwise outlive the object.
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

// The device list answers one PCI adapter, or none.
struct Adapters : IHwDeviceSource {
    // Installs itself as the device source and keeps the one it replaced, which the destructor
    // puts back. Instances must therefore end in the reverse order of their creation.
    explicit Adapters(bool one) : one_(one) { previous_ = SetHwDeviceSource(this); }
    ~Adapters() override { SetHwDeviceSource(previous_); }
    DWORD ListDevices(const GUID*, DWORD, std::vector<HwDeviceRecord>& out) override {
        // Without an adapter the list stays empty but the call still returns 0, so the dialog sees
        // a successful read that found nothing, not a failed one.
        if (one_) {
            HwDeviceRecord r;
            r.instanceIdRead = r.statusRead = true;
            r.instanceId = L"PCI\\VEN_8086&DEV_15B8\\1";
            r.description = L"Intel(R) Ethernet";
            out.push_back(r);
        }
        return 0;
    }
    bool one_;
    IHwDeviceSource* previous_ = nullptr;
};

}  // namespace

TEST(SuccessDlg, SystemTextOverBuildRanges) {
    // Most rows sit in pairs on both sides of a limit: 21996 gives win11 and 21995 win10, 19041
    // gives win10 and 19040 win7, 7600 gives win7 and 7599 no name.
    struct Case {
        int build;
        bool read;
        const wchar_t* display;
        WORD arch;
        const wchar_t* text;
    } cases[] = {
        {22631, true, L"23H2", PROCESSOR_ARCHITECTURE_AMD64, L"win11 23H2 x64"},
        {21996, true, L"", PROCESSOR_ARCHITECTURE_AMD64, L"win11  x64"},
        {21995, true, L"21H2", PROCESSOR_ARCHITECTURE_INTEL, L"win10 21H2 x86"},
        {19041, true, L"2004", PROCESSOR_ARCHITECTURE_AMD64, L"win10 2004 x64"},
        {19040, true, L"22H2", PROCESSOR_ARCHITECTURE_AMD64, L"win7 SP1 x64"},
        {7600, true, L"", PROCESSOR_ARCHITECTURE_IA64, L"win7 SP1 x64"},
        {7599, true, L"22H2", PROCESSOR_ARCHITECTURE_AMD64, L"  x64"},
        {22631, false, L"23H2", PROCESSOR_ARCHITECTURE_ARM64, L"  Unknown"},
    };
    // The text is name, version and architecture joined by single spaces, and an empty part keeps
    // its space: build 7599 gives two spaces and then "x64". The win7 range ignores the display
    // version, so 19040 with "22H2" still reads "SP1". A build that was not read blanks name and
    // version, even for 22631.
    for (const Case& c : cases)
        EXPECT_EQ(SDlgSuccess::SystemText(c.build, c.read, c.display, c.arch), c.text) << c.build;
}

TEST(SuccessDlg, AdvertisementAddressIsSignedAndEncoded) {
    maintest::TheApp();
    std::wstring url = SDlgSuccess::BuildAdUrl();
    ASSERT_FALSE(url.empty()) << "the shipped service.ini signs";
    EXPECT_NE(url.find(L"/Index/Ad/videoAd?"), std::wstring::npos);
    for (const wchar_t* part :
         {L"dev=soui", L"theme=default", L"style=4", L"order=1", L"m_id=", L"nonce_str=", L"sign="})
        EXPECT_NE(url.find(part), std::wstring::npos) << testing::PrintToString(std::wstring(part));
    // Only the part after the question mark is checked for characters that must not appear raw in
    // a query.
    std::wstring query = url.substr(url.find(L'?') + 1);
    EXPECT_EQ(query.find_first_of(L" {}\"<>"), std::wstring::npos) << "values are percent-encoded";
}

TEST(SuccessDlg, ReportAdSwitchAndNetworkNotice) {
    maintest::TheApp();
    webtest::UseNodeEngine();
    auto& fake = accounttest::FakeAccountModule::Install();
    RecordingChannel channel;
    // The advertisement page never answers: only the test's notifications count.
    webtest::SilentListener silent;
    service_hosts::SetApiHost(WideToUtf8(silent.Url()));
    // Each pass couples two conditions: a session that starts comes with an adapter, a refused one
    // with none. The first pass thus expects a report and no notice, the second a notice and no
    // report.
    for (bool sessionStarts : {true, false}) {
        SCOPED_TRACE(sessionStarts ? "session starts" : "session refuses");
        fake.startResult = sessionStarts;
        channel.records.clear();
        // Declared before the dialog, so the fake list is in place when the dialog is built and is
        // removed only after it is gone.
        Adapters adapters(sessionStarts);  // no adapter in the second run
        SDlgSuccess dlg;
        std::vector<std::wstring> order;
        // Each flag starts at the opposite of what is expected below, so the checks fail if the
        // callback never reaches the result dialog.
        bool adVisible = true, picturesVisible = false, adVisibleAfterLoad = false, picturesAfterLoad = true;
        HWND dispatcherWhileOpen = nullptr, dlgHwnd = nullptr;
        maintest::AnswerBoxes(
            [&] { dlg.DoModal(nullptr); },
            [&](const maintest::BoxSeen& b) -> std::wstring {
                order.push_back(b.layout);
                if (b.layout == L"LAYOUT:XML_DLG_ERROR_NETWORK")
                    return L"btn_close";
                // Both handles are taken while the dialog is open, since the comparison runs after
                // DoModal has returned.
                dispatcherWhileOpen = CMainThreadDispatcher::Instance().GetWindow();
                dlgHwnd = dlg.m_hWnd;
                // Notification 2 brings up the pictures and 1 the advertisement. Sending 2 first
                // means that the later 1 has to undo a real switch.
                dlg.OnAdNotify(2);
                adVisible = dlg.FindChildByName(L"ui_ad")->IsVisible();
                picturesVisible = dlg.FindChildByName(L"btn_ad1")->IsVisible() &&
                                  dlg.FindChildByName(L"btn_ad2")->IsVisible();
                // Rendered in one pass only, while the pictures are still up. The layout is
                // updated before each rendering so that the image matches the current scale, and
                // the scale returns to 100 for the remaining steps.
                if (!sessionStarts) {
                    dlg.UpdateLayout();
                    SaveRenderTargetPng(*dlg.Render(), maintest::PngPath(L"success_fallback_100"));
                    dlg.SetScale(150);
                    dlg.UpdateLayout();
                    SaveRenderTargetPng(*dlg.Render(), maintest::PngPath(L"success_fallback_150"));
                    dlg.SetScale(100);
                }
                dlg.OnAdNotify(1);
                adVisibleAfterLoad = dlg.FindChildByName(L"ui_ad")->IsVisible();
                picturesAfterLoad = dlg.FindChildByName(L"btn_ad1")->IsVisible();
                dlg.OnAdNotify(5);  // other notifications change nothing
                return L"btn_ok";
            });
        EXPECT_EQ(dispatcherWhileOpen, dlgHwnd) << "main-thread tasks go to the dialog while it runs";
        EXPECT_EQ(fake.owner, dlgHwnd) << "the account module is handed the dialog";
        EXPECT_FALSE(adVisible);
        EXPECT_TRUE(picturesVisible);
        EXPECT_TRUE(adVisibleAfterLoad);
        EXPECT_FALSE(picturesAfterLoad);
        // Checked after the dialog has closed: the state left by notification 1 must survive both
        // the later 5 and the end of DoModal.
        EXPECT_TRUE(dlg.IsAdShown());
        if (sessionStarts) {
            EXPECT_EQ(order, std::vector<std::wstring>{L"LAYOUT:XML_DLG_SUCCESS"});
            ASSERT_EQ(channel.records.size(), 1u);
            const Json::Value& r = channel.records[0];
            EXPECT_EQ(r["window"].asString(), "MainWnd");
            EXPECT_EQ(r["type"].asString(), "process");
            EXPECT_EQ(r["ext_data"]["renew_result"].asString(), "1");
            EXPECT_EQ(r["ext_data"]["renew_cause"].asString(), "");
            EXPECT_EQ(r["ext_data"]["event_type"].asString(), "parameter");
            EXPECT_TRUE(r["ext_data"].isMember("system"));
        } else {
            std::vector<std::wstring> want = {L"LAYOUT:XML_DLG_ERROR_NETWORK", L"LAYOUT:XML_DLG_SUCCESS"};
            EXPECT_EQ(order, want) << "the notice comes before the dialog shows";
            EXPECT_TRUE(channel.records.empty()) << "no report without the session";
        }
    }
    // The fake module and the API host are shared with other tests, and the listener ends with
    // this one, so the host must not go on pointing at it.
    fake.startResult = true;
    service_hosts::SetApiHost("");
}
