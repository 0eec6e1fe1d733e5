/*
 * Fills the identity texts from literals, the program's config path and the UTF-8 service
 * configuration; `combined` is a literal too, so a changed version or product must be repeated in
 * it by hand.
 */
#include "Share/CodePage.h"
#include "frame/CSrvProduct.h"
#include "net/ServiceConfig.h"
#include "uikit/AccountModule.h"

AccountIdentityTexts GetAccountIdentityTexts() {
    AccountIdentityTexts t;
    t.productCode = L"QMVelmoraReNew";
    t.configPath = CSrvProduct::GetConfigPath();
    t.version = L"350";
    t.source = L"001";
    t.product = L"661";
    t.appKey = Utf8ToWide(service_config::GetAppKey());
    t.apiBase = Utf8ToWide(service_config::GetApiHostSetting());
    t.serviceBase = Utf8ToWide(service_config::GetAccountHost());
    t.productPage = Utf8ToWide(service_config::GetProductPageUrl());
    t.combined = L"661350000";
    t.reportAppKey = t.appKey;
    return t;
}
