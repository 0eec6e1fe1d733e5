/*
 * Reads and writes texts in the config store of the account session, which is looked up anew on
 * each call, so a store that appears or goes between calls is taken into account.
 */
#include "UI/common/AccountStore.h"

#include "uikit/AccountModule.h"

namespace accountstore {

namespace {
IAccountConfigStore* Store() {
    CBLLUserSession* session = CBLLUserSession::Instance();
    return session ? session->GetConfigStore() : nullptr;
}
}  // namespace

std::wstring GetText(const std::wstring& key) {
    IAccountConfigStore* store = Store();
    const wchar_t* text = store ? store->GetText(key.c_str()) : nullptr;
    // Copied at once, so callers never hold the store's own pointer.
    return text ? std::wstring(text) : std::wstring();
}

void SetText(const std::wstring& key, const std::wstring& value) {
    if (IAccountConfigStore* store = Store())
        store->SetText(key.c_str(), value.c_str());
}

}  // namespace accountstore
