// The bottom bar's advertisement bridge over our node.dll, promodeck.dll and
// the API stand-in: a page click reaches the manager's Open, the manager's
// statuses come back into the page through the host window, and the bridge
// stops the manager's calls before it goes.
#include <gtest/gtest.h>

#include <memory>

#include "UI/promo/CBLLAdvertiseUI.h"
#include "UI/promo/CBLLWkeWebAd.h"
#include "tests/UI/promo/PromoTestSupport.h"

using namespace promotest;

namespace {

// The bottom bar's part: hands the user id to the manager before each click.
class Listener : public IBLLAdvertiseUI {
public:
    void BeforeAdClick(IBLLAdvertiseBridge* bridge) override {
        seen.push_back(bridge);
        bridge->GetManager()->SetUserId(L"u-42");
    }
    std::vector<IBLLAdvertiseBridge*> seen;
};

class AdvertiseBridge : public ::testing::Test {
protected:
    void SetUp() override {
        SetUpUi();
        ForgetRecordedOpens();
        ASSERT_TRUE(page.Load(webtest::HttpsBase() + L"Index/Ad/newClientAd?theme=default"));
        bridge = std::make_unique<CBLLAdvertiseUI>();
        // The bottom bar's order.
        bridge->SetWebView(page.view);
        bridge->SetHostHwnd(page.statusHost);
        bridge->SetListener(&listener);
        EXPECT_TRUE(bridge->BindScript());
    }
    AdView page;
    Listener listener;
    std::unique_ptr<CBLLAdvertiseUI> bridge;
};

TEST_F(AdvertiseBridge, ClickOpensWithThePageTextsAndTheUserIdAndShowsTheStatuses) {
    EXPECT_EQ(page.Call("adClick(\"open1\", \"b 2\", \"第三\")"), L"undefined");

    ASSERT_EQ(listener.seen.size(), 1u);
    EXPECT_EQ(listener.seen[0], bridge.get());
    auto opens = RecordedOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["a"], "open1");
    EXPECT_EQ(opens[0]["b"], "b 2");
    EXPECT_EQ(opens[0]["c"], "第三");
    EXPECT_EQ(opens[0]["uid"], "u-42");
    EXPECT_EQ(opens[0]["switch"], "0");
    EXPECT_EQ(page.copyDataRecords, 3);
    EXPECT_EQ(page.Scripts(), (std::vector<std::wstring>{L"adStatus('begin')", L"adStatus('open open1')",
                                                         L"adStatus('end')"}));
}

TEST_F(AdvertiseBridge, ClickWithoutFirstTextAsksTheListenerButOpensNothing) {
    EXPECT_EQ(page.Call("adClick(\"\", \"b\", \"c\")"), L"undefined");
    EXPECT_EQ(listener.seen.size(), 1u);
    EXPECT_TRUE(RecordedOpens().empty());
    EXPECT_TRUE(page.Scripts().empty());
}

TEST_F(AdvertiseBridge, StatusTextCannotBreakOutOfTheScriptString) {
    page.Call("adClick(\"x'); evil('\", \"\", \"\")");
    auto scripts = page.Scripts();
    ASSERT_EQ(scripts.size(), 3u);
    EXPECT_EQ(scripts[1], L"adStatus('open x\\'); evil(\\'')");
}

TEST_F(AdvertiseBridge, ClickWithoutListenerStillOpens) {
    bridge->SetListener(nullptr);
    page.Call("adClick(\"solo\", \"\", \"\")");
    EXPECT_TRUE(listener.seen.empty());
    auto opens = RecordedOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["uid"], "");
}

TEST_F(AdvertiseBridge, ClickAfterAWebAdOfAnotherViewIsGoneReachesTheBridge) {
    AdView other;
    ASSERT_TRUE(other.Load(webtest::HttpsBase() + L"Index/Ad/newClientAd?theme=default"));
    auto ad = std::make_unique<CBLLWkeWebAd>(other.view);  // binds "adClick" again
    ad.reset();

    EXPECT_EQ(other.Call("adClick(1, \"x\", \"y\", \"z\")"), L"undefined");  // no owner: nothing happens
    EXPECT_TRUE(RecordedOpens().empty());
    page.Call("adClick(\"after\", \"\", \"\")");
    auto opens = RecordedOpens();
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(opens[0]["a"], "after");
    EXPECT_EQ(listener.seen.size(), 1u);
}

TEST_F(AdvertiseBridge, NoStatusReachesTheHostAfterTheBridgeIsGone) {
    page.Call(
        "adClick(\"late1\", \"\", \"\")");  // Open returns; the statuses follow from the manager's thread
    ASSERT_EQ(RecordedOpens().size(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return page.copyDataRecords >= 1; }, 5000));
    bridge.reset();
    int seen = page.copyDataRecords;
    PumpFor(800);
    EXPECT_EQ(page.copyDataRecords, seen);
    EXPECT_LT(seen, 3);
}

TEST_F(AdvertiseBridge, StatusWithoutHostWindowGoesNowhere) {
    bridge->SetHostHwnd(nullptr);
    page.Call("adClick(\"nohost\", \"\", \"\")");
    EXPECT_EQ(RecordedOpens().size(), 1u);
    EXPECT_EQ(page.copyDataRecords, 0);
    EXPECT_TRUE(page.Scripts().empty());
}

}  // namespace
