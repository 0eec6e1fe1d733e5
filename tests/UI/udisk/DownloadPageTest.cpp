// The download page: page start resets its rows and submits the scripted
// download body, timer 59 copies the figures into the rows and stops at 100
// on both, other timers pass, and cancel stops the download and has the disk
// prepared anew.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "UI/udisk/UDiskFlowLinks.h"
#include "UI/udisk/UDiskMakeTask.h"
#include "frame/ThreadPool.h"
#include "shipped/soui/SProgress.h"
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

// Whether a box is the download page's cancel confirmation, or the notice
// of the format dialog.
bool IsCancelConfirmation(const maintest::BoxSeen& box) {
    return box.body.find(L"确定执行该操作吗?") != std::wstring::npos;
}
bool IsFormatNotice(const maintest::BoxSeen& box) {
    return box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos;
}

// The boxes seen but the format's notices.
std::vector<maintest::BoxSeen> WithoutFormatNotices(const std::vector<maintest::BoxSeen>& seen) {
    std::vector<maintest::BoxSeen> rest;
    for (const maintest::BoxSeen& box : seen)
        if (!IsFormatNotice(box))
            rest.push_back(box);
    return rest;
}

// The box with the format's outcome, which stays until it is answered (the
// notice before it may come and go between two looks of the answerer).
bool IsFormatResult(const maintest::BoxSeen& box) {
    return box.body.find(L"格式化失败") != std::wstring::npos ||
           box.body.find(L"格式化成功") != std::wstring::npos;
}

// Pumps the UI thread until pred holds (false after the time-out).
template <class Pred>
bool PumpUntil(Pred pred, int ms = 10000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        maintest::PumpMessages();
        ::Sleep(10);
    }
    return true;
}

// As PumpUntil, with the page's cancel-wait timer (65) ticking as the main
// window's timers do (the test host only notes the timers it is asked for).
template <class Pred>
bool PumpWithCancelTimer(UDiskFixture& f, Pred pred, int ms = 20000) {
    return PumpUntil(
        [&] {
            if (f.part->timers.count(UDiskRenewDownloadHandler::kCancelWaitTimer))
                f.Message(WM_TIMER, UDiskRenewDownloadHandler::kCancelWaitTimer, 0);
            return pred();
        },
        ms);
}

// On the download page of the fixture: a download that waits until a box is
// open, then ends as the download task does (the move to the making page),
// and a making that only notes its start.
struct DownloadUnderBox {
    explicit DownloadUnderBox(UDiskFixture& f) {
        UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
        page->SetDownloadTaskBody([this, page](const std::shared_ptr<task_scheduler::Context>&) {
            while (!boxOpen)
                ::Sleep(5);
            page->RunNotification([page] { page->NotifyGoToMaking(); });
            downloadEnded = true;
            return 0;
        });
        f.container->GetStartRenewHandler()->SetMakeTaskBody(
            [this](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite&) {
                makingStarted = true;
                return 0;
            });
        f.WorkTab()->SetCurSel(1);
    }
    std::atomic<bool> boxOpen{false}, downloadEnded{false}, makingStarted{false};
};

