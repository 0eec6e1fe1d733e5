#pragma once
// Pages of the makers' web site ("/driver", "/support/7395.html", ...): the
// scheme and host of the product page address (service.ini "product_page_url")
// followed by the path, opened in the default browser.
#include <string>

// The page's address; empty when the product page address is missing or is
// not an http or https address.
std::wstring MakersPageUrl(const std::wstring& path);
// Opens the page through the desktop shell (win32_helpers::ShellOpen); false
// when there is no address or the shell could not be asked (the user is told).
bool OpenMakersPage(const std::wstring& path);
