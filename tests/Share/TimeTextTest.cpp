/*
 * Pins the texts made from durations, system times and calendar times, and the way back from
 * calendar fields to a time value. Calendar results depend on the time zone, so those tests fix
 * one first. ScopedTimeZone does this within the process; the summer-time test instead starts this
 * program again with TZ in its environment and judges it by its exit code.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <cwchar>

#include "Share/TimeText.h"
#include "tests/support/StartProcess.h"

namespace {

// Runs a test in a given TZ time zone of the runtime library and restores the old one.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz) {
        // The old value is copied before the variable is set, since setting it may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv("TZ"))
            old_ = old, hadOld_ = true;
        _putenv_s("TZ", tz);
        _tzset();
    }
    ~ScopedTimeZone() {
        // An empty value removes the variable in this runtime, so a TZ that was unset before is
        // unset again.
        _putenv_s("TZ", hadOld_ ? old_.c_str() : "");
        _tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

TEST(TimeText, Durations) {
    EXPECT_EQ(L"00-00-00.000", DurationText(0));
    // 3723004 ms is 3600000 + 2 * 60000 + 3 * 1000 + 4.
    EXPECT_EQ(L"01-02-03.004", DurationText(3723004));
    EXPECT_EQ(L"100-00-00.000", DurationText(360000000));
    // The largest 32-bit value: 1193 hours leave 167295 ms, which is 2 minutes and 47.295 seconds.
    // Hours simply grow past two digits.
    EXPECT_EQ(L"1193-02-47.295", DurationText(0xFFFFFFFFu));
    EXPECT_EQ("01-02-03.004", DurationTextA(3723004));
    EXPECT_EQ(L"00-00-03.000", DurationBetweenText(5000, 2000));
    EXPECT_EQ(L"00-00-03.000", DurationBetweenText(2000, 5000));
    EXPECT_EQ("00-00-03.000", DurationBetweenTextA(2000, 5000));
}

TEST(TimeText, FormatSystemTime) {
    SYSTEMTIME t{};
    t.wYear = 2024;
    t.wMonth = 3;
    t.wDay = 5;
    t.wHour = 14;
    t.wMinute = 7;
    t.wSecond = 9;
    t.wMilliseconds = 45;
    EXPECT_EQ(L"20240305#14-07-09.045", FormatSystemTime(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d", t));
    EXPECT_EQ(L"20240305 14-07-09.045", FormatSystemTime(L"%.4d%.2d%.2d %.2d-%.2d-%.2d.%.3d", t));
    const std::wstring now = GetLocalTimeString(L"%.4d%.2d%.2d#%.2d-%.2d-%.2d.%.3d");
    // 8 digits of date, the mark, 8 characters of time and 4 for the milliseconds make 21.
    EXPECT_EQ(21u, now.size());
    EXPECT_EQ(L'#', now[8]);
}

TEST(TimeText, CalendarTextsInLocalTime) {
    ScopedTimeZone zone("UTC0");
    // 2024-03-05 14:07:09 UTC
    const time_t moment = 1709647629;
    EXPECT_EQ(L"2024-03-05#14-07-09", TimeToText(moment));
    tm fields{};
    ASSERT_TRUE(ToLocalTm(moment, fields));
    EXPECT_EQ(L"2024-03-05#14-07-09", TmToText(fields));
    EXPECT_EQ(moment, MakeTime(2024, 3, 5, 14, 7, 9));
    EXPECT_EQ(L"", TimeToText(-1));
    EXPECT_FALSE(ToLocalTm(-1, fields));

    const std::wstring stamp = NowStampText();
    ASSERT_EQ(17u, stamp.size()) << stamp;
    EXPECT_EQ(L'#', stamp[8]);
    time_t now = 0;
    ASSERT_TRUE(GetNowTimeValue(now, false));
    EXPECT_LE(std::abs(static_cast<long long>(now - time(nullptr))), 5);
}

TEST(TimeText, MakeTimeMonthRules) {
    ScopedTimeZone zone("UTC0");
    // Month 0 is taken as January of the same year, while month 13 runs on into January of the
    // next.
    EXPECT_EQ(MakeTime(2024, 1, 10, 0, 0, 0), MakeTime(2024, 0, 10, 0, 0, 0));
    EXPECT_EQ(MakeTime(2025, 1, 10, 0, 0, 0), MakeTime(2024, 13, 10, 0, 0, 0));
    EXPECT_EQ(MakeTime(2024, 3, 1, 0, 0, 0), MakeTime(2024, 2, 30, 0, 0, 0));  // leap year: 29 Feb + 1
}

// Runs this test program again for one test, with TZ set in its environment.
// Under Wine the new process takes its time zone, summer-time rules included,
// from that variable; the runtime library reads it as well.
DWORD RunSelfWithTimeZone(const std::wstring& filter, const std::wstring& tz) {
    std::wstring env;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
            // An inherited TZ is left out, in whatever case it is written, so that the one added
            // below is the only one.
            if (_wcsnicmp(p, L"TZ=", 3) != 0)
                env.append(p).push_back(L'\0');
        }
        ::FreeEnvironmentStringsW(block);
    }
    env.append(L"TZ=" + tz).push_back(L'\0');
    // A second NUL after the last entry ends the environment block.
    env.push_back(L'\0');

    wchar_t exe[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = L"\"" + std::wstring(exe) + L"\" --gtest_filter=" + filter;
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!testsupport::StartProcess(exe, cmd.data(), FALSE, CREATE_UNICODE_ENVIRONMENT, env.data(), nullptr,
                                   &si, &pi)) {
        return static_cast<DWORD>(-1);
    }
    ::WaitForSingleObject(pi.hProcess, 60000);
    // Stays as the result if the exit code cannot be read. After a wait that timed out the code is
    // that of a running process, which is not 0 either, so the caller's check fails in both cases.
    DWORD code = static_cast<DWORD>(-2);
    ::GetExitCodeProcess(pi.hProcess, &code);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
    return code;
}

TEST(TimeText, MakeTimeHonoursSummerTime) {
    const char* tz = std::getenv("TZ");
    // Tells the two runs apart: without this zone the test only starts the second run, and there
    // the condition is false, so it goes on to the real checks and starts no further process.
    if (!tz || std::string(tz) != "PST8PDT") {
        EXPECT_EQ(0u, RunSelfWithTimeZone(L"TimeText.MakeTimeHonoursSummerTime", L"PST8PDT"));
        return;
    }
    // Pacific time: 12:00 local on 1 July 2024 is 19:00 UTC (summer time),
    // on 1 January 2024 it is 20:00 UTC.
    EXPECT_EQ(1719860400, MakeTime(2024, 7, 1, 12, 0, 0));
    EXPECT_EQ(1704139200, MakeTime(2024, 1, 1, 12, 0, 0));
    EXPECT_EQ(L"2024-07-01#12-00-00", TimeToText(1719860400));
    EXPECT_EQ(L"2024-01-01#12-00-00", TimeToText(1704139200));
}

}  // namespace
