/*
 * Answers requests for settings and for the client identity out of the account session. Each call
 * asks the session again, so nothing is cached here, and a null settings object, identity object
 * or string comes back as an empty text.
 */
#include "UI/account/AccountSeams.h"

#include "frame/IAccountSettings.h"
#include "net/NetIdentity.h"
#include "uikit/AccountModule.h"

namespace {
std::wstring Text(const wchar_t* s) {
    return s ? std::wstring(s) : std::wstring();
}

class SessionSettings : public IAccountSettingsProvider {
public:
    std::wstring GetValue(const std::wstring& key) const override {
        IAccountSettings* s = CBLLUserSession::Instance()->GetSettings();
        return s ? Text(s->GetValue(key.c_str())) : std::wstring();
    }
};

class SessionIdentity : public net_identity::IClientIdentity {
public:
    std::wstring GetVersionInformation() const override {
        IAccountClientIdentity* c = CBLLUserSession::Instance()->GetClientIdentity();
        return c ? Text(c->GetVersionInformation()) : std::wstring();
    }
    std::wstring GetMachineId() const override {
        IAccountClientIdentity* c = CBLLUserSession::Instance()->GetClientIdentity();
        return c ? Text(c->GetMachineId()) : std::wstring();
    }
};

// Objects of static lifetime, because the seams are given their bare addresses, which must stay
// valid until RemoveAccountSeams passes null.
SessionSettings g_settings;
SessionIdentity g_identity;
}  // namespace

void InstallAccountSeams() {
    account_settings::SetProvider(&g_settings);
    net_identity::SetClientIdentity(&g_identity);
}

void RemoveAccountSeams() {
    account_settings::SetProvider(nullptr);
    net_identity::SetClientIdentity(nullptr);
}
