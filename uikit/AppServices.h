#pragma once
// Services of the account session, the usage report and the hot-plug plug-in
// that the UI kit calls. The account session and its module are declared in
// uikit/AccountModule.h; the usage report and the hot-plug events land with
// the main-window code, and until then the program (and tests) install sinks.
#include <functional>
#include <string>

#include "uikit/AccountModule.h"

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
