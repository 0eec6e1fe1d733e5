#pragma once
// Services of the account session and the promotions (uikit/PromoServices.h)
// that the UI kit calls. Their own work lands with the account and main-window
// code; until then the program (and tests) install an implementation here.
#include <functional>
#include <string>

#include "uikit/PromoServices.h"

// The account module's persistent key/value store.
class IAccountConfigStore {
public:
    virtual ~IAccountConfigStore() = default;
    virtual std::wstring GetText(const std::wstring& key) = 0;  // empty when absent
};

// The account module's builder of web-page addresses.
class IAccountUrlBuilder {
public:
    virtual ~IAccountUrlBuilder() = default;
    // The complete address of a page from a JSON parameter text, a path ending
    // in "?" and a base address ending in a slash.
    virtual std::wstring BuildUrl(const std::wstring& json, const std::wstring& path,
                                  const std::wstring& base) = 0;
    virtual int OpenCustomerService(const std::wstring& product, const std::wstring& entry, int flag,
                                    const std::wstring& base) = 0;
    virtual std::wstring GetSystemInfo() = 0;
};

// The process-wide account session (the pages' addresses and the module's
// interfaces). Instance() is null until one is installed.
class CBLLUserSession {
public:
    virtual ~CBLLUserSession() = default;
    static CBLLUserSession* Instance();
    static void SetInstance(CBLLUserSession* session);

    virtual std::wstring BuildLoginUrl(int kind) = 0;
    virtual std::wstring BuildUserCenterUrl() = 0;
    virtual std::wstring BuildAboutUrl() = 0;
    virtual std::wstring BuildFeedbackUrl() = 0;
    virtual std::wstring BuildServiceNotificationUrl() = 0;
    virtual std::wstring GetWebBaseUrl() = 0;
    virtual IAccountUrlBuilder* GetUrlBuilder() = 0;
    virtual IAccountConfigStore* GetConfigStore() = 0;
};
