#pragma once
// The makers' addresses the caption and bottom bars use, from the service
// settings beside the program (empty when a setting is missing).
#include <string>

namespace part_addresses {

// The web services' host ("api_host"): base of the account pages, the advertisement, the service pages and
// the updater.
std::wstring ApiHost();
// The product's page on the makers' site; the official site when the account
// module gives none ("product_page_url").
std::wstring ProductPage();
std::wstring CommunityPage();  // "community_url"
std::wstring TutorialPage();   // "tutorial_url"
std::wstring CustomerChat();   // "kefu_url"

}  // namespace part_addresses
