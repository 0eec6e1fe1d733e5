/*
 * Reads single values from the account session for the promotions. Each reader asks the session
 * singleton for one interface and turns a missing interface or null text into an empty string, so
 * callers cannot tell these cases from a text that is really empty. Nothing is cached here: every
 * call asks the session again. ReportToChannel goes the other way and hands data to the session's
 * reporter.
 */
#include "UI/promo/PromoAccount.h"

#include "uikit/AccountModule.h"

namespace promo {

namespace {
// The module's texts are copied at once; a null text reads as empty.
std::wstring Copy(const wchar_t* text) {
    return text ? std::wstring(text) : std::wstring();
}
}  // namespace

std::wstring CurrentUserId() {
    IAccountUser* user = CBLLUserSession::Instance()->GetUser();
    return user ? Copy(user->GetUserId()) : std::wstring();
}

bool ReportToChannel(const std::wstring& kind, const std::wstring& json) {
    IAccountReporter* reporter = CBLLUserSession::Instance()->GetReporter();
    if (!reporter)
        return false;
    // True only means the report was handed over; nothing here learns whether it arrived. Both
    // pointers belong to the caller's strings.
    reporter->Report(kind.c_str(), json.c_str());
    return true;
}

std::wstring ReportSwitch() {
    IAccountSettings* settings = CBLLUserSession::Instance()->GetSettings();
    return settings ? Copy(settings->GetReportSwitch()) : std::wstring();
}

std::wstring PlugConfig() {
    IAccountSettings* settings = CBLLUserSession::Instance()->GetSettings();
    return settings ? Copy(settings->GetPlugConfig()) : std::wstring();
}

std::wstring ClientKey() {
    IAccountClientIdentity* id = CBLLUserSession::Instance()->GetClientIdentity();
    return id ? Copy(id->GetClientKey()) : std::wstring();
}

std::wstring MachineId() {
    IAccountClientIdentity* id = CBLLUserSession::Instance()->GetClientIdentity();
    return id ? Copy(id->GetMachineId()) : std::wstring();
}

std::wstring VersionInformation() {
    IAccountClientIdentity* id = CBLLUserSession::Instance()->GetClientIdentity();
    return id ? Copy(id->GetVersionInformation()) : std::wstring();
}

std::wstring ConfigStoreText(const std::wstring& key) {
    IAccountConfigStore* store = CBLLUserSession::Instance()->GetConfigStore();
    return store ? Copy(store->GetText(key.c_str())) : std::wstring();
}

// Unlike the other readers, this one asks the session itself, with no interface to check first.
std::wstring ConfigPath() {
    return CBLLUserSession::Instance()->GetConfigPath();
}

}  // namespace promo
