/*
 * Looks up each address in the service settings on every call and widens it from UTF-8. Nothing is
 * cached here, so callers get whatever the settings answer at that moment.
 */
#include "uikit/PartAddresses.h"

#include "Share/CodePage.h"
#include "net/ServiceConfig.h"

namespace part_addresses {

namespace {
std::wstring Setting(const wchar_t* key) {
    return Utf8ToWide(service_config::GetSetting(key));
}
}  // namespace

std::wstring ApiHost() {
    return Utf8ToWide(service_config::GetApiHostSetting());
}

std::wstring ProductPage() {
    return Utf8ToWide(service_config::GetProductPageUrl());
}

std::wstring CommunityPage() {
    return Setting(L"community_url");
}

std::wstring TutorialPage() {
    return Setting(L"tutorial_url");
}

std::wstring CustomerChat() {
    return Setting(L"kefu_url");
}

}  // namespace part_addresses
