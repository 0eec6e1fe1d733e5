/*
 * Checks how log lines are formatted and how they reach the console, which is a real cmd.exe
 * process. The console is a single shared instance, so its state carries over from one call to the
 * next: lines logged before Start are dropped, and lines printed after the process has ended are
 * ignored until Close resets it.
 */
#include <gtest/gtest.h>

#include "Share/Console.h"
#include "Share/DebugLog.h"

namespace {

TEST(DebugLog, TimeStampUsesTickMilliseconds) {
    SYSTEMTIME t{};
    t.wYear = 2025;
    t.wMonth = 2;
    t.wDay = 1;
    t.wHour = 9;
    t.wMinute = 5;
    t.wSecond = 3;
    t.wMilliseconds = 999;  // not used
    // The milliseconds come from the tick count: 123456007 % 1000 is 7, printed as 007.
    EXPECT_EQ("2025-02-01 09:05:03.007", FormatDebugTime(t, 123456007));
    EXPECT_EQ(23u, FormatDebugTime().size());
}

TEST(DebugLog, SourceFileName) {
    EXPECT_EQ("F.cpp", SourceFileName("C:\\src\\dir/F.cpp"));
    EXPECT_EQ("F", SourceFileName("/a/b/F"));
    EXPECT_EQ("plain.cpp", SourceFileName("plain.cpp"));
    EXPECT_EQ("", SourceFileName(nullptr));
}

TEST(DebugLog, LinesBeforeAnyStartAreDropped) {
    auto& console = console::Console::Instance();
    ASSERT_FALSE(console.IsEnded());
    DebugLog(L"value %d of %s", __FILE__, __LINE__, false, 5, L"五");
    DebugLog(__FILE__, __LINE__, false, L"wide text");
    DebugLog(__FILE__, __LINE__, true, "utf-8 \xE4\xB8\xAD");
    DebugLog(__FILE__, __LINE__, false, "ansi \xD6\xD0");
    EXPECT_FALSE(console.IsEnded());
    EXPECT_EQ(0u, console.GetProcessId());
}

TEST(DebugLog, LoggedTextCannotRunCommands) {
    // Each special character gets a caret in front. CR and LF each become a blank, hence the two
    // blanks before del, so the text stays on one command line.
    EXPECT_EQ("a ^& calc ^| x ^> y ^< z ^^ ^(b^)  del",
              console::NeutraliseForCmd("a & calc | x > y < z ^ (b)\r\ndel"));
    EXPECT_EQ("[2025][F:30] X", console::NeutraliseForCmd("[2025][F:30] X"));
}

TEST(Console, StartPrintAndEnd) {
    auto& console = console::Console::Instance();
    ASSERT_EQ(0u, console.Start());
    EXPECT_NE(0u, console.GetProcessId());
    EXPECT_FALSE(console.IsEnded());
    console.Print(L"wide %s %d", L"text", 1);
    console.Print("narrow %s", "\xE4\xB8\xAD");
    console.PrintLocal("local %s", "\xD6\xD0");
    DebugLog(L"formatted %d", __FILE__, __LINE__, false, 7);

    // The user closes the window: cmd.exe ends; afterwards nothing is written.
    HANDLE cmd = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, console.GetProcessId());
    ASSERT_NE(nullptr, cmd);
    ::TerminateProcess(cmd, 1);
    ::WaitForSingleObject(cmd, 10000);
    ::CloseHandle(cmd);
    EXPECT_TRUE(console.IsEnded());
    console.Print(L"after the end %d", 2);
    DebugLog(__FILE__, __LINE__, false, L"after the end");

    console.Close();
    // Close clears the ended state as well.
    EXPECT_FALSE(console.IsEnded());
}

}  // namespace
