// Online mode 3: the start-reinstall page runs the queued bcdedit lines
// itself, against the bcdedit stand-in's store. Restart now restarts only
// after every line ran; a failing line stops the run, takes out the entries
// it made and shows the error page instead of restarting or quitting (the
// quit step too); the queue runs once per page start, and a press
// after a failed run starts again from the store as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>

#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewErrorHandler.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/online/OnlineRenewStartRenewHandler.h"
#include "frame/IAccountSettings.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/support/ToolRuns.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/online/BootEntryRuns.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/UI/online/StartRenewFixture.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr char kLoader[] = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a31}";
constexpr char kRamdisk[] = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a32}";

class StartRenewQueueTest : public onlinetest::StartRenewFixture {
protected:
    StartRenewQueueTest() : StartRenewFixture(L"3", std::chrono::minutes(3)) {}
    void SetUp() override {
        record_ = RecordToolsIn(L"start_renew_queue_tools.txt");
        StartRenewFixture::SetUp();
        if (HasFatalFailure())
            return;
        lines_ = online_boot_entry::BuildCommands("", kRamdisk, kLoader, 'C', "boot.sdi", "QMWinPE.wim");
        container_->GetDownloadHandler()->SetBootCommands(lines_);
    }
    void TearDown() override {
        StartRenewFixture::TearDown();
        MSG m;
        while (::PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
    void ShowPage() {
        host_->GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work")->SetCurSel(3);
    }
    // The recorded tool runs, in order.
    std::vector<testsupport::ToolRun> Recorded() { return testsupport::ReadToolRuns(record_); }
    // The run bcdedit must see for line i of the queue.
    static testsupport::ToolRun Line(size_t i) {
        return onlinetest::BiosBootEntryRuns(Wide(kRamdisk), Wide(kLoader))[i];
    }
    static std::wstring Wide(const char* id) { return std::wstring(id, id + std::strlen(id)); }
    // The quit step as the main window runs it; true once it ended the program.
    bool QuitStep() {
        bool ended = false;
        Page().OnAppQuit([&ended] { ended = true; });
        Finish();
        return ended;
    }
    // Creates the loader entry in the store beforehand, so that the queue's
    // own creation of it fails.
    void LoaderAlreadyInStore() {
        ASSERT_EQ(onlinetest::RunProgram(L"bcdedit /create " + std::wstring(kLoader, kLoader + 38) +
                                         L" /d \"left over\" /application osloader"),
                  0);
        std::filesystem::remove(record_);
    }

    blltest::BcdStore store_;
    std::filesystem::path record_;
    std::vector<std::string> lines_;
};

TEST_F(StartRenewQueueTest, RestartNowRunsEveryLineBeforeTheShutdownCommand) {
    ShowPage();
    Page().OnBtnRestartImmediately();
    Finish();
    const std::vector<testsupport::ToolRun> recorded = Recorded();
    ASSERT_EQ(recorded.size(), lines_.size() + 1);
    for (size_t i = 0; i < lines_.size(); ++i)
        EXPECT_EQ(recorded[i], Line(i)) << i;
    EXPECT_EQ(recorded.back(), testsupport::RunOf(L"shutdown /r /f /t 0"));
    const std::string text = store_.Text();
    EXPECT_NE(text.find(std::string("[") + kLoader + "]"), std::string::npos);
    EXPECT_NE(text.find("winpe=Yes"), std::string::npos);
    EXPECT_NE(text.find(std::string("bootsequence=") + kLoader), std::string::npos);
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 0);
    EXPECT_FALSE(QuitPosted());
}

TEST_F(StartRenewQueueTest, AFailingLineInTheFirstRunStopsBeforeTheRestart) {
    LoaderAlreadyInStore();
    ShowPage();
    Page().OnBtnRestartImmediately();
    Finish();
    const std::vector<testsupport::ToolRun> recorded = Recorded();
    // Lines 1 to 5 ran; the fifth (the loader's creation) failed; then only
    // the ramdisk entry the run made was deleted again.
    ASSERT_EQ(recorded.size(), 6u);
    EXPECT_EQ(recorded[4], Line(4));
    EXPECT_EQ(recorded[5], onlinetest::DeleteEntryRun(Wide(kRamdisk)));
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 12);
    SOUI::SWindow* text =
        container_->GetErrorHandler()->GetShownPanel()->FindChildByName(L"text_common_error");
    ASSERT_TRUE(text);
    EXPECT_EQ(std::wstring(text->GetWindowText().c_str()), L"BCDEdit命令执行失败");
}

