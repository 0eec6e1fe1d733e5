// What start-up installs: the UI kit's declarations then reach the real
// promotion objects.
#include <gtest/gtest.h>

#include "UI/promo/CBLLAdvertiseUI.h"
#include "UI/promo/CBLLUsageReport.h"
#include "UI/promo/PromoStartup.h"
#include "net/StatEventReport.h"
#include "tests/UI/promo/PromoTestSupport.h"
#include "tests/support/FakeAccountModule.h"

// Runs InstallPromotions and checks through the UI kit's own functions that the bridge factory and
// the usage report channel now lead to the promotion classes.
TEST(PromoInstall, UiKitDeclarationsReachTheRealObjects) {
    promotest::Account();
    // Clearing the factory first proves that the bridge made below comes from InstallPromotions
    // and not from an earlier test.
    SetAdvertiseBridgeFactory(nullptr);
    EXPECT_EQ(CreateAdvertiseBridge(), nullptr);

    InstallPromotions();
    auto bridge = CreateAdvertiseBridge();
    ASSERT_NE(bridge, nullptr);
    EXPECT_NE(dynamic_cast<CBLLAdvertiseUI*>(bridge.get()), nullptr);
    EXPECT_NE(bridge->GetManager(), nullptr);
    EXPECT_NE(dynamic_cast<CBLLUsageReport*>(GetUsageReport()), nullptr);

    // ReportStatEvent now ends at the account module's report channel.
    promotest::Account().reports.clear();
    ReportStatEvent(L"MainWnd", L"", L"process", {{L"renew_result", L"1"}}, L"parameter");
    EXPECT_EQ(
        promotest::Account().reports,
        (std::vector<std::wstring>{L"1|{\"button\":\"\",\"ext_data\":{\"event_type\":\"parameter\","
                                   L"\"renew_result\":\"1\"},\"type\":\"process\",\"window\":\"MainWnd\"}"}));
    promotest::Account().reports.clear();

    // These hooks are process-wide, so they are cleared for the tests that follow in the same
    // program.
    SetAdvertiseBridgeFactory(nullptr);
    SetHotPlugStarter(nullptr);
    usage_report::SetChannel(nullptr);
}
