#pragma once
// Texts of local times, calendar times and durations.
#include <cstdint>
#include <ctime>
#include <string>

#include "Share/WinApi.h"

// The format filled with the local time: year, month (1-12), day, hour, minute,
// second, milliseconds, each an integer argument (at most 259 characters).
std::wstring GetLocalTimeString(const wchar_t* format);
// The same for a given time (what GetLocalTimeString does with GetLocalTime).
std::wstring FormatSystemTime(const wchar_t* format, const SYSTEMTIME& time);

// "hh-mm-ss.mmm"; hours are not limited to 24.
std::wstring DurationText(uint32_t ms);
// No caller in the program: kept as a named interface.
std::string DurationTextA(uint32_t ms);
// DurationText of the larger minus the smaller.
std::wstring DurationBetweenText(uint32_t a, uint32_t b);
// No caller in the program: kept as a named interface.
std::string DurationBetweenTextA(uint32_t a, uint32_t b);

// "%Y-%m-%d#%H-%M-%S" of the value in local time; empty when it cannot be broken down.
// No caller in the program: kept as a named interface.
std::wstring TimeToText(time_t value);
// "%Y-%m-%d#%H-%M-%S" of a broken-down time.
std::wstring TmToText(const tm& time);
// "%Y%m%d#%H-%M-%S" of the current local time; "Error,GetDateTime" on failure.
// No caller in the program: kept as a named interface.
std::wstring NowStampText();
// The time value of a local time (month 1-12; 0 counts as January; out-of-range
// fields carry over). Whether daylight saving applies is left to the runtime,
// which knows the time zone's rules.
// No caller in the program: kept as a named interface.
time_t MakeTime(int year, int month, int day, int hour, int minute, int second);
// Local-time break-down of a time value; false when it cannot be done.
bool ToLocalTm(time_t value, tm& out);
// The current time value; false (after a message box when asked) when it cannot
// be broken down into local time.
// No caller in the program: kept as a named interface.
bool GetNowTimeValue(time_t& value, bool showError);
