#pragma once
// Settings that are not the program's own ("udisk_mode", "online_mode",
// "downloadUA", "downloadToken", ...) come from the account module through the
// account session. Until the session exists, and in tests, a provider is
// installed here; without one every key reads as an empty text.
#include <string>

class IAccountSettingsProvider {
public:
    virtual ~IAccountSettingsProvider() = default;
    // Value text of a key; an absent key gives an empty text.
    virtual std::wstring GetValue(const std::wstring& key) const = 0;
};

namespace account_settings {
// Installs the process's settings provider (not owned). nullptr removes it.
void SetProvider(const IAccountSettingsProvider* provider);
// The installed provider, or nullptr.
const IAccountSettingsProvider* GetProvider();
// Value of a key through the installed provider; empty without one.
std::wstring GetValue(const std::wstring& key);
}  // namespace account_settings