TEST_F(StartRenewQueueTest, LaterRunsGoOnPastFailedLinesAndRestart) {
    onlinetest::ScopedFileLog log;
    LoaderAlreadyInStore();
    const std::string seeded = store_.Text();
    ShowPage();
    Page().OnBtnRestartImmediately();  // the loader's creation fails
    Finish();
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 12);
    EXPECT_TRUE(log.HasError(lines_[4])) << log.Text();
    // What the failed run made is gone again: the store is as it was.
    EXPECT_EQ(store_.Text(), seeded);

    // The obstacle goes; the next press runs the queue once and restarts.
    ASSERT_EQ(onlinetest::RunProgram(L"bcdedit /delete " + std::wstring(kLoader, kLoader + 38) + L" /f"), 0);
    std::filesystem::remove(record_);
    Page().OnBtnRestartImmediately();
    Finish();
    const std::vector<testsupport::ToolRun> recorded = Recorded();
    ASSERT_EQ(recorded.size(), lines_.size() + 1);
    EXPECT_EQ(recorded.back(), testsupport::RunOf(L"shutdown /r /f /t 0"));
    EXPECT_NE(store_.Text().find(std::string("bootsequence=") + kLoader), std::string::npos);

    // A queue that went through is not run again by a later press or the quit step.
    std::filesystem::remove(record_);
    Page().OnBtnRestartImmediately();
    Finish();
    EXPECT_TRUE(QuitStep());
    EXPECT_EQ(Recorded(), testsupport::RunsOf({L"shutdown /r /f /t 0"}));
    EXPECT_NE(store_.Text().find(std::string("bootsequence=") + kLoader), std::string::npos);
}

TEST_F(StartRenewQueueTest, RestartLaterRunsTheLinesAndEndsTheLoop) {
    ShowPage();
    Page().OnBtnRestartLate();
    Finish();
    std::vector<testsupport::ToolRun> expected;
    for (size_t i = 0; i < lines_.size(); ++i)
        expected.push_back(Line(i));
    EXPECT_EQ(Recorded(), expected);
    EXPECT_TRUE(QuitPosted());
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 0);
    EXPECT_NE(store_.Text().find(std::string("bootsequence=") + kLoader), std::string::npos);
}

// The record cannot be written (a file stands where its folder would be
// made): the page has told the user, so its lines still run, and the
// failure is logged.
TEST_F(StartRenewQueueTest, RestartLaterRunsTheLinesAlsoWithoutTheRecord) {
    onlinetest::ScopedFileLog log;
    testsupport::TempDir dir(L"record");
    onlinetest::WriteFile(dir / L"blocked", "x");
    onlinetest::ScopedRecordFolder folder((dir / L"blocked" / L"runstate").wstring());
    ShowPage();
    Page().OnBtnRestartLate();
    Finish();
    EXPECT_EQ(Recorded().size(), lines_.size());
    EXPECT_TRUE(QuitPosted());
    EXPECT_NE(store_.Text().find(std::string("bootsequence=") + kLoader), std::string::npos);
    EXPECT_TRUE(log.HasError("未能记录启动项的设置")) << log.Text();
}

