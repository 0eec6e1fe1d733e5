#include <gtest/gtest.h>

#include "BllTestUtil.h"
#include "Share/CommandInteractor.h"
#include "Share/CommandLineArgs.h"

namespace {

using testsupport::RunOf;
using testsupport::ToolRun;

int RunTool(const std::string& commandLine, std::string* output = nullptr) {
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::string_view(commandLine));
    if (!channel)
        return -1;
    channel->Wait(60000);
    if (output)
        *output = channel->ReadOutput();
    return channel->GetExitCode();
}

int RunTool(const std::wstring& commandLine) {
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::wstring_view(commandLine));
    if (!channel)
        return -1;
    channel->Wait(60000);
    return channel->GetExitCode();
}

// The prefix runs our shutdown.exe, not Wine's: it records and ends nothing.
TEST(ToolStandIns, ShutdownOnlyRecords) {
    blltest::ToolRecord record;
    EXPECT_EQ(RunTool("shutdown -r -t 0"), 0);
    EXPECT_EQ(record.Runs(), std::vector<ToolRun>{RunOf(L"shutdown -r -t 0")});
}

// Paths that go wrong when backslashes and quotes are copied as they are.
const std::wstring kArguments[] = {
    L"C:\\",
    L"D:\\target\\",
    L"C:\\Program Files\\x y.wim",
    L"C:\\with space\\",
    L"say \"hi\"",
    L"C:\\系统镜像\\安装 文件.wim",
    L"C:\\媆",  // its second byte in code page 936 is a backslash
    L"C:\\媆\\",
    L"",
};

// Each argument, quoted by the helper the program builds its command lines
// with, reaches a tool as it was: alone, joined to a switch, and quoted only
// when needed; in the ANSI code page and in wide text alike.
TEST(ToolStandIns, QuotedArgumentsReachTheToolUnchanged) {
    blltest::ToolRecord record;
    for (const std::wstring& arg : kArguments) {
        const ToolRun expected{L"wpeutil", arg, L"/x:" + arg, arg, L"last"};
        const std::wstring wide = L"wpeutil " + command_line::Quote(arg) + L" /x:" +
                                  command_line::Quote(arg) + L" " + command_line::QuoteIfNeeded(arg) +
                                  L" last";
        ASSERT_EQ(RunTool(wide), 0);
        EXPECT_EQ(record.Runs().back(), expected) << WideToUtf8(wide);
        const std::string ansi = "wpeutil " + command_line::Quote(WideToAnsi(arg)) +
                                 " /x:" + command_line::Quote(WideToAnsi(arg)) + " " +
                                 command_line::QuoteIfNeeded(WideToAnsi(arg)) + " last";
        ASSERT_EQ(RunTool(ansi), 0);
        EXPECT_EQ(record.Runs().back(), expected) << WideToUtf8(AnsiToWide(ansi));
    }
    // The runner's argument-list form quotes what it is given where needed.
    command_interaction::CommandInteractor runner;
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    auto* channel = runner.Execute(std::wstring_view(std::wstring(system) + L"\\wpeutil.exe"),
                                   std::vector<std::wstring>{L"D:\\a b\\", L"x"});
    ASSERT_NE(channel, nullptr);
    channel->Wait(60000);
    EXPECT_EQ(record.Runs().back(), (ToolRun{L"wpeutil", L"D:\\a b\\", L"x"}));
}

// Reads diskpart's answer up to its next prompt.
std::string AnswerOf(command_interaction::CommandChannel* channel) {
    std::string answer;
    for (int i = 0; i < 100 && answer.find("DISKPART> ") == std::string::npos; ++i)
        answer += channel->ReadOutputAfter(100);
    return answer;
}

TEST(ToolStandIns, DiskPartAnswersEachLineWithItsPrompt) {
    blltest::ToolRecord record;
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::string_view("diskpart.exe"));
    ASSERT_NE(channel, nullptr);
    EXPECT_NE(AnswerOf(channel).find("Microsoft DiskPart"), std::string::npos);
    channel->WriteLine(std::string_view("list disk"), 10000);
    const std::string answer = AnswerOf(channel);
    EXPECT_NE(answer.find("DiskPart successfully"), std::string::npos) << answer;
    channel->WriteLine(std::string_view("exit"), 10000);
    ASSERT_TRUE(channel->Wait(30000));
    EXPECT_EQ(channel->GetExitCode(), 0);
    EXPECT_EQ(record.Runs(),
              (std::vector<ToolRun>{{L"diskpart"}, {L"diskpart>", L"list disk"}, {L"diskpart>", L"exit"}}));
}

// A failing command prints diskpart's error and leaves the exit code at 0, as
// diskpart does when it reads its commands from a pipe.
TEST(ToolStandIns, DiskPartFailsTheStepItIsToldTo) {
    blltest::ToolRecord record;
    blltest::ScopedEnv fail(L"VELMORA_DISKPART_FAIL", L"active");
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::string_view("diskpart.exe"));
    ASSERT_NE(channel, nullptr);
    AnswerOf(channel);
    channel->WriteLine(std::string_view("select volume C"), 10000);
    EXPECT_EQ(AnswerOf(channel).find("error"), std::string::npos);
    channel->WriteLine(std::string_view("ACTIVE"), 10000);
    EXPECT_NE(AnswerOf(channel).find("DiskPart has encountered an error"), std::string::npos);
    channel->WriteLine(std::string_view("active"), 10000);  // only the first one fails
    EXPECT_EQ(AnswerOf(channel).find("error"), std::string::npos);
    channel->WriteLine(std::string_view("exit"), 10000);
    ASSERT_TRUE(channel->Wait(30000));
    EXPECT_EQ(channel->GetExitCode(), 0);
}

TEST(ToolStandIns, FailCodesAndRealExitCodes) {
    blltest::ToolRecord record;
    blltest::ScopedEnv fail(L"VELMORA_TOOLS_FAIL", L"bcdboot=3;wpeutil=9");
    EXPECT_EQ(RunTool("bcdboot C:\\Windows"), 3);
    EXPECT_EQ(RunTool("wpeutil reboot"), 9);
    EXPECT_EQ(RunTool("bootsect /nt60 C:"), 0);
    std::string out;
    EXPECT_EQ(RunTool("dism /unknown-switch", &out), 87);
}

// bcdedit reads its values as bcdedit does: a value with a blank must come
// quoted, and a second value is refused unless the element is a list.
TEST(ToolStandIns, BcdeditTakesOneValueAnElement) {
    blltest::ToolRecord record;
    testsupport::TempDir dir(L"bcd");
    const std::wstring store = (dir / L"velmora-bcd.store").wstring();
    blltest::WriteBytes(dir / L"velmora-bcd.store", "[{bootmgr}]\ntype=bootmgr\n[{a}]\ntype=osloader\n");
    blltest::ScopedEnv env(L"VELMORA_BCD_STORE", store);
    EXPECT_EQ(RunTool("bcdedit /set {a} description \"Two words\""), 0);
    EXPECT_EQ(RunTool("bcdedit /set {a} description Two words"), 1);
    EXPECT_EQ(RunTool("bcdedit /set {bootmgr} displayorder {a} {bootmgr}"), 0);
    std::string listing;
    EXPECT_EQ(RunTool("bcdedit /enum all", &listing), 0);
    EXPECT_NE(listing.find("description             Two words\r\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find("displayorder            {a}\r\n                        {bootmgr}\r\n"),
              std::string::npos)
        << listing;
}

}  // namespace
