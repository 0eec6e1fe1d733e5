#pragma once
// The logging statement every subsystem uses: look the 'qmtg' logger up, and
// when it is there and ready, log one line with the source location. A fixed
// wide text is written unchanged (braces included); a text with arguments is
// an fmt format with "{}" placeholders.
//
//   QMLOG_ERROR(L"打开失败,错误码:{}", ::GetLastError());
//   QMLOG_TRACE(L"===BEGIN===");
#include <string_view>
#include <utility>

#include <spdlog/spdlog.h>

#include "log/QMLogInit.h"

namespace QMLogInit {

inline spdlog::logger* ReadyLogger(uint32_t key = kKeyQmtg) {
    CLoggerRegistry& r = CLoggerRegistry::Instance();
    if (!r.HasLogger(key))
        return nullptr;
    CQMLog* l = r.GetLogger(key);
    return (l && l->IsReady()) ? l->GetSpdLogger().get() : nullptr;
}

// Fixed texts: no formatting at all.
inline void LogLine(spdlog::source_loc loc, spdlog::level::level_enum lvl, std::wstring_view msg) {
    if (auto* l = ReadyLogger())
        l->log(loc, lvl, msg);
}
inline void LogLine(spdlog::source_loc loc, spdlog::level::level_enum lvl, std::string_view msg) {
    if (auto* l = ReadyLogger())
        l->log(loc, lvl, msg);
}
// Formats: "{}" placeholders expanded by fmt.
template <class A0, class... Args>
void LogLine(spdlog::source_loc loc, spdlog::level::level_enum lvl, fmt::wformat_string<A0, Args...> f,
             A0&& a0, Args&&... args) {
    if (auto* l = ReadyLogger())
        l->log(loc, lvl, f, std::forward<A0>(a0), std::forward<Args>(args)...);
}
template <class A0, class... Args>
void LogLine(spdlog::source_loc loc, spdlog::level::level_enum lvl, fmt::format_string<A0, Args...> f,
             A0&& a0, Args&&... args) {
    if (auto* l = ReadyLogger())
        l->log(loc, lvl, f, std::forward<A0>(a0), std::forward<Args>(args)...);
}

}  // namespace QMLogInit

#define QMLOG_AT(level, ...) \
    ::QMLogInit::LogLine(::spdlog::source_loc{__FILE__, __LINE__, __FUNCTION__}, level, __VA_ARGS__)
#define QMLOG_TRACE(...) QMLOG_AT(::spdlog::level::trace, __VA_ARGS__)
#define QMLOG_DEBUG(...) QMLOG_AT(::spdlog::level::debug, __VA_ARGS__)
#define QMLOG_INFO(...) QMLOG_AT(::spdlog::level::info, __VA_ARGS__)
#define QMLOG_WARN(...) QMLOG_AT(::spdlog::level::warn, __VA_ARGS__)
#define QMLOG_ERROR(...) QMLOG_AT(::spdlog::level::err, __VA_ARGS__)
#define QMLOG_CRITICAL(...) QMLOG_AT(::spdlog::level::critical, __VA_ARGS__)