// The download ends while the cancel confirmation is open. Its move to the
// making page waits for the answer: with "确定" the making never starts and
// the disk is prepared anew; with "取消" the making starts once the box is gone.
TEST(UDiskDownloadPage, TheMakingNeverStartsUnderTheCancelConfirmation) {
    for (bool confirm : {true, false}) {
        SCOPED_TRACE(confirm ? "confirmed" : "not confirmed");
        UDiskFixture f;
        f.container->InitPage(f.part.get());
        DownloadUnderBox run(f);
        bool makingUnderBox = false;
        const auto seen = maintest::AnswerBoxes([&] { f.Click(L"btn_cancel_make"); },
                                                [&](const maintest::BoxSeen& box) -> std::wstring {
                                                    if (IsFormatNotice(box))
                                                        return L"";
                                                    if (!IsCancelConfirmation(box))
                                                        return L"btn_confirm";  // the format's result
                                                    run.boxOpen = true;
                                                    if (!run.downloadEnded)
                                                        return L"";
                                                    makingUnderBox = makingUnderBox || run.makingStarted ||
                                                                     f.container->GetCurWorkPage() == 2;
                                                    return confirm ? L"btn_confirm" : L"btn_cancel";
                                                });
        EXPECT_FALSE(makingUnderBox) << "the making page took over under the open confirmation";
        if (confirm) {
            // The format notice closes itself once the format is done, maybe
            // between two looks of the answerer: the format's result box,
            // which stays until answered, tells that the disk was formatted.
            const std::vector<maintest::BoxSeen> answered = WithoutFormatNotices(seen);
            ASSERT_EQ(answered.size(), 2u);
            EXPECT_TRUE(IsCancelConfirmation(answered[0]));
            EXPECT_TRUE(IsFormatResult(answered[1]));
            EXPECT_NE(answered[1].body.find(L"错误码：0x37"), std::wstring::npos) << answered[1].body;
            maintest::PumpMessages();
            ::Sleep(500);
            maintest::PumpMessages();
            EXPECT_FALSE(run.makingStarted.load());
            EXPECT_EQ(f.container->GetCurWorkPage(), 0);
        } else {
            EXPECT_EQ(seen.size(), 1u);
            EXPECT_EQ(f.container->GetCurWorkPage(), 2);
            EXPECT_TRUE(PumpUntil([&] { return run.makingStarted.load(); }));
        }
    }
}

// A making task that runs when the cancel is confirmed (something started it
// while the box was open) is stopped and has ended before the disk is
// formatted: the disk is never written by both at once. Its wind-down (a dism
// step) does not hold the window: the click returns, the cancel button is
// busy and the making panel says that the making stops meanwhile.
TEST(UDiskDownloadPage, ARunningMakingIsStoppedBeforeTheCancelFormats) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    page->SetDownloadTaskBody([](const std::shared_ptr<task_scheduler::Context>& ctx) {
        while (ctx->command.load() != task_scheduler::kCommandCancel)
            ::Sleep(5);
        return 0;
    });
    std::atomic<bool> makingRunning{false}, makingEnded{false}, windDownEnds{false};
    f.container->GetStartRenewHandler()->SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>& ctx, IUDiskMakeSite&) {
            makingRunning = true;
            while (ctx->command.load() != task_scheduler::kCommandCancel)
                ::Sleep(5);
            // Winding down, until the test has looked at the window meanwhile
            // (a minute at most: a click that waited for it returns then).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!windDownEnds && std::chrono::steady_clock::now() < end)
                ::Sleep(5);
            makingEnded = true;
            return 0;
        });
    f.WorkTab()->SetCurSel(1);
    bool formatSeen = false, endedBeforeFormat = false, buttonBusy = false, makingStarted = false;
    bool endedWhenTheClickReturned = true;
    std::wstring status;
    maintest::AnswerBoxes(
        [&] {
            f.Click(L"btn_cancel_make");
            endedWhenTheClickReturned = makingEnded;
            buttonBusy = page->IsCancelWaiting() && f.Find(L"btn_cancel_make")->IsDisabled() &&
                         Text(f, L"btn_cancel_make") == UDiskRenewDownloadHandler::kCancellingText;
            status = Text(f, L"text_install_status");
            EXPECT_TRUE(f.Render(L"download_cancelling"));
            windDownEnds = true;
            PumpWithCancelTimer(f, [&] { return formatSeen && !page->IsCancelWaiting(); });
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            const bool result = IsFormatResult(box);
            if (IsFormatNotice(box) || result) {
                if (!formatSeen)
                    endedBeforeFormat = makingEnded;
                formatSeen = true;
                return result ? L"btn_confirm" : L"";
            }
            if (!IsCancelConfirmation(box))
                return L"btn_confirm";
            if (!makingRunning) {
                // The making page's own start, while the download page shows.
                if (!makingStarted) {
                    makingStarted = true;
                    f.container->GetStartRenewHandler()->OnStart();
                }
                return L"";
            }
            return L"btn_confirm";
        });
    EXPECT_FALSE(endedWhenTheClickReturned) << "the click waited for the making on the UI thread";
    EXPECT_TRUE(buttonBusy) << "the cancel button shows no busy state while the making stops";
    EXPECT_EQ(status, UDiskRenewStartRenewHandler::kStoppingText);
    EXPECT_TRUE(formatSeen);
    EXPECT_TRUE(endedBeforeFormat) << "the disk was formatted while the making task ran";
    EXPECT_FALSE(f.container->GetStartRenewHandler()->IsTaskRunning());
    EXPECT_EQ(f.container->GetCurWorkPage(), 0);
    EXPECT_EQ(Text(f, L"btn_cancel_make"), L"取消制作");
}

