#include "UI/promo/PromoAccount.h"

// Until the account module's interfaces are in the UI kit, the promotions see
// no session: every answer is empty.
namespace promo {

std::wstring CurrentUserId() {
    return {};
}
bool ReportToChannel(const std::wstring&, const std::wstring&) {
    return false;
}
std::wstring ReportSwitch() {
    return {};
}
std::wstring PlugConfig() {
    return {};
}
std::wstring ClientKey() {
    return {};
}
std::wstring MachineId() {
    return {};
}
std::wstring VersionInformation() {
    return {};
}
std::wstring ConfigStoreText(const std::wstring&) {
    return {};
}
std::wstring ConfigPath() {
    return {};
}

}  // namespace promo
