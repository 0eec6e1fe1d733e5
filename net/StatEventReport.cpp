#include "net/StatEventReport.h"

#include "Share/CodePage.h"
#include "Share/EventReportParams.h"

#include <json/json.h>

#include <atomic>

namespace {
std::atomic<IUsageReportChannel*> g_channel{nullptr};
}

void usage_report::SetChannel(IUsageReportChannel* channel) {
    g_channel.store(channel);
}

void ReportStatEvent(const std::wstring& window, const std::wstring& button, const std::wstring& type,
                     const std::map<std::wstring, std::wstring>& params, const std::wstring& eventType) {
    Json::Value record(Json::objectValue);
    record["window"] = WideToUtf8(window);
    record["button"] = WideToUtf8(button);
    record["type"] = WideToUtf8(type);
    Json::Value ext(Json::objectValue);
    for (const auto& [key, value] : params)
        ext[WideToUtf8(key)] = WideToUtf8(value);
    if (params.find(L"event_type") == params.end())
        ext["event_type"] = WideToUtf8(eventType);
    record["ext_data"] = ext;
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    builder["emitUTF8"] = true;
    if (IUsageReportChannel* channel = g_channel.load())
        channel->Send(GetEventReportParams(), L"1", Json::writeString(builder, record));
}

void ReportAdClick(int position) {
    ReportStatEvent(L"MainWnd", L"", L"click", {{L"click_position", std::to_wstring(position)}},
                    L"parameter");
}