// A making task that does not stop within the limit: the disk is not
// formatted under it, a box says so, and the choose-disk page formats
// nothing while it still runs.
TEST(UDiskDownloadPage, AMakingThatDoesNotStopInTimeIsNotFormattedUnder) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    page->SetStopWaitLimit(std::chrono::milliseconds(1000));
    page->SetDownloadTaskBody([](const std::shared_ptr<task_scheduler::Context>& ctx) {
        while (ctx->command.load() != task_scheduler::kCommandCancel)
            ::Sleep(5);
        return 0;
    });
    std::atomic<bool> makingRunning{false}, release{false};
    f.container->GetStartRenewHandler()->SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite&) {
            makingRunning = true;
            while (!release)
                ::Sleep(5);
            return 0;
        });
    f.WorkTab()->SetCurSel(1);
    bool formatSeen = false;
    std::vector<std::wstring> bodies;
    maintest::AnswerBoxes(
        [&] {
            f.Click(L"btn_cancel_make");
            PumpWithCancelTimer(f, [&] { return !page->IsCancelWaiting() && !bodies.empty(); });
            // The choose-disk page's own format waits too.
            f.Click(L"btn_make_boot_udisk");
            f.Click(L"btn_udisk_clean");
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            if (IsFormatNotice(box) || IsFormatResult(box)) {
                formatSeen = true;
                return IsFormatResult(box) ? L"btn_confirm" : L"";
            }
            if (IsCancelConfirmation(box)) {
                if (!makingRunning) {
                    if (f.container->GetCurWorkPage() != 2)
                        f.WorkTab()->SetCurSel(2);
                    return L"";
                }
                return L"btn_confirm";
            }
            bodies.push_back(box.body);
            EXPECT_TRUE(f.RenderTop(bodies.size() == 1 ? L"making_not_stopped" : L"making_still_stopping"));
            return L"btn_confirm";
        });
    release = true;
    EXPECT_FALSE(formatSeen) << "the disk was formatted under a making task that still ran";
    ASSERT_GE(bodies.size(), 1u);
    EXPECT_NE(bodies[0].find(L"U盘启动盘制作未能及时停止"), std::wstring::npos) << WideToUtf8(bodies[0]);
    EXPECT_EQ(f.container->GetCurWorkPage(), 0);
    ASSERT_EQ(bodies.size(), 3u) << "the choose-disk page's buttons did not say why they wait";
    for (size_t i = 1; i < bodies.size(); ++i)
        EXPECT_NE(bodies[i].find(L"仍在停止"), std::wstring::npos) << WideToUtf8(bodies[i]);
    EXPECT_TRUE(PumpUntil([&] { return !f.container->GetStartRenewHandler()->IsTaskRunning(); }));
}

// The download moves the flow to the making page once it has checked its
// cancel; when the user's cancel overtakes that move, the move does nothing:
// the making never starts on the disk that is being formatted.
TEST(UDiskDownloadPage, AMoveToTheMakingPageFromACancelledRunDoesNothing) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    std::atomic<bool> started{false}, sent{false}, makingStarted{false};
    page->SetDownloadTaskBody([&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        started = true;
        // It found no cancel just before the user confirmed one.
        while (ctx->command.load() != task_scheduler::kCommandCancel)
            ::Sleep(5);
        page->RunNotification([page] { page->NotifyGoToMaking(); });
        sent = true;
        return 0;
    });
    f.container->GetStartRenewHandler()->SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite&) {
            makingStarted = true;
            return 0;
        });
    f.WorkTab()->SetCurSel(1);
    ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
    bool resultSeen = false;
    maintest::AnswerBoxes(
        [&] {
            f.Click(L"btn_cancel_make");
            PumpUntil([&] { return sent.load() && resultSeen; });
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            if (IsFormatNotice(box))
                return L"";
            resultSeen = resultSeen || IsFormatResult(box);
            return L"btn_confirm";
        });
    PumpUntil([] { return false; }, 500);
    EXPECT_TRUE(sent.load());
    EXPECT_TRUE(resultSeen);
    EXPECT_FALSE(makingStarted.load()) << "the making started on the disk being formatted";
    EXPECT_EQ(f.container->GetCurWorkPage(), 0);
}

