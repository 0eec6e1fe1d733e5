#pragma once
// The process-wide usage-report context: named fields the reports read, and
// the sends that hand a report kind and a compact JSON record to the account
// module's report channel. It is also the channel behind ReportStatEvent.
#include <map>
#include <mutex>
#include <string>

#include "net/StatEventReport.h"
#include "uikit/PromoServices.h"

class CBLLUsageReport final : public IBLLUsageReport, public IUsageReportChannel {
public:
    // Starts with "function_module" = "other" and "trigger_position" = "title".
    CBLLUsageReport();

    void SetField(const std::wstring& name, const std::wstring& value) override;
    // An absent field is created empty.
    std::wstring GetField(const std::wstring& name) override;

    void Send(const std::wstring& kind, const std::string& recordJson) override;
    bool IsWebFailReportEnabled() override;
    void ReportLoadWebPageFail(const std::wstring& url) override;
    void SendJson(const std::wstring& text, bool fillWindow) override;

    // IUsageReportChannel: the records of ReportStatEvent.
    void Send(IEventReportParams* context, const std::wstring& kind, const std::string& recordJson) override;

    // Makes the one context on first use (GetEventReportParams) and sends
    // ReportStatEvent's records through it.
    static void Install();

private:
    std::map<std::wstring, std::wstring> fields_;
};
