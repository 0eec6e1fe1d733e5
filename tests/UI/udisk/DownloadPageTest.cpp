// The download page: page start resets its rows and submits the scripted
// download body, timer 59 copies the figures into the rows and stops at 100
// on both, other timers pass, and cancel stops the download and has the disk
// prepared anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>

#include "frame/ThreadPool.h"
#include "platform/soui/SProgress.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"

namespace {

using udisktest::UDiskFixture;

std::wstring Text(UDiskFixture& f, const wchar_t* name) {
    return f.Find(name)->GetWindowText().c_str();
}

TEST(UDiskDownloadPage, RowsFollowTheScriptedFigures) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    std::atomic<int> step{0};
    std::atomic<bool> ran{false};
    page->SetDownloadTaskBody([&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        ran = true;
        while (step.load() < 3 && ctx->command.load() != task_scheduler::kCommandCancel)
            ::Sleep(5);
        return 0;
    });
    page->resourcePercent = 55;  // page start puts every figure back to 0
    f.WorkTab()->SetCurSel(1);
    EXPECT_EQ(page->resourcePercent.load(), 0);
    EXPECT_EQ(f.part->timers[59], 50u);
    EXPECT_EQ(Text(f, L"text_download_file_percent"), L"0");
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!ran && std::chrono::steady_clock::now() < end)
        ::Sleep(10);
    EXPECT_TRUE(ran.load());

    struct Case {
        int resource, image, resources, images;
        bool fileAnim, fileDone, imageAnim, imageDone, timerOn;
    };
    const Case cases[] = {
        {40, 70, 2, 0, true, false, false, false, true},  // the image row keeps its start state
        {100, 30, 5, 0, false, true, true, false, true},
        {100, 100, 5, 1, false, true, false, true, false},
    };
    for (const Case& c : cases) {
        page->resourcePercent = c.resource;
        page->imagePercent = c.image;
        page->resourceCount = c.resources;
        page->imageCount = c.images;
        EXPECT_TRUE(f.Message(WM_TIMER, 59, 0));
        EXPECT_EQ(Text(f, L"text_download_file_percent"), std::to_wstring(c.resource));
        EXPECT_EQ(Text(f, L"text_download_system_percent"), std::to_wstring(c.image));
        EXPECT_EQ(Text(f, L"text_download_file_count"), std::to_wstring(c.resources));
        EXPECT_EQ(Text(f, L"text_download_system_count"), std::to_wstring(c.images));
        EXPECT_EQ(static_cast<SOUI::SProgress*>(f.Find(L"pg_download_file"))->GetValue(), c.resource);
        EXPECT_EQ(static_cast<SOUI::SProgress*>(f.Find(L"pg_download_system"))->GetValue(), c.image);
        EXPECT_EQ(f.Visible(L"textanimate_download_file"), c.fileAnim) << c.resource;
        EXPECT_EQ(f.Visible(L"icon_success_download_file"), c.fileDone) << c.resource;
        EXPECT_EQ(f.Visible(L"textanimate_download_system"), c.imageAnim) << c.image;
        EXPECT_EQ(f.Visible(L"icon_success_download_system"), c.imageDone) << c.image;
        EXPECT_EQ(f.part->timers.count(59) == 1, c.timerOn) << c.resource << "/" << c.image;
        EXPECT_TRUE(f.Render(L"download_" + std::to_wstring(c.resource) + L"_" + std::to_wstring(c.image)));
    }
    // A timer whose low byte is not 59 is left to others.
    EXPECT_FALSE(f.Message(WM_TIMER, 60, 0));
    step = 3;
}

TEST(UDiskDownloadPage, CancelStopsTheDownloadAndPreparesTheDiskAgain) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    std::atomic<bool> cancelled{false};
    page->SetDownloadTaskBody([&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        while (ctx->command.load() != task_scheduler::kCommandCancel)
            ::Sleep(5);
        cancelled = true;
        return 0;
    });
    f.WorkTab()->SetCurSel(1);
    ::Sleep(800);  // the start task has submitted the download
    // "取消" first: nothing changes.
    auto seen = maintest::AnswerBoxes([&] { f.Click(L"btn_cancel_make"); },
                                      [](const maintest::BoxSeen&) { return std::wstring(L"btn_cancel"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(f.container->GetCurWorkPage(), 1);
    EXPECT_FALSE(cancelled.load());
    // Confirmed: the download is cancelled, the page goes back to the choose-disk
    // page and the disk (none was made here: it is not found) is reported.
    seen = maintest::AnswerBoxes([&] { f.Click(L"btn_cancel_make"); },
                                 [](const maintest::BoxSeen& box) {
                                     return box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos
                                                ? std::wstring()
                                                : std::wstring(L"btn_confirm");
                                 });
    ASSERT_GE(seen.size(), 2u);
    EXPECT_NE(seen.back().body.find(L"格式化失败！"), std::wstring::npos) << seen.back().body;
    EXPECT_NE(seen.back().body.find(L"错误码：0x37"), std::wstring::npos) << seen.back().body;
    EXPECT_EQ(f.container->GetCurWorkPage(), 0);
    EXPECT_EQ(f.part->timers.count(59), 0u);
    EXPECT_EQ(f.part->timers[56], 1000u);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!cancelled && std::chrono::steady_clock::now() < end)
        ::Sleep(10);
    EXPECT_TRUE(cancelled.load());
}

TEST(UDiskDownloadPage, FixedDrivesSortTheWindowsDriveLast) {
    std::string drives = "CEDF";
    std::sort(drives.begin(), drives.end(),
              [](char a, char b) { return UDiskRenewDownloadHandler::FixedDriveBefore(a, b, 'D'); });
    EXPECT_EQ(drives, "CEFD");
}

}  // namespace