TEST_F(StartRenewQueueTest, RestartLaterAfterAFailedLineShowsTheErrorAndStays) {
    LoaderAlreadyInStore();
    const std::string seeded = store_.Text();
    ShowPage();
    Page().OnBtnRestartLate();
    Finish();
    EXPECT_EQ(Recorded().size(), 6u) << "five lines and the deletion of the ramdisk entry";
    EXPECT_FALSE(QuitPosted()) << "the program quit as if the reinstall were set up";
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 12);
    EXPECT_EQ(store_.Text(), seeded);
}

// The page promised the reinstall at the next start: a queue that fails at
// the close is undone and told as the buttons tell it, and the program stays.
TEST_F(StartRenewQueueTest, TheQuitStepUndoesAFailedRunAndTellsIt) {
    onlinetest::ScopedFileLog log;
    LoaderAlreadyInStore();
    const std::string seeded = store_.Text();
    ShowPage();
    EXPECT_FALSE(QuitStep()) << "the program ended as if the reinstall were set up";
    EXPECT_TRUE(Page().HasQuitRun());
    EXPECT_EQ(store_.Text(), seeded);
    EXPECT_TRUE(log.HasError("BCDEdit命令执行失败")) << log.Text();
    EXPECT_EQ(container_->GetErrorHandler()->GetErrorKind(), 12);
    SOUI::SWindow* text =
        container_->GetErrorHandler()->GetShownPanel()->FindChildByName(L"text_common_error");
    ASSERT_TRUE(text);
    EXPECT_EQ(std::wstring(text->GetWindowText().c_str()), L"BCDEdit命令执行失败");
}

TEST_F(StartRenewQueueTest, ClosingOnThePageRunsTheLinesOnce) {
    ShowPage();
    EXPECT_TRUE(QuitStep());
    std::vector<testsupport::ToolRun> expected;
    for (size_t i = 0; i < lines_.size(); ++i)
        expected.push_back(Line(i));
    EXPECT_EQ(Recorded(), expected);
    EXPECT_TRUE(Page().HasQuitRun());
    EXPECT_FALSE(QuitPosted()) << "the main window posts WM_QUIT itself";
}

// The queue runs off the UI thread: restart later returns at once with the
// buttons disabled, and the program ends only once every line has run.
TEST_F(StartRenewQueueTest, TheQueueRunsWhileTheWindowGoesOn) {
    ShowPage();
    Page().OnBtnRestartLate();
    EXPECT_FALSE(QuitPosted()) << "the queue ran on the UI thread";
    EXPECT_TRUE(Page().IsBusy());
    SOUI::SWindow* later = Page().GetPageWindow()->FindChildByName(L"btn_restart_late");
    ASSERT_TRUE(later);
    EXPECT_TRUE(later->IsDisabled());
    Page().OnBtnRestartLate();  // a second press while it runs starts nothing
    Finish();
    EXPECT_TRUE(QuitPosted());
    EXPECT_FALSE(later->IsDisabled());
    EXPECT_EQ(Recorded().size(), lines_.size());
}

// A stop the user confirmed after the flow had reached the page (it came
// while the close question was open): outside mode 3 the download step
// wrote the entry, and it goes again; in mode 3 nothing was written and
// nothing runs.
TEST_F(StartRenewQueueTest, AStopConfirmedOnThePageTakesTheEntryOut) {
    const std::string seeded = store_.Text();
    settings_.mode = L"1";
    ASSERT_EQ(online_boot_entry::RunCommands(lines_), online_boot_entry::RunResult::kDone);
    ShowPage();
    bool ended = false;
    container_->StopForQuit([&ended] { ended = true; });
    Finish();
    EXPECT_TRUE(ended);
    EXPECT_EQ(onlinetest::BootFacts(store_.Text()), onlinetest::BootFacts(seeded)) << store_.Text();
    settings_.mode = L"3";
    ShowPage();
    std::filesystem::remove(record_);
    ended = false;
    container_->StopForQuit([&ended] { ended = true; });
    EXPECT_TRUE(ended) << "nothing to take out: the program ends at once";
    EXPECT_TRUE(Recorded().empty());
}

}  // namespace
