#pragma once
// One-call usage-event reports through the account module's report channel.
#include <map>
#include <string>

class IEventReportParams;

// The account session's usage-report channel: takes the shared usage-report
// context (null while none is installed), a report kind and the record's JSON
// text. Installed by the account side; without one, reports are dropped.
class IUsageReportChannel {
public:
    virtual ~IUsageReportChannel() = default;
    virtual void Send(IEventReportParams* context, const std::wstring& kind,
                      const std::string& recordJson) = 0;
};

namespace usage_report {
// Installs the channel (not owned); nullptr removes it.
void SetChannel(IUsageReportChannel* channel);
}  // namespace usage_report

// Sends {"window","button","type","ext_data":{params..., "event_type"}} as kind "1"
// with the shared usage-report context (GetEventReportParams).
// A parameter "event_type" given by the caller wins over `eventType`.
void ReportStatEvent(const std::wstring& window, const std::wstring& button, const std::wstring& type,
                     const std::map<std::wstring, std::wstring>& params, const std::wstring& eventType);
// A click on the main window's advertisement at `position`.
// No caller in the program: kept as a named interface.
void ReportAdClick(int position);
