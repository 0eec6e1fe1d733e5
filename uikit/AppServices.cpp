#include "uikit/AppServices.h"

namespace {
CBLLUsageReport::Sink& FailSink() {
    static CBLLUsageReport::Sink sink;
    return sink;
}
std::function<void(int, const std::wstring&)>& HotPlugSink() {
    static std::function<void(int, const std::wstring&)> sink;
    return sink;
}
}  // namespace

void CBLLUsageReport::ReportLoadWebPageFail(const std::wstring& url) {
    if (FailSink())
        FailSink()(url);
}

void CBLLUsageReport::SetLoadWebPageFailSink(Sink sink) {
    FailSink() = std::move(sink);
}

void SendHotPlugEvent(int code, const std::wstring& text) {
    if (HotPlugSink())
        HotPlugSink()(code, text);
}

void SetHotPlugEventSink(std::function<void(int, const std::wstring&)> sink) {
    HotPlugSink() = std::move(sink);
}
