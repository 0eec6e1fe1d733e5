#include <gtest/gtest.h>

#include "BllTestUtil.h"
#include "Share/CommandInteractor.h"

namespace {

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

// The prefix runs our shutdown.exe, not Wine's: it records and ends nothing.
TEST(ToolStandIns, ShutdownOnlyRecords) {
    blltest::ToolRecord record;
    EXPECT_EQ(RunTool("shutdown -r -t 0"), 0);
    EXPECT_EQ(record.Lines(), (std::vector<std::wstring>{L"shutdown -r -t 0"}));
}

TEST(ToolStandIns, DiskPartAnswersEachLineWithItsPrompt) {
    blltest::ToolRecord record;
    command_interaction::CommandInteractor runner;
    auto* channel = runner.Execute(std::string_view("diskpart.exe"));
    ASSERT_NE(channel, nullptr);
    ASSERT_TRUE(channel->WaitForOutput(30000));
    EXPECT_NE(channel->ReadOutputAfter(100).find("DiskPart> "), std::string::npos);
    channel->WriteLine(std::string_view("list disk"), 10000);
    std::string answer;
    for (int i = 0; i < 50 && answer.find("DiskPart> ") == std::string::npos; ++i)
        answer += channel->ReadOutputAfter(100);
    EXPECT_NE(answer.find("DiskPart> "), std::string::npos) << answer;
    channel->WriteLine(std::string_view("exit"), 10000);
    ASSERT_TRUE(channel->Wait(30000));
    EXPECT_EQ(channel->GetExitCode(), 0);
    EXPECT_EQ(record.Lines(),
              (std::vector<std::wstring>{L"diskpart ", L"diskpart> list disk", L"diskpart> exit"}));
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

}  // namespace
