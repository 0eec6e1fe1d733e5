#pragma once
// What the promotions read from the account session, in one place: each
// answer is empty (or null) while no session or account module is there.
#include <string>

namespace promo {

std::wstring CurrentUserId();
// Hands one report to the account module's report channel; false when there
// is none.
bool ReportToChannel(const std::wstring& kind, const std::wstring& json);
std::wstring ReportSwitch();
std::wstring PlugConfig();
std::wstring ClientKey();
std::wstring MachineId();
std::wstring VersionInformation();
std::wstring ConfigStoreText(const std::wstring& key);
// The path of the product's "config.ini" as the session knows it.
std::wstring ConfigPath();

}  // namespace promo