// A download run that was stopped says nothing more: the error notices it
// sends after the user's cancel (a network probe or a request that ended
// late) leave the flow on the page the cancel took it to.
TEST(UDiskDownloadPage, ACancelledRunsLateErrorsLeaveTheFlowWhereItIs) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    UDiskRenewSelectWorkHandler* select = f.container->GetSelectWorkHandler();
    std::atomic<bool> started{false}, sent{false};
    page->SetDownloadTaskBody([&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        UDiskDownloadPageSite site(*page, *select, ctx);
        started = true;
        while (!task_scheduler::IsCancelled(ctx))
            ::Sleep(5);
        site.ShowNetworkError();
        site.ShowCommonError(L"请求网络数据失败");
        site.ShowNeedSpaceError(L"C", L"9.00GB");
        site.ShowWorkDirError();
        sent = true;
        return 0;
    });
    f.WorkTab()->SetCurSel(1);
    ASSERT_TRUE(PumpUntil([&] { return started.load(); }));
    bool resultSeen = false;
    maintest::AnswerBoxes(
        [&] {
            f.Click(L"btn_cancel_make");
            PumpUntil([&] { return sent.load() && resultSeen; });
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            if (IsFormatNotice(box))
                return L"";
            resultSeen = resultSeen || IsFormatResult(box);
            return L"btn_confirm";
        });
    EXPECT_TRUE(sent.load());
    EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork)
        << "a stopped run showed an error";
}

// A cancelled download may take its time to wind down (an SDK transfer being
// stopped): the next start of the page waits for it, and the two never run
// at once.
TEST(UDiskDownloadPage, ANewRunWaitsUntilTheCancelledDownloadHasEnded) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    std::atomic<int> runs{0}, running{0}, mostAtOnce{0};
    std::atomic<bool> firstEnded{false}, secondBeforeFirstEnded{false}, windDownEnds{false};
    page->SetDownloadTaskBody([&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        const int run = ++runs;
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        if (run == 1) {
            while (ctx->command.load() != task_scheduler::kCommandCancel)
                ::Sleep(5);
            // Winding down until the test lets it end (a minute at most).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!windDownEnds && std::chrono::steady_clock::now() < end)
                ::Sleep(5);
            firstEnded = true;
        } else {
            secondBeforeFirstEnded = !firstEnded;
        }
        --running;
        return 0;
    });
    f.WorkTab()->SetCurSel(1);
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 1; }));
    maintest::AnswerBoxes([&] { f.Click(L"btn_cancel_make"); },
                          [](const maintest::BoxSeen& box) {
                              return IsFormatNotice(box) ? std::wstring() : std::wstring(L"btn_confirm");
                          });
    ASSERT_EQ(f.container->GetCurWorkPage(), 0);
    EXPECT_FALSE(firstEnded.load()) << "the first download was to be still winding down";
    // The new start waits while the first still winds down, then runs.
    f.WorkTab()->SetCurSel(1);
    PumpUntil([] { return false; }, 200);
    EXPECT_EQ(runs.load(), 1) << "the new run began while the first wound down";
    windDownEnds = true;
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 2; }));
    EXPECT_FALSE(secondBeforeFirstEnded.load());
    EXPECT_EQ(mostAtOnce.load(), 1);
}

