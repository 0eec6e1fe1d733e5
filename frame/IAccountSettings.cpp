#include "frame/IAccountSettings.h"

#include <atomic>

namespace account_settings {
namespace {
std::atomic<const IAccountSettings*> g_provider{nullptr};
}

void SetProvider(const IAccountSettings* provider) {
    g_provider.store(provider);
}
const IAccountSettings* GetProvider() {
    return g_provider.load();
}
std::wstring GetValue(const std::wstring& key) {
    const IAccountSettings* p = g_provider.load();
    return p ? p->GetValue(key) : std::wstring();
}
}  // namespace account_settings
