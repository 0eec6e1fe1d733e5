#include "frame/KeepAwake.h"

#include <mutex>

#include "log/QMLog.h"

namespace keep_awake {

namespace {

std::mutex g_lock;
std::function<void(EXECUTION_STATE)> g_sink;

void Apply(EXECUTION_STATE state) {
    std::function<void(EXECUTION_STATE)> sink;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        sink = g_sink;
    }
    if (sink) {
        sink(state);
        return;
    }
    if (!::SetThreadExecutionState(state))
        QMLOG_WARN(L"SetThreadExecutionState(0x{:X}) failed", static_cast<unsigned>(state));
}

}  // namespace

Scope::Scope() {
    Apply(ES_CONTINUOUS | ES_SYSTEM_REQUIRED);
}

Scope::~Scope() {
    Apply(ES_CONTINUOUS);
}

void SetSink(std::function<void(EXECUTION_STATE)> sink) {
    std::lock_guard<std::mutex> hold(g_lock);
    g_sink = std::move(sink);
}

}  // namespace keep_awake
