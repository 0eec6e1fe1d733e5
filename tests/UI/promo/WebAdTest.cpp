// Web advertisements over our node.dll, promodeck.dll and the API stand-in's
// videoAd page: the page's functions, clicks as tasks with their statuses in
// the page and at the status callback, the usage event of each click, and an
// advertisement destroyed while its task is still inside Open.
#include <gtest/gtest.h>

#include <memory>

#include "UI/promo/CBLLWkeWebAd.h"
#include "net/DownloadServiceHosts.h"
#include "net/StatEventReport.h"
#include "tests/UI/promo/PromoTestSupport.h"
#include "tests/net/NetTestServer.h"
#include "tests/support/FakeAccountModule.h"

using namespace promotest;
using SOUI::EventWkeNotify;

namespace {

// Takes the place of the account module's channel, so tests see the kind and the JSON separately,
// exactly as the reporting code hands them over.
class RecordingChannel : public IUsageReportChannel {
public:
    void Send(IEventReportParams*, const std::wstring& kind, const std::string& json) override {
        reports.emplace_back(kind, json);
    }
    std::vector<std::pair<std::wstring, std::string>> reports;
};

// The advertisement's callbacks, the shell opener and the channel all point into this fixture.
// TearDown therefore destroys the advertisement first and then clears the two process-wide hooks,
// before the members they refer to go away.
class WebAd : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpUi();
        ForgetRecordedOpens();
        usage_report::SetChannel(&channel);
        // Records addresses instead of passing them to the shell, so no browser starts during a
        // test.
        CBLLWkeWebAd::SetShellOpener([this](const std::wstring& url) { opened.push_back(url); });
        ad = std::make_unique<CBLLWkeWebAd>(page.view);
        ad->SetStatusCallback([this](int code) { statuses.push_back(code); });
        ad->SetNotifyCallback([this](EventWkeNotify::NotifyNum n) { notes.push_back(n); });
    }
    void TearDown() override {
        ad.reset();
        usage_report::SetChannel(nullptr);
        CBLLWkeWebAd::SetShellOpener(nullptr);
    }
    void LoadVideoAd() {
        ad->LoadUrl(VideoAdUrl({{"style", "4"}, {"order", "1"}}));
        // A failed assertion here leaves only this helper; the calling test still continues.
        ASSERT_TRUE(PumpUntil([&] { return ad->IsPageReady(); }));
    }
    bool WaitForEnd() {
        // Looks at the last status only, so it returns at once if an earlier task has already
        // ended. A test that waits for a second task must empty the list in between.
        return PumpUntil([&] { return !statuses.empty() && statuses.back() == CBLLWkeWebAd::kStatusEnded; });
    }

    // Declared first, so the view is built before the other members and destroyed after them.
    AdView page;
    RecordingChannel channel;
    std::unique_ptr<CBLLWkeWebAd> ad;
    std::vector<int> statuses;
    std::vector<EventWkeNotify::NotifyNum> notes;
    std::vector<std::wstring> opened;
};

const char kClickRecord[] =
    "{\"button\":\"\",\"ext_data\":{\"click_position\":\"1\",\"event_type\":\"parameter\"},"
    "\"type\":\"click\",\"window\":\"MainWnd\"}";

TEST_F(WebAd, LoadsTheSignedVideoAdPageWhichSetsTheButtonArguments) {
    LoadVideoAd();
    std::string raw = nettest::LastRequest("/Index/Ad/videoAd");
    EXPECT_NE(raw.find("style=4"), std::string::npos);
    // The answer must end with "ok" in quotes and a closing bracket. That pattern has five
    // characters, so finding it at size minus 5 means the latest verdict on the signature was
    // good.
    EXPECT_EQ(nettest::Control("/_verdicts?path=/Index/Ad/videoAd").rfind("\"ok\"]"),
              nettest::Control("/_verdicts?path=/Index/Ad/videoAd").size() - 5);
    // The page calls SetBtnUrl(1, "1", <target>, "") once it has loaded.
    EXPECT_EQ(ad->GetClickArgs().index, 1);
    EXPECT_EQ(ad->GetClickArgs().text[1], L"1");
    EXPECT_EQ(ad->GetClickArgs().text[2], webtest::HttpsBase() + L"pages/home.html");
    EXPECT_EQ(ad->GetClickArgs().text[3], L"");
    EXPECT_NE(std::find(notes.begin(), notes.end(), EventWkeNotify::NotifyLoadSucceeded), notes.end());
}

