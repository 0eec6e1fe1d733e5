#pragma once
// Services of the account session, the usage report and the hot-plug plug-in
// that the UI kit calls. Their own work lands with the account and main-window
// code; until then the program (and tests) install an implementation here.
#include <functional>
#include <string>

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

// Usage events: a web page that failed to load.
class CBLLUsageReport {
public:
    using Sink = std::function<void(const std::wstring& url)>;
    static void ReportLoadWebPageFail(const std::wstring& url);
    static void SetLoadWebPageFailSink(Sink sink);
};

// Events to the hot-plug plug-in (2: a user-information page starts).
void SendHotPlugEvent(int code, const std::wstring& text = L"");
void SetHotPlugEventSink(std::function<void(int, const std::wstring&)> sink);
