/*
 * Turns local times, time values and millisecond counts into texts, and builds time values from
 * calendar fields. Time values are broken down by ToLocalTm and then formatted by Strftime, while
 * SYSTEMTIME values go through FormatString and are clipped. The narrow duration functions convert
 * the wide result.
 */
#include "Share/TimeText.h"

#include <cerrno>
#include <cwchar>

#include "Share/CodePage.h"

namespace {

// Counts the terminating zero, so 259 characters remain for text.
constexpr size_t kTextChars = 260;

std::wstring Strftime(const wchar_t* format, const tm& time) {
    wchar_t text[kTextChars] = {};
    // A zero result means the text did not fit or was empty; the buffer is unspecified after an
    // overflow, so it is not used.
    if (wcsftime(text, kTextChars, format, &time) == 0)
        return std::wstring();
    return text;
}

// Keeps a caller's text inside the library's 260-character buffers.
std::wstring Clip(std::wstring text) {
    if (text.size() > kTextChars - 1)
        text.resize(kTextChars - 1);
    return text;
}

}  // namespace

// The arguments are matched by position, so the format must take integers in this order and can
// leave out just the trailing ones. The weekday is not passed.
std::wstring FormatSystemTime(const wchar_t* format, const SYSTEMTIME& t) {
    return Clip(FormatString(format, static_cast<int>(t.wYear), static_cast<int>(t.wMonth),
                             static_cast<int>(t.wDay), static_cast<int>(t.wHour), static_cast<int>(t.wMinute),
                             static_cast<int>(t.wSecond), static_cast<int>(t.wMilliseconds)));
}

std::wstring GetLocalTimeString(const wchar_t* format) {
    SYSTEMTIME now{};
    ::GetLocalTime(&now);
    return FormatSystemTime(format, now);
}

// Each remainder removes the larger units before the division: 3725004 ms gives 1 hour, 2 minutes,
// 5 seconds and 4 ms, so "01-02-05.004".
std::wstring DurationText(uint32_t ms) {
    return FormatString(L"%.2u-%.2u-%.2u.%.3u", ms / 3600000u, (ms % 3600000u) / 60000u,
                        (ms % 60000u) / 1000u, ms % 1000u);
}

std::string DurationTextA(uint32_t ms) {
    return WideByte2Acsi(DurationText(ms));
}

std::wstring DurationBetweenText(uint32_t a, uint32_t b) {
    // Subtracting the larger from the smaller would wrap around in unsigned arithmetic.
    return DurationText(a > b ? a - b : b - a);
}

std::string DurationBetweenTextA(uint32_t a, uint32_t b) {
    return WideByte2Acsi(DurationBetweenText(a, b));
}

bool ToLocalTm(time_t value, tm& out) {
    // This function takes the output first and the source second, and reports success as zero.
    return _localtime64_s(&out, &value) == 0;
}

std::wstring TimeToText(time_t value) {
    tm local{};
    if (!ToLocalTm(value, local))
        return std::wstring();
    return TmToText(local);
}

std::wstring TmToText(const tm& time) {
    return Strftime(L"%Y-%m-%d#%H-%M-%S", time);
}

std::wstring NowStampText() {
    tm local{};
    if (!ToLocalTm(time(nullptr), local))
        return L"Error,GetDateTime";
    return Strftime(L"%Y%m%d#%H-%M-%S", local);
}

time_t MakeTime(int year, int month, int day, int hour, int minute, int second) {
    tm fields{};
    fields.tm_year = year - 1900;
    // tm counts months from 0, so March (3) becomes 2. Month 13 becomes 12, which mktime carries
    // into January of the next year.
    fields.tm_mon = static_cast<unsigned>(month) > 0 ? month - 1 : 0;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    // -1: the runtime decides from the zone's rules whether summer time applies.
    // A fixed 0 would put every summer time an hour off.
    fields.tm_isdst = -1;
    return mktime(&fields);
}

bool GetNowTimeValue(time_t& value, bool showError) {
    const time_t now = time(nullptr);
    tm local{};
    // The broken-down time is not used further; the call tests whether the conversion works. On
    // failure value keeps its former content.
    const errno_t failure = _localtime64_s(&local, &now);
    if (failure != 0) {
        if (showError) {
            MessageBoxFormat(nullptr, L"ErrorCode:%u", L"GetLocalTimeValue", MB_SYSTEMMODAL,
                             static_cast<unsigned>(failure));
        }
        return false;
    }
    value = now;
    return true;
}