TEST_F(WebAd, PageClickRunsATaskWhoseStatusesReachThePageAndTheCallback) {
    LoadVideoAd();
    Account().userId = L"u-7";
    EXPECT_EQ(page.Call("adClick(5, \"a1\", \"b1\", \"c1\")"), L"undefined");
    Account().userId.clear();  // the task took the id at the click
    ASSERT_TRUE(WaitForEnd());

    // There are six codes but five scripts, so one code comes without a script of its own. The
    // number that opens each script is the index given to adClick, here 5, which lets the page
    // tell its buttons apart.
    EXPECT_EQ(statuses, (std::vector<int>{0, 1, 1, 1, 1, 2}));
    EXPECT_EQ(page.Scripts(), (std::vector<std::wstring>{L"adStatus('5;waiting')", L"adStatus('5;begin')",
                                                         L"adStatus('5;open a1')", L"adStatus('5;end')",
                                                         L"adStatus('5;finish;打开成功')"}));
    auto opens = RecordedOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["a"], "a1");
    EXPECT_EQ(opens[0]["b"], "b1");
    EXPECT_EQ(opens[0]["c"], "c1");
    EXPECT_EQ(opens[0]["switch"], "1");
    EXPECT_EQ(opens[0]["uid"], "u-7");
    ASSERT_EQ(channel.reports.size(), 1u);
    EXPECT_EQ(channel.reports[0].first, L"1");
    EXPECT_EQ(channel.reports[0].second, kClickRecord);
}

TEST_F(WebAd, OpenThatFailsEndsWithTheFailureText) {
    LoadVideoAd();
    // The first text travels to Open as its "a" value, and "fail-now" is the value that makes this
    // Open fail.
    page.Call("adClick(2, \"fail-now\", \"\", \"\")");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(page.Scripts().back(), L"adStatus('2;finish;打开失败')");
}

TEST_F(WebAd, GetWkeInfoAnswersTheSizeProviderOrTheDefaultBanner) {
    LoadVideoAd();
    EXPECT_EQ(page.Call("GetWkeInfo()"), L"{\"width\": 720, \"height\": 180, \"index\": 1 }");
    // The provider's text reaches the page unchanged. The comparison is by text, so the spacing
    // counts: the default answer has blanks after its colons and this one has none.
    ad->SetSizeProvider([] { return std::wstring(L"{\"width\":300,\"height\":90,\"index\":2}"); });
    EXPECT_EQ(page.Call("GetWkeInfo()"), L"{\"width\":300,\"height\":90,\"index\":2}");
}

// The same advertisement over plain HTTP, or from a host service.ini does not
// name: its functions answer nothing and start nothing.
TEST_F(WebAd, APageOverHttpOrOfAnotherHostGetsNoAnswer) {
    struct Row {
        const char* name;
        std::wstring from, to;
        bool named;
    } rows[] = {
        {"plain http", webtest::HttpsBase(), webtest::HttpBase(), true},
        {"https of a host service.ini does not name", webtest::HttpsBase(), webtest::HttpsBase(), false},
    };
    // The first row keeps the host trusted and changes the scheme; the second keeps the address
    // and removes the host from the configuration. Each row thus breaks just one of the conditions
    // a page must meet.
    for (const Row& row : rows) {
        if (!row.named)
            service_hosts::SetAppHost("");
        std::wstring url = VideoAdUrl();
        // The address begins with the HTTPS base, so this swaps the front part and leaves the
        // signed query untouched.
        url.replace(0, row.from.size(), row.to);
        ASSERT_TRUE(page.Load(url)) << row.name;
        EXPECT_EQ(page.Call("GetWkeInfo()"), L"undefined") << row.name;
        EXPECT_EQ(page.Call("adClick(3, \"no\", \"\", \"\")"), L"undefined") << row.name;
        EXPECT_EQ(page.Call("SetBtnUrl(1, \"1\", \"https://elsewhere.invalid/\", \"\")"), L"undefined");
        EXPECT_TRUE(ad->LastTaskName().empty()) << row.name;
        // The host setting is process-wide, so it is put back before the next row, which needs it
        // as its starting point.
        webtest::TrustStandIn();
    }
    // A task started by mistake would need time to reach the server, so messages are pumped before
    // the absence of requests is checked.
    PumpFor(200);
    EXPECT_TRUE(RecordedOpens().empty());
}