// A run cancelled while its start task still waits for an earlier download
// to wind down: the start task is cancelled with the run, so once the earlier
// download has ended no download of the cancelled run starts, and the flow
// never moves to the making page.
TEST(UDiskDownloadPage, ACancelledRunsWaitingStartTaskStartsNoDownload) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    std::atomic<int> runs{0};
    std::atomic<bool> firstEnded{false}, windDownEnds{false}, makingStarted{false};
    page->SetDownloadTaskBody([&](const std::shared_ptr<task_scheduler::Context>& ctx) {
        if (++runs == 1) {
            while (ctx->command.load() != task_scheduler::kCommandCancel)
                ::Sleep(5);
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!windDownEnds && std::chrono::steady_clock::now() < end)
                ::Sleep(5);
            firstEnded = true;
            return 0;
        }
        // A later run's download that ends moves the flow to the making.
        page->RunNotification([page] { page->NotifyGoToMaking(); });
        return 0;
    });
    f.container->GetStartRenewHandler()->SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite&) {
            makingStarted = true;
            return 0;
        });
    const auto cancel = [&] {
        maintest::AnswerBoxes([&] { f.Click(L"btn_cancel_make"); },
                              [](const maintest::BoxSeen& box) {
                                  return IsFormatNotice(box) ? std::wstring() : std::wstring(L"btn_confirm");
                              });
    };
    f.WorkTab()->SetCurSel(1);
    ASSERT_TRUE(PumpUntil([&] { return runs.load() == 1; }));
    cancel();
    ASSERT_EQ(f.container->GetCurWorkPage(), 0);
    // The second run's start task waits for the first download; the user
    // cancels the second run meanwhile.
    f.WorkTab()->SetCurSel(1);
    PumpUntil([] { return false; }, 200);
    ASSERT_EQ(runs.load(), 1);
    cancel();
    ASSERT_EQ(f.container->GetCurWorkPage(), 0);
    windDownEnds = true;
    ASSERT_TRUE(PumpUntil([&] { return firstEnded.load(); }));
    PumpUntil([] { return false; }, 1000);
    EXPECT_EQ(runs.load(), 1) << "the cancelled run's download started";
    EXPECT_FALSE(makingStarted.load());
    EXPECT_EQ(f.container->GetCurWorkPage(), 0);
}

// The program's close box works as the cancel confirmation: a download that
// ends under it moves the flow to the making only when the close is declined;
// a confirmed close stops the run as the cancel does and then ends the
// program, telling only of a restore that failed (here the disk is not found).
TEST(UDiskDownloadPage, TheCloseBoxHoldsTheMakingAndAConfirmedCloseRestoresTheDisk) {
    for (bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "close confirmed" : "close declined");
        UDiskFixture f;
        f.container->InitPage(f.part.get());
        UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
        DownloadUnderBox run(f);
        // The close box, as the main window runs it.
        page->BeginQuestion();
        run.boxOpen = true;
        ASSERT_TRUE(PumpUntil([&] { return run.downloadEnded.load(); }));
        PumpUntil([] { return false; }, 200);
        EXPECT_FALSE(run.makingStarted.load()) << "the making started under the close box";
        EXPECT_EQ(f.container->GetCurWorkPage(), 1);
        page->EndQuestion(stop);
        if (!stop) {
            EXPECT_EQ(f.container->GetCurWorkPage(), 2);
            EXPECT_TRUE(PumpUntil([&] { return run.makingStarted.load(); }));
            continue;
        }
        bool quit = false;
        const auto seen = maintest::AnswerBoxes(
            [&] {
                page->StopRun([&] { quit = true; }, true);
                PumpWithCancelTimer(f, [&] { return quit; });
            },
            [&](const maintest::BoxSeen& box) -> std::wstring {
                return IsFormatNotice(box) ? L"" : L"btn_confirm";
            });
        EXPECT_TRUE(quit);
        // The format's notice may come and go between two looks of the
        // answerer; its result box tells that the disk was formatted.
        const std::vector<maintest::BoxSeen> told = WithoutFormatNotices(seen);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_NE(told[0].body.find(L"格式化失败！"), std::wstring::npos) << WideToUtf8(told[0].body);
        PumpUntil([] { return false; }, 200);
        EXPECT_FALSE(run.makingStarted.load());
        EXPECT_EQ(f.container->GetCurWorkPage(), 0);
    }
}

TEST(UDiskDownloadPage, FixedDrivesSortTheWindowsDriveLast) {
    std::string drives = "CEDF";
    std::sort(drives.begin(), drives.end(),
              [](char a, char b) { return UDiskRenewDownloadHandler::FixedDriveBefore(a, b, 'D'); });
    EXPECT_EQ(drives, "CEFD");
}

}  // namespace
