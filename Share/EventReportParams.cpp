#include "Share/EventReportParams.h"

#include <mutex>

namespace {

std::mutex& Guard() {
    static std::mutex m;
    return m;
}
EventReportParamsFactory g_factory = nullptr;
IEventReportParams* g_params = nullptr;  // never destroyed: reports may run until the process ends

}  // namespace

void SetEventReportParamsFactory(EventReportParamsFactory factory) {
    std::lock_guard<std::mutex> lock(Guard());
    g_factory = factory;
}

IEventReportParams* GetEventReportParams() {
    // Two threads asking first at the same time still get one object.
    std::lock_guard<std::mutex> lock(Guard());
    if (!g_params && g_factory)
        g_params = g_factory();
    return g_params;
}