TEST_F(WebAd, TaskNamesCountAcrossAllAdvertisements) {
    LoadVideoAd();
    AdView otherPage;
    CBLLWkeWebAd other(otherPage.view);
    ASSERT_TRUE(otherPage.Load(VideoAdUrl()));

    page.Call("adClick(1, \"x\", \"\", \"\")");
    // The counter keeps running through the whole process, so the test compares with the first
    // name seen. If that is "adv12", the text after the third character gives 12, and the next two
    // clicks must give "adv13" and "adv14" although they alternate between advertisements.
    int first = std::stoi(ad->LastTaskName().substr(3));
    EXPECT_EQ(ad->LastTaskName().substr(0, 3), L"adv");
    otherPage.Call("adClick(1, \"y\", \"\", \"\")");
    EXPECT_EQ(other.LastTaskName(), L"adv" + std::to_wstring(first + 1));
    page.Call("adClick(1, \"z\", \"\", \"\")");
    EXPECT_EQ(ad->LastTaskName(), L"adv" + std::to_wstring(first + 2));
    // Lets all three tasks reach the server, and then their last statuses arrive, before the
    // second advertisement and its view are destroyed.
    PumpUntil([&] { return RecordedOpens().size() == 3; });
    PumpFor(200);
}

TEST_F(WebAd, OwnerButtonOnAReadyPageWithoutArgumentsRunsIndexZero) {
    ad->LoadUrl(webtest::HttpsBase() + L"Index/Ad/newClientAd?theme=default");  // calls nothing
    ASSERT_TRUE(PumpUntil([&] { return ad->IsPageReady(); }));
    // The page is ready, so the click starts a task and the fallback address is ignored. As the
    // page set no arguments, the task runs with index 0 and empty texts.
    ad->OnAdClick(L"https://example.invalid/fallback");
    ASSERT_TRUE(WaitForEnd());
    EXPECT_EQ(page.Scripts().front(), L"adStatus('0;waiting')");
    EXPECT_TRUE(opened.empty());
    auto opens = RecordedOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["a"], "");
    EXPECT_EQ(channel.reports.size(), 1u);
}

TEST_F(WebAd, OwnerButtonBeforeThePageIsReadyOpensTheFallbackOrNothing) {
    ad->SetClickPosition(L"2");
    ad->OnAdClick(L"https://example.invalid/fallback");
    ad->OnAdClick(L"");
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"https://example.invalid/fallback"}));
    // Both clicks are reported, even the second, which has no address to open. Without a ready
    // page neither starts a task, so there are no statuses or scripts.
    ASSERT_EQ(channel.reports.size(), 2u);
    EXPECT_NE(channel.reports[1].second.find("\"click_position\":\"2\""), std::string::npos);
    EXPECT_TRUE(statuses.empty());
    EXPECT_TRUE(page.Scripts().empty());
}

TEST_F(WebAd, OtherNotificationsLeaveTheReadyFlagAndReachTheCallback) {
    auto fire = [&](EventWkeNotify::NotifyNum code) {
        EventWkeNotify e(page.view);
        e.code = code;
        page.view->FireEvent(e);
    };
    // Events are fired by hand, so the flag can be tested without loading a page. The success
    // event sets it, and the list is then emptied so that only the six events below are counted.
    fire(EventWkeNotify::NotifyLoadSucceeded);
    notes.clear();
    for (auto code : {EventWkeNotify::NotifyCreateView, EventWkeNotify::NotifyLoadUrlBegin,
                      EventWkeNotify::NotifyLoadUrlEnd, EventWkeNotify::NotifyPaintUpdated,
                      EventWkeNotify::NotifyUrlChanged, EventWkeNotify::NotifyLoadTimeout})
        fire(code);
    EXPECT_TRUE(ad->IsPageReady());
    EXPECT_EQ(notes.size(), 6u);
    fire(EventWkeNotify::NotifyLoadFailed);
    EXPECT_FALSE(ad->IsPageReady());
    // Repeats a neutral event with the flag down, to show that such an event does not raise it
    // either.
    fire(EventWkeNotify::NotifyUrlChanged);
    EXPECT_FALSE(ad->IsPageReady());
}

