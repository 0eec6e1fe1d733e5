// The start-reinstall page in a test main window with the online container:
// the page start names the chosen image, restart now reaches the shutdown
// stand-in of the system folder through the command processor after its
// three seconds, restart later ends the message loop, and the architecture
// word of the start report.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "UI/online/OnlineRenewStartRenewHandler.h"
#include "frame/IAccountSettings.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/support/ToolRuns.h"
#include "tests/UI/online/StartRenewFixture.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/TestSupport.h"

namespace {

using Clock = std::chrono::steady_clock;

TEST(StartRenewArch, WordsOfTheStartReport) {
    struct Row {
        const char* arch;
        const char* word;
    } rows[] = {{"amdx64", "x64"}, {"AMDX64", "x64"},    {"x86", "x86"},
                {"X86", "x86"},    {"arm64", "UnKnown"}, {"", "UnKnown"}};
    for (const Row& r : rows)
        EXPECT_EQ(OnlineRenewStartRenewHandler::ArchWord(r.arch), r.word) << r.arch;
}

class StartRenewPageTest : public onlinetest::StartRenewFixture {
protected:
    StartRenewPageTest() : StartRenewFixture(L"1", std::chrono::seconds(60)) {}
    void SetUp() override {
        StartRenewFixture::SetUp();
        if (HasFatalFailure())
            return;
        SelectedSystemImageInfo& image = container_->GetSelectWorkHandler()->GetSelectedImage();
        image.system_val = "win11";
        image.system_name = "Windows 11";
        image.mirror.mirror_name = "专业版 24H2";
        image.mirror.arch = "amdx64";
        image.mirror.version = "24H2";
    }
    SOUI::SWindow* Find(const wchar_t* name) {
        return host_->GetRoot()->FindChildByName(L"page_online_renew")->FindChildByName(name);
    }
    SOUI::STabCtrl* Tab(const wchar_t* name) {
        return host_->GetRoot()->FindChildByName2<SOUI::STabCtrl>(name);
    }
    void Click(const wchar_t* name) {
        SOUI::EventCmd e(Find(name));
        e.nameFrom = name;
        container_->_HandleEvent(&e);
    }
    static std::filesystem::path RecordTools() { return RecordToolsIn(L"start_renew_tools.txt"); }
    static std::string Read(const std::filesystem::path& file) {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(StartRenewPageTest, ThePageStartNamesTheImage) {
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_status")->GetCurSel(), 3);
    EXPECT_EQ(std::wstring(Find(L"page_online_renew_start_renew")
                               ->FindChildByName(L"text_dst_system")
                               ->GetWindowText()
                               .c_str()),
              L"Windows 11 专业版 24H2");
    EXPECT_FALSE(Find(L"wnd_notebook_tip")->IsVisible());
    RenderScales(L"online_start_renew");
}

TEST_F(StartRenewPageTest, RestartNowRunsTheShutdownCommandAfterThreeSeconds) {
    testsupport::ScopedFlowDivisor realTimes;  // the pause itself is measured
    const std::filesystem::path record = RecordTools();
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
    const auto start = Clock::now();
    Click(L"btn_restart");
    // The pause and the command run off the UI thread: the click returns
    // before either, with the buttons disabled meanwhile.
    EXPECT_TRUE(testsupport::ReadToolRuns(record).empty()) << "the restart waited on the UI thread";
    EXPECT_TRUE(Page().IsBusy());
    EXPECT_TRUE(Find(L"btn_restart")->IsDisabled());
    RenderScales(L"online_start_renew_busy");
    Finish();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(OnlineRenewStartRenewHandler::kRestartDelayMs));
    EXPECT_EQ(testsupport::ReadToolRuns(record),
              std::vector<testsupport::ToolRun>{testsupport::RunOf(L"shutdown /r /f /t 0")});
    EXPECT_FALSE(Find(L"btn_restart")->IsDisabled());
    EXPECT_FALSE(QuitPosted());
}

// A shutdown command that does not return is waited for only up to its
// limit: the page's work ends and the page stays usable.
TEST_F(StartRenewPageTest, TheShutdownCommandIsWaitedForUpToItsLimit) {
    const std::filesystem::path record = RecordTools();
    testsupport::TempDir dir(L"hold");
    const std::filesystem::path release = dir / L"release";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    Page().SetRestartCommandLimit(1000);
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
    const auto start = Clock::now();
    Click(L"btn_restart");
    // The work ends although the command is still held (nothing releases it
    // before the end of the test; the stand-in gives up after a minute).
    Finish(std::chrono::seconds(40));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(45)) << "the command was waited for to its end";
    EXPECT_FALSE(Find(L"btn_restart")->IsDisabled());
    // The held command was started (a loaded machine may start it late).
    for (int i = 0; i < 1500 && testsupport::ReadToolRuns(record).empty(); ++i)
        ::Sleep(20);
    EXPECT_EQ(testsupport::ReadToolRuns(record),
              std::vector<testsupport::ToolRun>{testsupport::RunOf(L"shutdown /r /f /t 0")});
    std::ofstream(release).put('\n');
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", nullptr);
}

// COMSPEC of an elevated program holds what the user's own environment
// says: a recording program there never runs, nor one named "cmd.exe" or
// "shutdown.exe" in the current folder; the system folder's tools do.
TEST_F(StartRenewPageTest, RestartNowRunsOnlyTheSystemFoldersToolsWhateverCOMSPECSays) {
    const std::filesystem::path record = RecordTools();
    testsupport::TempDir planted(L"comspec");
    const std::wstring recorder = SystemFilePath(L"shutdown.exe");
    for (const wchar_t* name : {L"usercmd.exe", L"cmd.exe", L"shutdown.exe"})
        ASSERT_TRUE(::CopyFileW(recorder.c_str(), (planted / name).c_str(), FALSE)) << WideToUtf8(name);
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_FAIL", nullptr);
    wchar_t previous[MAX_PATH] = {};
    ::GetEnvironmentVariableW(L"COMSPEC", previous, MAX_PATH);
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    ::SetEnvironmentVariableW(L"COMSPEC", (planted / L"usercmd.exe").c_str());
    ::SetCurrentDirectoryW(planted.path().c_str());
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
    Click(L"btn_restart");
    Finish();  // the command runs off the UI thread
    ::SetCurrentDirectoryW(current);
    ::SetEnvironmentVariableW(L"COMSPEC", previous);
    // One run, of the shutdown stand-in the system folder holds; the planted
    // copies would record their own names ("usercmd") or the line through
    // a command processor of the current folder.
    EXPECT_EQ(testsupport::ReadToolRuns(record),
              std::vector<testsupport::ToolRun>{testsupport::RunOf(L"shutdown /r /f /t 0")});
}

TEST_F(StartRenewPageTest, RestartLaterEndsTheLoopWithoutRestarting) {
    const std::filesystem::path record = RecordTools();
    for (const wchar_t* mode : {L"1", L"3"}) {
        settings_.mode = mode;
        Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
        Click(L"btn_restart_late");
        Finish();
        EXPECT_TRUE(QuitPosted()) << mode;
        EXPECT_EQ(Read(record), "") << mode;
        Tab(L"tabctrl_page_online_renew_work")->SetCurSel(0);
    }
}

TEST_F(StartRenewPageTest, TheQuitStepRunsOnlyInModeThree) {
    const std::filesystem::path record = RecordTools();
    bool ended = false;
    Page().OnAppQuit([&ended] { ended = true; });
    EXPECT_TRUE(ended) << "outside mode 3 the program ends at once";
    EXPECT_TRUE(Page().HasQuitRun());
    EXPECT_EQ(Read(record), "");
    EXPECT_FALSE(QuitPosted());
}

}  // namespace
