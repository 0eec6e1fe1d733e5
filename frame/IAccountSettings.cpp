#include "frame/IAccountSettings.h"

#include <atomic>

namespace account_settings {
namespace {
std::atomic<const IAccountSettingsProvider*> g_provider{nullptr};
}

void SetProvider(const IAccountSettingsProvider* provider) {
    g_provider.store(provider);
}
const IAccountSettingsProvider* GetProvider() {
    return g_provider.load();
}
std::wstring GetValue(const std::wstring& key) {
    const IAccountSettingsProvider* p = g_provider.load();
    return p ? p->GetValue(key) : std::wstring();
}
}  // namespace account_settings