TEST_F(WebAd, FailedLoadClearsTheReadyFlag) {
    LoadVideoAd();
    // Nothing listens on that port, so the load fails. The flag was up from the first page, which
    // makes its fall a sign of this failure.
    ad->LoadUrl(L"http://127.0.0.1:" + std::to_wstring(webtest::ClosedPort()) + L"/nothing");
    ASSERT_TRUE(PumpUntil([&] { return !ad->IsPageReady(); }));
    EXPECT_NE(std::find(notes.begin(), notes.end(), EventWkeNotify::NotifyLoadFailed), notes.end());
    ad->LoadUrl(L"");  // nothing
    EXPECT_FALSE(ad->IsPageReady());
}

TEST_F(WebAd, StatusScriptsAreKeptUntilTheTaskEndsAndCanBeRunAgain) {
    LoadVideoAd();
    // No task has run under index 7 yet, so there is no script to repeat.
    EXPECT_FALSE(ad->RunStatusScript(7));
    page.Call("adClick(7, \"slow-keep\", \"\", \"\")");
    ASSERT_TRUE(PumpUntil([&] { return statuses.size() >= 2; }));  // started and a first text
    size_t before = page.Scripts().size();
    EXPECT_TRUE(ad->RunStatusScript(7));
    EXPECT_TRUE(ad->RunAllStatusScripts());
    auto scripts = page.Scripts();
    // One script comes from the call for index 7 and one from the call for all, since a single
    // task is active and only its latest script is kept. The entry at "before" must equal the one
    // just ahead of it, the last that ran normally.
    ASSERT_EQ(scripts.size(), before + 2);
    EXPECT_EQ(scripts[before], scripts[before - 1]);
    ASSERT_TRUE(WaitForEnd());
    EXPECT_FALSE(ad->RunStatusScript(7));  // forgotten with status 2
}

TEST_F(WebAd, DestroyedWhileInsideOpenDropsTheTaskLaterStatuses) {
    LoadVideoAd();
    page.Call("adClick(4, \"slow-gone\", \"\", \"\")");
    // The first status proves that the task has started, so the advertisement is destroyed with
    // work still under way.
    ASSERT_TRUE(PumpUntil([&] { return !statuses.empty(); }));
    size_t scripts = page.Scripts().size();
    DWORD start = ::GetTickCount();
    ad.reset();
    EXPECT_LT(::GetTickCount() - start, 250u);  // the UI thread does not wait for Open (about 450 ms)
    size_t seen = statuses.size();
    // A full second outlasts the slow Open, so statuses sent after the destruction would have
    // arrived by now and changed the counts.
    PumpFor(1000);
    EXPECT_EQ(statuses.size(), seen);
    EXPECT_EQ(page.Scripts().size(), scripts);
    // The page's functions answer nothing now, and the view's notifications
    // no longer reach it.
    EXPECT_EQ(page.Call("GetWkeInfo()"), L"undefined");
    size_t notesBefore = notes.size();
    EventWkeNotify e(page.view);
    e.code = EventWkeNotify::NotifyLoadFailed;
    page.view->FireEvent(e);
    EXPECT_EQ(notes.size(), notesBefore);
}

}  // namespace

namespace {

// Reverses the order the fixture uses. The advertisement's destructor must cope with a view that
// is already gone, so reaching the end without a crash is the whole check.
TEST(WebAdLifetime, ViewGoingFirstLeavesNothingForTheAdvertisementToTouch) {
    auto view = std::make_unique<AdView>();
    auto ad = std::make_unique<CBLLWkeWebAd>(view->view);
    view.reset();  // a dialog's controls can go before the dialog object deletes its advertisement
    ad.reset();
    SUCCEED();
}

}  // namespace
