/*
 * Runs the three promotion installers one after another and hands back no result.
 */
#include "UI/promo/PromoStartup.h"

#include "UI/promo/CBLLAdvertiseUI.h"
#include "UI/promo/CBLLUsageReport.h"
#include "UI/promo/CTvHotPlugLoader.h"

void InstallPromotions() {
    InstallAdvertiseBridgeFactory();
    CTvHotPlugLoader::Install();
    CBLLUsageReport::Install();
}
