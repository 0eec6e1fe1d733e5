/*
 * A log line is a head (time stamp, file name, line number) followed by the message, and it goes
 * to the one console object. The DebugLog overloads ask IsEnded first, so nothing is formatted
 * once the console has ended. The finished line is passed as the argument of a fixed %s format, so
 * a percent sign in a message or path is printed and not read as a conversion.
 */
#include "Share/DebugLog.h"

#include <cstdarg>

#include "Share/CodePage.h"
#include "Share/Console.h"

std::string FormatDebugTime(const SYSTEMTIME& t, DWORD tickCount) {
    // A tickCount of 123456 ends the stamp in .456.
    return FormatStringA("%d-%02d-%02d %02d:%02d:%02d.%03u", static_cast<int>(t.wYear),
                         static_cast<int>(t.wMonth), static_cast<int>(t.wDay), static_cast<int>(t.wHour),
                         static_cast<int>(t.wMinute), static_cast<int>(t.wSecond),
                         static_cast<unsigned>(tickCount % 1000));
}

std::string FormatDebugTime() {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return FormatDebugTime(now, ::GetTickCount());
}

std::string SourceFileName(const char* path) {
    if (!path)
        return std::string();
    const std::string full(path);
    // Both separators count: C:\src/a.cpp gives a.cpp.
    const size_t slash = full.find_last_of("\\/");
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

namespace {

std::wstring Head(const char* sourceFile, int line) {
    return FormatString(L"[%s][%s:%d] ", AnsiToWide(FormatDebugTime()).c_str(),
                        AnsiToWide(SourceFileName(sourceFile)).c_str(), line);
}

}  // namespace

void DebugLog(const wchar_t* format, const char* sourceFile, int line, bool unused, ...) {
    auto& console = console::Console::Instance();
    if (console.IsEnded())
        return;
    va_list args;
    va_start(args, unused);
    const std::wstring text = FormatStringVa(format, args);
    va_end(args);
    console.Print(L"%s", (Head(sourceFile, line) + text).c_str());
}

void DebugLog(const char* sourceFile, int line, bool /*unused*/, const wchar_t* text) {
    auto& console = console::Console::Instance();
    if (console.IsEnded())
        return;
    console.Print(L"%s", (Head(sourceFile, line) + (text ? text : L"")).c_str());
}

void DebugLog(const char* sourceFile, int line, bool utf8, const char* text) {
    auto& console = console::Console::Instance();
    if (console.IsEnded())
        return;
    // The head is built narrow here, so the caller's bytes join it without a conversion.
    const std::string head =
        FormatStringA("[%s][%s:%d] ", FormatDebugTime().c_str(), SourceFileName(sourceFile).c_str(), line);
    const std::string line_ = head + (text ? text : "");
    if (utf8) {
        console.Print("%s", line_.c_str());
    } else {
        console.PrintLocal("%s", line_.c_str());
    }
}
