#include "uikit/PartAddresses.h"

#include "Share/CodePage.h"
#include "net/ServiceConfig.h"

namespace part_addresses {

namespace {
std::wstring Setting(const wchar_t* key) {
    return Utf8ToWide(service_config::GetSetting(key));
}
}  // namespace

std::wstring AccountHost() {
    return Setting(L"api_host");
}

std::wstring ServiceHost() {
    return Setting(L"account_service_host");
}

std::wstring ProductPage() {
    return Setting(L"product_url");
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

std::wstring AppKey() {
    return Utf8ToWide(service_config::GetAppKey());
}

}  // namespace part_addresses
