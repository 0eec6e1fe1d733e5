// The main window's close, its commands (hide, show or hide, close, clear the
// download cache, switch the enhanced-WinPE flag) and the boxes they show.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "BLL/CBLLRegedit.h"
#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/RegKeyHelper.h"
#include "UI/main/CMainDlg.h"
#include "UI/main/LeftEntryCheck.h"
#include "UI/main/StoppingBox.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/online/OnlineRenewStartRenewHandler.h"
#include "UI/udisk/SevenZip.h"
#include "frame/CSingleExe.h"
#include "frame/GlobalParamsMgr.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/online/BootEntryRuns.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

#include <tlhelp32.h>

using namespace SOUI;

namespace {

CMainDlg* Main() {
    return maintest::MainWindow();
}

STabCtrl* Tab(const wchar_t* name) {
    return Main()->FindChildByName2<STabCtrl>(name);
}

void Place(int tab, int onlinePage, int udiskPage, bool makingFinished) {
    Tab(L"tabctrl_main")->SetCurSel(tab);
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(onlinePage);
    maintest::PlaceUsbFlow(udiskPage, makingFinished);
}

// Pumps the thread's queue; true when a WM_QUIT was in it.
bool QuitPosted() {
    return testsupport::DispatchPending();
}

// Pumps the thread's queue until a WM_QUIT comes (at most 30 s); true when it came.
bool PumpUntilQuit() {
    for (int i = 0; i < 3000; ++i) {
        if (testsupport::DispatchPending())
            return true;
        ::Sleep(10);
    }
    return false;
}

bool IsFormatNotice(const maintest::BoxSeen& box) {
    return box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos;
}

// The box a stop or a quit shows while it still waits; it goes by itself.
bool IsStoppingBox(const maintest::BoxSeen& box) {
    return box.body.rfind(stopping_box::kStoppingText, 0) == 0;
}

// The boxes that ask or tell something (the stopping box and the format's
// notice left out).
std::vector<maintest::BoxSeen> Told(const std::vector<maintest::BoxSeen>& boxes) {
    std::vector<maintest::BoxSeen> told;
    for (const maintest::BoxSeen& box : boxes)
        if (!IsStoppingBox(box) && !IsFormatNotice(box))
            told.push_back(box);
    return told;
}

// How many processes of the image name run now.
int CountProcesses(const wchar_t* exeName) {
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    int count = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry))
        if (::CompareStringOrdinal(entry.szExeFile, -1, exeName, -1, TRUE) == CSTR_EQUAL)
            ++count;
    ::CloseHandle(snapshot);
    return count;
}

// Serves the thread's queue for `ms` milliseconds.
void Serve(int ms) {
    for (int i = 0; i < ms / 10; ++i) {
        testsupport::DispatchPending();
        ::Sleep(10);
    }
}

void Command(int id, int code = 0) {
    ::SendMessageW(Main()->m_hWnd, WM_COMMAND, MAKEWPARAM(id, code), 0);
}

// The open box at 100 % and 150 %.
void RenderTopBox(const std::wstring& name) {
    SHostDialog* box = maintest::TopDialog();
    ASSERT_TRUE(box);
    box->UpdateLayout();
    EXPECT_TRUE(SaveRenderTargetPng(*box->Render(), maintest::PngPath(name + L"_100")));
    box->SetScale(150);
    box->UpdateLayout();
    EXPECT_TRUE(SaveRenderTargetPng(*box->Render(), maintest::PngPath(name + L"_150")));
    box->SetScale(100);
    box->UpdateLayout();
}

OnlineRenewStartRenewHandler* StartPage() {
    return Main()->GetOnlineRenewHandler()->GetStartRenewHandler();
}

// Serves the window until the start-reinstall page's work has ended (the
// boxes it opens are answered meanwhile); true when a WM_QUIT came.
bool QuitAfterPageWork() {
    bool quit = false;
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (StartPage()->IsBusy() && std::chrono::steady_clock::now() < end) {
        if (testsupport::DispatchPending())
            quit = true;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    EXPECT_FALSE(StartPage()->IsBusy()) << "the page's work did not end";
    return QuitPosted() || quit;
}

}  // namespace

TEST(MainClose, StartReinstallPageRunsItsQuitStepOnlyOnTheOnlineTab) {
    CMainDlg* m = Main();
    auto* startRenew = m->GetOnlineRenewHandler()->GetMainHandler()->GetStartRenewHandler();
    ASSERT_FALSE(startRenew->HasQuitRun()) << "this test runs before any other close";
    Place(2, 3, 0, false);
    maintest::ConfirmBoxes([&] { Command(43); });
    QuitPosted();
    EXPECT_FALSE(startRenew->HasQuitRun()) << "the toolbox tab is shown";
    Place(0, 3, 0, false);
    auto boxes = maintest::ConfirmBoxes([&] { ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0); });
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(QuitPosted());
    EXPECT_TRUE(startRenew->HasQuitRun());
    Place(0, 0, 0, false);
}

TEST(MainClose, AsksExactlyWhileAFlowWorks) {
    const std::wstring question = L"是否关闭软件，停止重装？\n停止重装不会对当前系统产生影响\n";
    struct Case {
        const char* what;
        int tab, onlinePage, udiskPage;
        bool makingFinished;
        bool asks;
    } cases[] = {
        {"online choose image", 0, 0, 0, false, false},
        {"online environment test", 0, 1, 0, false, true},
        {"online download", 0, 2, 0, false, true},
        {"online start reinstall", 0, 3, 0, false, false},
        {"online error", 0, 4, 0, false, true},
        {"USB choose disk", 1, 2, 0, false, false},
        {"USB download", 1, 0, 1, false, true},
        {"USB making", 1, 0, 2, false, true},
        {"USB making finished", 1, 0, 2, true, false},
        {"USB error", 1, 0, 3, false, true},
        {"toolbox while both flows work", 2, 2, 1, false, false},
    };
    CMainDlg* m = Main();
    // A confirmed stop of a started online run takes the program's entries
    // out of this store before the program ends.
    blltest::BcdStore store;
    for (const Case& c : cases) {
        for (bool confirm : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (confirm ? ", confirmed" : ", declined"));
            Place(c.tab, c.onlinePage, c.udiskPage, c.makingFinished);
            QuitPosted();
            bool flagWhileOpen = false, asked = false, stopsBoxSeen = false;
            // A confirmed close of the USB flow's download or making stops
            // the run and formats the disk back before the program ends.
            const bool usbStops = c.tab == 1 && confirm && (c.udiskPage == 1 || c.udiskPage == 2);
            const bool onlineStops = c.tab == 0 && confirm && c.asks;
            bool quit = false;
            // The stopping box's first text, and whether it came right after
            // the question, before any box of the stop.
            std::wstring stopping;
            bool stoppingFirst = false;
            auto boxes = maintest::AnswerBoxes(
                [&] {
                    ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0);
                    // A close that asks nothing quits too, once what the
                    // flows run has ended: however slow the machine, the
                    // quit is waited for.
                    if (usbStops || onlineStops || !c.asks)
                        quit = PumpUntilQuit();
                },
                [&](const maintest::BoxSeen& box) -> std::wstring {
                    if (IsStoppingBox(box) && stopping.empty()) {
                        stopping = box.body;
                        stoppingFirst = asked && !stopsBoxSeen;
                    }
                    stopsBoxSeen = stopsBoxSeen || IsFormatNotice(box) || (asked && !IsStoppingBox(box));
                    if (IsFormatNotice(box) || IsStoppingBox(box))
                        return L"";
                    if (asked)
                        return L"btn_confirm";  // the restore's outcome
                    asked = true;
                    flagWhileOpen = GlobalParamsMgr::Instance().IsClosePromptShown();
                    return confirm ? L"btn_confirm" : L"btn_cancel";
                });
            // A stop shows the window with its stopping box over it; the
            // window's pages at work would keep the queue busy painting.
            ::ShowWindow(m->m_hWnd, SW_HIDE);
            quit = QuitPosted() || quit;
            EXPECT_FALSE(GlobalParamsMgr::Instance().IsClosePromptShown());
            boxes = Told(boxes);
            if (!c.asks) {
                EXPECT_TRUE(boxes.empty());
                EXPECT_TRUE(quit);
                continue;
            }
            // After a USB stop the restore's boxes follow the question.
            if (usbStops)
                ASSERT_GE(boxes.size(), 1u);
            else
                ASSERT_EQ(boxes.size(), 1u);
            EXPECT_TRUE(flagWhileOpen);
            EXPECT_EQ(boxes[0].body, question);
            EXPECT_EQ(boxes[0].confirm, L"确定");
            EXPECT_EQ(boxes[0].cancel, L"取消");
            EXPECT_EQ(boxes[0].height, 232);
            EXPECT_EQ(quit, confirm);
            // A stop shows the stopping box from the answer on, naming the
            // flow it waits for; a declined close shows none.
            if (usbStops || onlineStops) {
                // (An online run an earlier case left may still be ending.)
                EXPECT_EQ(stopping.rfind(stopping_box::kStoppingText, 0), 0u) << WideToUtf8(stopping);
                EXPECT_NE(stopping.find(usbStops ? L"U盘启动盘制作" : L"在线重装"), std::wstring::npos)
                    << WideToUtf8(stopping);
                EXPECT_TRUE(stoppingFirst) << "a box of the stop came before the stopping box";
            } else {
                EXPECT_EQ(stopping, L"");
            }
        }
    }
    Place(0, 0, 0, false);
}

// The close question is open while the download runs; before the user
// answers, the flow writes its boot entry, and either shows the
// start-reinstall page or not yet. The confirmed stop leaves no entry either
// way: the page the flow is on when the user answers counts, not the one it
// showed when the box opened; and once the stopped run has ended, what is
// left of the program's entries goes before the program ends (here nothing
// else takes it out).
TEST(MainClose, AStopConfirmedWhileTheFlowWritesItsEntryLeavesNoBootEntry) {
    const struct {
        bool movedOn;
        const char* guids[2];
    } cases[] = {
        {true, {"{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e51}", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e52}"}},
        {false, {"{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e81}", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e82}"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.movedOn ? "on the start-reinstall page" : "before the start-reinstall page");
        blltest::BcdStore store;
        CMainDlg* m = Main();
        const auto lines =
            online_boot_entry::BuildCommands("", c.guids[0], c.guids[1], 'C', "boot.sdi", "QMWinPE.wim");
        const std::string before = store.Text();
        Place(0, 2, 0, false);
        QuitPosted();
        bool quit = false;
        auto boxes = maintest::AnswerBoxes(
            [&] {
                ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0);
                quit = QuitAfterPageWork();
            },
            [&](const maintest::BoxSeen& box) -> std::wstring {
                if (IsStoppingBox(box))
                    return L"";
                m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands(lines);
                EXPECT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
                if (c.movedOn)
                    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
                return L"btn_confirm";
            });
        EXPECT_TRUE(quit);
        ASSERT_EQ(Told(boxes).size(), 1u);
        EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(before)) << store.Text();
        Place(0, 0, 0, false);
    }
}

// An earlier run's one-time entry (the user chose to restart later, then
// started over) is still in the store while a new run works; a stop the user
// confirms on any page of the run before the start-reinstall page takes
// every entry of the program out, then the program ends.
TEST(MainClose, AStopConfirmedOnAnyPageOfARunTakesEveryEntryOut) {
    CMainDlg* m = Main();
    const auto earlier = online_boot_entry::BuildCommands("", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e91}",
                                                          "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e92}", 'C',
                                                          "boot.sdi", "QMWinPE.wim");
    const struct {
        const char* what;
        int page;
    } pages[] = {{"environment test", 1}, {"download", 2}, {"error", 4}};
    for (const auto& p : pages) {
        SCOPED_TRACE(p.what);
        blltest::BcdStore store;
        const std::string seeded = store.Text();
        ASSERT_EQ(online_boot_entry::RunCommands(earlier), online_boot_entry::RunResult::kDone);
        Place(0, p.page, 0, false);
        QuitPosted();
        bool quit = false;
        auto boxes = maintest::AnswerBoxes(
            [&] {
                ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0);
                quit = PumpUntilQuit();
            },
            [&](const maintest::BoxSeen& box) -> std::wstring {
                return IsStoppingBox(box) ? L"" : L"btn_confirm";
            });
        EXPECT_TRUE(quit);
        ASSERT_EQ(Told(boxes).size(), 1u);
        EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
        Place(0, 0, 0, false);
    }
}

// As above, but the entry's deletion fails: the user learns that the next
// restart may still start the reinstall, and tries again (what is left of
// the program's entries goes) or leaves. The deletion runs while the window
// goes on, under the stopping box, while bcdedit still holds it. Meanwhile
// the flow reached its page, which recorded the entry as announced; after a
// failed take-out the record makes the next start take the entry out, also
// when the user left or the session ended while it ran (no box then).
TEST(MainClose, AFailedTakeOutAfterAStopIsTold) {
    CMainDlg* m = Main();
    // Wine keeps no owners: the record the program wrote is taken as its own.
    testsupport::ScopedTestTrust trust;
    const std::string loader = "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e62}";
    const auto lines = online_boot_entry::BuildCommands("", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e61}", loader,
                                                        'C', "boot.sdi", "QMWinPE.wim");
    const struct {
        const char* what;
        bool retry, sessionEnds;
    } cases[] = {{"tried again", true, false}, {"left", false, false}, {"the session ends", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        blltest::BcdStore store;
        testsupport::TempDir dir(L"takeout");
        onlinetest::ScopedRecordFolder folder((dir / L"runstate").wstring());
        const std::filesystem::path release = dir / L"release";
        std::optional<blltest::ScopedEnv> fault, hold, holdOn;
        const std::string before = store.Text();
        Place(0, 2, 0, false);
        QuitPosted();
        bool goesOn = false, released = false;
        bool quit = false;
        auto boxes = maintest::AnswerBoxes(
            [&] {
                ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0);
                quit = QuitAfterPageWork();
            },
            [&](const maintest::BoxSeen& box) -> std::wstring {
                if (IsStoppingBox(box)) {
                    // The stop begins under the box; its take-out holds.
                    if (!released && StartPage()->IsBusy()) {
                        released = true;
                        goesOn = !std::filesystem::exists(release);
                        if (c.sessionEnds) {
                            // The session ends while the stopping box shows.
                            EXPECT_EQ(::SendMessageW(m->m_hWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
                            std::thread releaser([release] {
                                ::Sleep(300);
                                std::ofstream(release) << "";
                            });
                            ::SendMessageW(m->m_hWnd, WM_ENDSESSION, TRUE, 0);
                            releaser.join();
                            EXPECT_FALSE(StartPage()->IsBusy())
                                << "the end's message returned while the take-out ran";
                        } else {
                            blltest::WriteBytes(release, "");
                        }
                    }
                    return L"";
                }
                if (box.cancel != L"取消") {
                    if (c.retry)
                        RenderTopBox(L"takeout_failed");
                    return c.retry ? L"btn_confirm" : L"btn_cancel";
                }
                // The flow writes its entry while the close question is
                // open; the first store change from then on fails, and
                // every deletion waits for the release.
                m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands(lines);
                EXPECT_TRUE(armed_entry::MarkArmed());
                EXPECT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
                blltest::WriteBytes(dir / L"count.txt", "1");
                fault.emplace(L"VELMORA_BCD_FAULT", (dir / L"count.txt").wstring());
                hold.emplace(L"VELMORA_TOOLS_HOLD", release.wstring());
                holdOn.emplace(L"VELMORA_BCDEDIT_HOLD_ON", L"/delete");
                Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
                EXPECT_TRUE(armed_entry::Read().armed && armed_entry::Read().shown)
                    << "the page recorded its entry";
                return L"btn_confirm";
            });
        EXPECT_TRUE(goesOn) << "the deletion did not run under the stopping box";
        EXPECT_TRUE(quit);
        fault.reset();
        hold.reset();
        holdOn.reset();
        boxes = Told(boxes);
        if (c.sessionEnds) {
            EXPECT_EQ(boxes.size(), 1u) << "a box nobody answers at the end of the session";
        } else {
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(
                boxes[1].body,
                L"停止重装时未能删除重装启动项，\n下次重启电脑时仍可能开始重装。\n请点击“重试”再次删除。\n");
            EXPECT_EQ(boxes[1].confirm, L"重试");
            EXPECT_EQ(boxes[1].cancel, L"退出");
        }
        if (c.retry) {
            EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(before)) << store.Text();
            EXPECT_FALSE(armed_entry::Read().armed);
        } else {
            EXPECT_NE(store.Text().find("[" + loader + "]"), std::string::npos) << store.Text();
            // The next start's look takes the entry out.
            EXPECT_TRUE(armed_entry::Read().armed);
            EXPECT_FALSE(armed_entry::Read().shown);
            EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kTakenOut);
            EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(before)) << store.Text();
        }
        StartPage()->SetSessionEnding(false);
        Place(0, 0, 0, false);
    }
}

// Windows ends the session while the start-reinstall page shows: in online
// mode 3 the queue has run when the end's message is answered (the page
// promised the reinstall), also when no question came first; in another
// mode the download step wrote the entry and nothing runs.
TEST(MainSession, TheEndOfTheSessionRunsTheQueueOnTheStartPage) {
    CMainDlg* m = Main();
    const std::string loader = "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e72}";
    const auto lines = online_boot_entry::BuildCommands("", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3e71}", loader,
                                                        'C', "boot.sdi", "QMWinPE.wim");
    const struct {
        const char* what;
        const wchar_t* mode;
        bool query;
        bool runs;
    } cases[] = {
        {"mode 3", L"3", true, true},
        {"mode 3, the end without its question", L"3", false, true},
        {"mode 1", L"1", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        blltest::BcdStore store;
        maintest::Settings().values[L"online_mode"] = c.mode;
        Place(0, 0, 0, false);
        Place(0, 3, 0, false);
        m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands(lines);
        const std::string before = store.Text();
        if (c.query) {
            EXPECT_EQ(::SendMessageW(m->m_hWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
        }
        ::SendMessageW(m->m_hWnd, WM_ENDSESSION, TRUE, 0);
        EXPECT_FALSE(StartPage()->IsBusy());
        if (c.runs) {
            EXPECT_NE(store.Text().find("[" + loader + "]"), std::string::npos) << store.Text();
            EXPECT_NE(store.Text().find("bootsequence=" + loader), std::string::npos) << store.Text();
        } else {
            EXPECT_EQ(store.Text(), before);
        }
        EXPECT_FALSE(QuitPosted());
    }
    maintest::Settings().values.erase(L"online_mode");
    StartPage()->SetSessionEnding(false);
    Place(0, 0, 0, false);
}

// Windows ends the session while the online run works before its page (the
// lines have run, or an earlier run's entry stands): within the end's
// message the same stop a confirmed close runs has taken every entry of the
// program out.
TEST(MainSession, TheEndOfTheSessionOnTheDownloadPageRunsTheStop) {
    CMainDlg* m = Main();
    const auto lines = online_boot_entry::BuildCommands("", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3eb1}",
                                                        "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3eb2}", 'C',
                                                        "boot.sdi", "QMWinPE.wim");
    blltest::BcdStore store;
    const std::string seeded = store.Text();
    Place(0, 2, 0, false);
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands(lines);
    ASSERT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    EXPECT_EQ(::SendMessageW(m->m_hWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
    ::SendMessageW(m->m_hWnd, WM_ENDSESSION, TRUE, 0);
    EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
    EXPECT_FALSE(StartPage()->IsBusy());
    StartPage()->SetSessionEnding(false);
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    QuitPosted();
    Place(0, 0, 0, false);
}

// Windows ends the session while the USB flow makes its disk: within the
// end's message the same stop a confirmed close runs has run, the making
// ended before the disk was formatted back (the disk of this test is not
// found: the restore's failure is told).
TEST(MainSession, TheEndOfTheSessionDuringTheUsbMakingRunsItsStop) {
    CMainDlg* m = Main();
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    Place(1, 0, 2, false);
    UDiskRenewStartRenewHandler* making = m->GetUDiskRenewHandler()->GetStartRenewHandler();
    ASSERT_TRUE(making->IsTaskRunning());
    bool formatSeen = false, makingRanAtFormat = true, ranAfterQuery = false;
    maintest::AnswerBoxes(
        [&] {
            EXPECT_EQ(::SendMessageW(m->m_hWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
            ranAfterQuery = making->IsTaskRunning();
            ::SendMessageW(m->m_hWnd, WM_ENDSESSION, TRUE, 0);
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            const bool notice = IsFormatNotice(box);
            if (notice || box.body.find(L"格式化") != std::wstring::npos) {
                if (!formatSeen)
                    makingRanAtFormat = making->IsTaskRunning();
                formatSeen = true;
            }
            return notice ? L"" : L"btn_confirm";
        });
    EXPECT_TRUE(ranAfterQuery) << "the question alone stops nothing";
    EXPECT_FALSE(making->IsTaskRunning()) << "the making ran on past the end of the session";
    EXPECT_TRUE(formatSeen) << "the disk was not formatted back";
    EXPECT_FALSE(makingRanAtFormat) << "the disk was formatted while the making ran";
    EXPECT_EQ(m->GetUDiskRenewHandler()->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    QuitPosted();
    Place(0, 0, 0, false);
}

// Windows ends the session while a confirmed stop takes the entries out (its
// bcdedit held for a moment): the end's message returns only once the
// take-out has ended, with no entry of the program left.
TEST(MainSession, TheEndOfTheSessionWaitsForAConfirmedStopsTakeOut) {
    CMainDlg* m = Main();
    const auto lines = online_boot_entry::BuildCommands("", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ed1}",
                                                        "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ed2}", 'C',
                                                        "boot.sdi", "QMWinPE.wim");
    blltest::BcdStore store;
    const std::string seeded = store.Text();
    Place(0, 2, 0, false);
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands(lines);
    ASSERT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    testsupport::TempDir dir(L"takeouthold");
    const std::filesystem::path release = dir / L"release";
    blltest::ScopedEnv holdOn(L"VELMORA_BCDEDIT_HOLD_ON", L"/delete");
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", release.wstring());
    bool busyAtEnd = false, ended = false;
    maintest::AnswerBoxes([&] { ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0); },
                          [&](const maintest::BoxSeen& box) -> std::wstring {
                              if (!IsStoppingBox(box))
                                  return L"btn_confirm";
                              // The stop begins under the box: the session ends
                              // once its take-out runs.
                              if (ended || !StartPage()->IsBusy())
                                  return L"";
                              ended = true;
                              busyAtEnd = StartPage()->IsBusy();
                              EXPECT_EQ(::SendMessageW(m->m_hWnd, WM_QUERYENDSESSION, 0, 0), TRUE);
                              std::thread releaser([release] {
                                  ::Sleep(500);
                                  std::ofstream(release) << "";
                              });
                              ::SendMessageW(m->m_hWnd, WM_ENDSESSION, TRUE, 0);
                              EXPECT_FALSE(StartPage()->IsBusy())
                                  << "the end's message returned while the take-out ran";
                              releaser.join();
                              return L"";
                          });
    EXPECT_TRUE(busyAtEnd) << "the take-out was not running when the session ended";
    EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
    StartPage()->SetSessionEnding(false);
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    QuitPosted();
    Place(0, 0, 0, false);
}

// An earlier run armed its entry and died before its page: the first look
// after the main window shows takes the entry out. When that fails, the box
// over the main page says so; 重试 looks again (and, the store readable
// again, takes it out), 取消 leaves it.
TEST(MainStart, AnEntryLeftWithoutItsPageIsTakenOutOrTold) {
    CMainDlg* m = Main();
    // Wine keeps no owners: the record the program wrote is taken as its own.
    testsupport::ScopedTestTrust trust;
    testsupport::TempDir dir(L"record");
    onlinetest::ScopedRecordFolder folder((dir / L"runstate").wstring());
    blltest::BcdStore store;
    const std::string seeded = store.Text();
    ASSERT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommands(
                  "", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ec1}", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ec2}", 'C',
                  "boot.sdi", "QMWinPE.wim")),
              online_boot_entry::RunResult::kDone);
    ASSERT_TRUE(armed_entry::MarkArmed());
    std::optional<blltest::ScopedEnv> unreadable;
    unreadable.emplace(L"VELMORA_BCD_STORE", (dir / L"absent.store").wstring());
    auto boxes = maintest::AnswerBoxes(
        [&] {
            left_entry_check::Start(m->m_hWnd);
            left_entry_check::Wait();
            // The box comes through the window's queue.
            for (int i = 0; i < 100; ++i) {
                testsupport::DispatchPending();
                ::Sleep(10);
            }
            left_entry_check::Wait();
        },
        [&](const maintest::BoxSeen&) -> std::wstring {
            RenderTopBox(L"left_entry_failed");
            // The store can be read again when the user tries again.
            unreadable.reset();
            ::SetEnvironmentVariableW(L"VELMORA_BCD_STORE", (store.Path()).c_str());
            return L"btn_confirm";
        });
    ASSERT_GE(boxes.size(), 1u);
    EXPECT_EQ(
        boxes[0].body,
        L"上次运行留下的重装启动项未能删除，\n下次重启电脑时仍可能开始重装。\n请点击“重试”再次删除。\n");
    EXPECT_EQ(boxes[0].confirm, L"重试");
    EXPECT_EQ(boxes[0].cancel, L"取消");
    EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
    EXPECT_FALSE(armed_entry::Read().armed);
}

// The page of an earlier run showed, but another program (a scanner, say)
// held the record then: the start-up look takes that entry out only when
// the user asks, in the box a failed take-out shows. 取消 keeps it, and the
// answer stands: the next look says nothing.
TEST(MainStart, AnEntryWhosePageShowedUnrecordedGoesOnlyWhenTheUserAsks) {
    CMainDlg* m = Main();
    testsupport::ScopedTestTrust trust;
    auto look = [m](const std::function<std::wstring(const maintest::BoxSeen&)>& press) {
        return maintest::AnswerBoxes(
            [m] {
                left_entry_check::Start(m->m_hWnd);
                left_entry_check::Wait();
                for (int i = 0; i < 100; ++i) {
                    testsupport::DispatchPending();
                    ::Sleep(10);
                }
                left_entry_check::Wait();
            },
            press);
    };
    for (const bool retry : {false, true}) {
        SCOPED_TRACE(retry ? "重试" : "取消");
        testsupport::TempDir dir(L"record");
        onlinetest::ScopedRecordFolder folder((dir / L"runstate").wstring());
        blltest::BcdStore store;
        const std::string seeded = store.Text();
        ASSERT_TRUE(armed_entry::MarkArmed());
        ASSERT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommands(
                      "", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ee1}", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ee2}",
                      'C', "boot.sdi", "QMWinPE.wim")),
                  online_boot_entry::RunResult::kDone);
        {
            const std::wstring record = (dir / L"runstate" / L"boot-entry.state").wstring();
            const handles::UniqueHandle held(
                ::CreateFileW(record.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            EXPECT_FALSE(armed_entry::MarkShown());
        }
        auto boxes = look([retry](const maintest::BoxSeen&) -> std::wstring {
            return retry ? L"btn_confirm" : L"btn_cancel";
        });
        ASSERT_EQ(boxes.size(), 1u) << "the entry went unasked";
        EXPECT_EQ(
            boxes[0].body,
            L"上次运行留下的重装启动项未能删除，\n下次重启电脑时仍可能开始重装。\n请点击“重试”再次删除。\n");
        EXPECT_EQ(boxes[0].confirm, L"重试");
        EXPECT_EQ(boxes[0].cancel, L"取消");
        if (retry) {
            EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
            EXPECT_FALSE(armed_entry::Read().armed);
        } else {
            EXPECT_NE(store.Text().find("Qamor Windows PE"), std::string::npos) << store.Text();
            EXPECT_TRUE(look([](const maintest::BoxSeen&) -> std::wstring { return L"btn_cancel"; }).empty());
            EXPECT_NE(store.Text().find("Qamor Windows PE"), std::string::npos) << store.Text();
        }
    }
}

namespace {

// An earlier run's entry in the store, recorded as armed without its page,
// and bcdedit's listings held until `release` exists: the start-up look
// started on this holds in its listing.
struct HeldLook {
    explicit HeldLook(const wchar_t* name)
        : dir(name), release(dir / L"release"), folder((dir / L"runstate").wstring()) {
        seeded = store.Text();
        EXPECT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommands(
                      "", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ef1}", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ef2}",
                      'C', "boot.sdi", "QMWinPE.wim")),
                  online_boot_entry::RunResult::kDone);
        EXPECT_TRUE(armed_entry::MarkArmed());
        holdOn.emplace(L"VELMORA_BCDEDIT_HOLD_ON", L"/enum");
        hold.emplace(L"VELMORA_TOOLS_HOLD", release.wstring());
    }
    ~HeldLook() {
        Release();
        left_entry_check::Wait();
        holdOn.reset();
        hold.reset();
    }
    // Starts the look and waits until its listing holds.
    bool Start(HWND window) {
        left_entry_check::Start(window);
        for (int i = 0; i < 500 && CountProcesses(L"bcdedit.exe") == 0; ++i)
            Serve(20);
        return CountProcesses(L"bcdedit.exe") > 0;
    }
    void Release() { std::ofstream(release) << ""; }

    testsupport::ScopedTestTrust trust;
    testsupport::TempDir dir;
    std::filesystem::path release;
    onlinetest::ScopedRecordFolder folder;
    blltest::BcdStore store;
    std::string seeded;
    std::optional<blltest::ScopedEnv> holdOn, hold;
};

// The text of the environment test's error panel while it shows, else empty.
std::wstring EnvErrorShown() {
    SWindow* panel = Main()->FindChildByName(L"wnd_env_error_common");
    SWindow* text = panel ? panel->FindChildByName(L"text_common_error") : nullptr;
    return text && panel->IsVisible(TRUE) ? std::wstring(text->GetWindowText()) : std::wstring();
}

}  // namespace

// The start-up look takes out an entry an earlier run left (its listing
// held a moment) while the user already starts a new run: the flows' first
// tasks wait for the look, so the new run's own take-out starts only once
// the look has ended. Neither fails: the entry is gone and nothing is told.
TEST(MainStart, ANewRunsTakeOutWaitsForTheStartUpLook) {
    CMainDlg* m = Main();
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    Place(0, 0, 0, false);
    QuitPosted();
    if (SWindow* panel = m->FindChildByName(L"wnd_env_error_common"))
        if (SWindow* text = panel->FindChildByName(L"text_common_error"))
            text->SetWindowText(L"");
    HeldLook look(L"lookrun");
    bool firstTasksWent = true;
    int most = 0;
    auto boxes = maintest::AnswerBoxes(
        [&] {
            ASSERT_TRUE(look.Start(m->m_hWnd)) << "the look's listing did not start";
            firstTasksWent = m->IsDeferredInitDone();
            // A new run starts while the look holds.
            Tab(L"tabctrl_page_online_renew_work")->SetCurSel(1);
            for (int i = 0; i < 300 && most < 2; ++i) {
                most = std::max(most, CountProcesses(L"bcdedit.exe"));
                Serve(10);
            }
            look.Release();
            EXPECT_TRUE(left_entry_check::Wait(60000));
            // The run's own take-out, then its further checks.
            for (int i = 0; i < 2000 && Tab(L"tabctrl_page_online_renew_work")->GetCurSel() == 1; ++i)
                Serve(10);
        },
        [](const maintest::BoxSeen&) -> std::wstring { return L"btn_cancel"; });
    task_scheduler::Context::WaitServingMessages(
        m->GetOnlineRenewHandler()->GetEnvTestHandler()->StopChecks());
    EXPECT_FALSE(firstTasksWent) << "the flows' first tasks did not wait for the look";
    EXPECT_EQ(most, 1) << "the run's take-out ran beside the look's";
    EXPECT_TRUE(boxes.empty()) << WideToUtf8(boxes.empty() ? L"" : boxes[0].body);
    EXPECT_NE(EnvErrorShown(), L"删除之前设置的启动项失败！");
    EXPECT_EQ(onlinetest::BootFacts(look.store.Text()), onlinetest::BootFacts(look.seeded))
        << look.store.Text();
    EXPECT_FALSE(armed_entry::Read().armed);
    Place(0, 0, 0, false);
}

// The program ends while the start-up look still takes an entry out: a quit
// keeps the window with the stopping box naming bcdedit, and the session's
// end holds its message, until the look has ended or its limit has passed.
TEST(MainStart, TheProgramsEndWaitsForTheStartUpLookWithinItsLimit) {
    CMainDlg* m = Main();
    HWND w = m->m_hWnd;
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    const struct {
        const char* what;
        bool sessionEnd;
        bool released;  // the look may end (else it holds past the limit)
    } cases[] = {
        {"quit, the look ends under the box", false, true},
        {"quit, the look holds past the limit", false, false},
        {"session end, the look ends", true, true},
        {"session end, the look holds past the limit", true, false},
    };
    left_entry_check::SetEndWaitLimitMs(3000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Place(0, 0, 0, false);
        QuitPosted();
        HeldLook look(L"lookend");
        ASSERT_TRUE(look.Start(w)) << "the look's listing did not start";
        std::atomic<bool> boxSeen{false};
        std::thread releaser([&] {
            for (int i = 0; i < 100 && c.released && !(boxSeen || c.sessionEnd); ++i)
                ::Sleep(10);
            if (c.released) {
                ::Sleep(300);
                look.Release();
            }
        });
        std::wstring body;
        bool quit = false;
        const auto begun = std::chrono::steady_clock::now();
        maintest::AnswerBoxes(
            [&] {
                if (c.sessionEnd) {
                    ::SendMessageW(w, WM_QUERYENDSESSION, 0, 0);
                    ::SendMessageW(w, WM_ENDSESSION, TRUE, 0);
                } else {
                    ::SendMessageW(w, WM_CLOSE, 0, 0);
                    quit = PumpUntilQuit();
                }
            },
            [&](const maintest::BoxSeen& box) -> std::wstring {
                if (body.empty()) {
                    body = box.body;
                    if (!c.sessionEnd && c.released)
                        RenderTopBox(L"stopping_look");
                }
                boxSeen = true;
                return L"";
            });
        const auto waited = std::chrono::steady_clock::now() - begun;
        const bool lookRan = left_entry_check::Running();
        releaser.join();
        if (!c.sessionEnd) {
            EXPECT_TRUE(quit);
            EXPECT_EQ(body, L"正在停止，请稍候…\n正在等待 BCDEdit 结束\n");
        } else {
            EXPECT_TRUE(body.empty()) << WideToUtf8(body);
        }
        EXPECT_EQ(lookRan, !c.released) << "the end did not wait for the look";
        if (!c.released) {
            EXPECT_GE(waited, std::chrono::milliseconds(2500)) << "the end did not wait up to the limit";
        }
        QuitPosted();
    }
    left_entry_check::SetEndWaitLimitMs(left_entry_check::kEndWaitLimitMs);
    Place(0, 0, 0, false);
}

// A close confirmed while the USB flow makes its disk stops the run as
// "取消制作" stops it: the making task is stopped and has ended before the
// disk is formatted back, and only then does the program end. The close box
// keeps its two lines; of the restore only a failure is told (the disk of
// this test is not found).
TEST(MainClose, AConfirmedCloseOfTheUsbMakingStopsItAndRestoresTheDiskFirst) {
    CMainDlg* m = Main();
    // No online run of an earlier case has an entry to take out.
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    Place(1, 0, 2, false);
    QuitPosted();
    UDiskRenewStartRenewHandler* making = m->GetUDiskRenewHandler()->GetStartRenewHandler();
    ASSERT_TRUE(making->IsTaskRunning());
    bool formatSeen = false, makingRanAtFormat = true, quit = false;
    auto boxes = maintest::AnswerBoxes(
        [&] {
            ::SendMessageW(m->m_hWnd, WM_CLOSE, 0, 0);
            quit = PumpUntilQuit();
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            // The format's notice may come and go between two looks of the
            // answerer: the first of it or its result counts.
            const bool notice = IsFormatNotice(box);
            if (notice || box.body.find(L"格式化") != std::wstring::npos) {
                if (!formatSeen)
                    makingRanAtFormat = making->IsTaskRunning();
                formatSeen = true;
            }
            return notice || IsStoppingBox(box) ? L"" : L"btn_confirm";
        });
    EXPECT_TRUE(quit);
    const std::vector<maintest::BoxSeen> told = Told(boxes);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].body, L"是否关闭软件，停止重装？\n停止重装不会对当前系统产生影响\n");
    EXPECT_NE(told[1].body.find(L"格式化失败！"), std::wstring::npos) << WideToUtf8(told[1].body);
    EXPECT_TRUE(formatSeen) << "the disk was not formatted back";
    EXPECT_FALSE(makingRanAtFormat) << "the disk was formatted while the making ran";
    EXPECT_FALSE(making->IsTaskRunning());
    EXPECT_EQ(m->GetUDiskRenewHandler()->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    Place(0, 0, 0, false);
}

// A quit while 7-Zip writes the USB disk's files (a stand-in held until
// the test lets it go): the stopping box shows from the answer on; the USB
// stop gives up on the making and says so over it, and the window stays with
// the box naming 7-Zip until 7-Zip has ended; a second start meanwhile brings
// the (hidden) window forward. Only then does the program end.
TEST(MainClose, AQuitWhileSevenZipRunsKeepsTheWindowUntilItEnds) {
    CMainDlg* m = Main();
    HWND w = m->m_hWnd;
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    Place(1, 0, 0, false);
    testsupport::TempDir dir(L"held7z");
    const std::filesystem::path held = dir / L"held7z.exe";
    std::filesystem::copy_file(SystemFilePath(L"bcdboot.exe"), held);
    const std::filesystem::path release = dir / L"release";
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    UDiskRenewStartRenewHandler* making = m->GetUDiskRenewHandler()->GetStartRenewHandler();
    making->SetMakeTaskBody([&](const UDiskMakeInputs&,
                                const std::shared_ptr<task_scheduler::Context>& context, IUDiskMakeSite&) {
        SevenZip::ExtractWith(held.wstring(), (dir / L"p.7z").wstring(), (dir / L"o").wstring(), L"",
                              [context](int32_t) { return !task_scheduler::IsCancelled(context); });
        return 0;
    });
    m->GetUDiskRenewHandler()->GetWorkTab()->SetCurSel(UDiskRenewHandler::kStartRenew);
    for (int i = 0; i < 500 && !testsupport::ProcessRuns(L"held7z.exe"); ++i) {
        testsupport::DispatchPending();
        ::Sleep(20);
    }
    ASSERT_TRUE(testsupport::ProcessRuns(L"held7z.exe"));
    UDiskRenewDownloadHandler* download = m->GetUDiskRenewHandler()->GetDownloadHandler();
    download->SetStopWaitLimit(std::chrono::milliseconds(2000));

    // The running instance's guard, as the first start holds it.
    const std::wstring mutexName = testsupport::UniqueName(L"VelmoraStopGuard");
    handles::UniqueHandle guard(::CreateMutexW(nullptr, FALSE, mutexName.c_str()));
    wchar_t cls[256] = {}, title[256] = {};
    ::GetClassNameW(w, cls, 256);
    ::GetWindowTextW(w, title, 256);

    bool stoppingSeen = false, toolRanUnderBox = false, windowStayed = false, broughtForward = false;
    bool secondWasFirst = true, quit = false, toolRanAtQuit = true;
    bool noticeSeen = false, boxBeforeNotice = false;
    std::wstring stoppingBody;
    auto boxes = maintest::AnswerBoxes(
        [&] {
            ::SendMessageW(w, WM_CLOSE, 0, 0);
            quit = PumpUntilQuit();
            toolRanAtQuit = testsupport::ProcessRuns(L"held7z.exe");
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            if (!IsStoppingBox(box)) {
                if (box.body.find(L"未能及时停止") != std::wstring::npos)
                    noticeSeen = true;
                return L"btn_confirm";
            }
            if (!noticeSeen) {
                boxBeforeNotice = true;
                return L"";
            }
            if (stoppingSeen)
                return L"";
            stoppingSeen = true;
            stoppingBody = box.body;
            toolRanUnderBox = testsupport::ProcessRuns(L"held7z.exe");
            windowStayed = ::IsWindow(w) && ::IsWindowVisible(w);
            RenderTopBox(L"stopping");
            // A second start finds the window and brings it forward.
            ::ShowWindow(w, SW_HIDE);
            std::atomic<bool> done{false};
            std::thread second([&] {
                CSingleExe exe(mutexName, cls, title);
                exe.SetWaitTime(kSingleExeStartupWaitMs);
                secondWasFirst = exe.IsFirstInstance();
                done = true;
            });
            MSG msg;
            while (!done) {
                ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // serves what the thread sends
                ::Sleep(10);
            }
            second.join();
            broughtForward = ::IsWindowVisible(w) != FALSE;
            std::ofstream(release) << "";
            return L"";
        });
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", nullptr);
    download->SetStopWaitLimit(std::chrono::milliseconds(UDiskRenewDownloadHandler::kStopWaitLimitMs));
    making->SetMakeTaskBody(nullptr);
    ::ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(boxBeforeNotice) << "nothing showed while the USB stop waited for the making";
    EXPECT_TRUE(stoppingSeen) << "the window went without saying it still stops";
    EXPECT_TRUE(toolRanUnderBox);
    EXPECT_TRUE(windowStayed);
    EXPECT_FALSE(secondWasFirst);
    EXPECT_TRUE(broughtForward) << "a second start did not bring the stopping window forward";
    EXPECT_TRUE(quit);
    EXPECT_FALSE(toolRanAtQuit) << "the program ended while 7-Zip ran";
    const std::vector<maintest::BoxSeen> told = Told(boxes);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[1].body, L"U盘启动盘制作未能及时停止，\nU盘未还原，请稍后重试。\n");
    EXPECT_EQ(stoppingBody, L"正在停止，请稍候…\n正在等待 7-Zip 结束\n");
    EXPECT_FALSE(making->IsTaskRunning());
    Place(0, 0, 0, false);
}

// A stop confirmed while the online run still works (its environment test
// lists the store, the listing held): the stopping box shows at once over
// the page, names the online run, and stays until the run has ended and its
// entries are out; a second close meanwhile (the window's or the tray's)
// asks nothing. Then the program ends.
TEST(MainClose, AConfirmedStopShowsTheStoppingBoxUntilTheRunHasEnded) {
    CMainDlg* m = Main();
    HWND w = m->m_hWnd;
    m->GetOnlineRenewHandler()->GetDownloadHandler()->SetBootCommands({});
    blltest::BcdStore store;
    testsupport::TempDir dir(L"stopbox");
    const std::filesystem::path release = dir / L"release";
    std::optional<blltest::ScopedEnv> holdOn, hold;
    holdOn.emplace(L"VELMORA_BCDEDIT_HOLD_ON", L"/enum");
    hold.emplace(L"VELMORA_TOOLS_HOLD", release.wstring());
    Place(0, 0, 0, false);
    QuitPosted();
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(1);
    for (int i = 0; i < 500 && !testsupport::ProcessRuns(L"bcdedit.exe"); ++i) {
        testsupport::DispatchPending();
        ::Sleep(20);
    }
    ASSERT_TRUE(testsupport::ProcessRuns(L"bcdedit.exe")) << "the run's listing did not start";
    // The listing goes once the box has been seen, at the latest after 15 s.
    std::atomic<bool> seen{false};
    std::thread releaser([&] {
        for (int i = 0; i < 1500 && !seen; ++i)
            ::Sleep(10);
        std::ofstream(release) << "";
    });
    bool boxWhileHeld = false, quit = false, runEndedAtQuit = false;
    int questions = 0;
    std::wstring body;
    auto boxes = maintest::AnswerBoxes(
        [&] {
            ::SendMessageW(w, WM_CLOSE, 0, 0);
            quit = PumpUntilQuit();
            runEndedAtQuit = !m->GetOnlineRenewHandler()->IsRunEnding();
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            if (IsStoppingBox(box)) {
                if (!seen) {
                    boxWhileHeld = !std::filesystem::exists(release);
                    body = box.body;
                    RenderTopBox(L"stopping_online");
                    // A second close through the window and through the tray.
                    ::SendMessageW(w, WM_CLOSE, 0, 0);
                    Command(43);
                    seen = true;
                }
                return L"";
            }
            // Right after the answer, while the run still stops, the user
            // closes again; a question then is declined.
            if (++questions > 1)
                return L"btn_cancel";
            maintest::PostTask([w] { ::SendMessageW(w, WM_CLOSE, 0, 0); });
            return L"btn_confirm";
        });
    releaser.join();
    holdOn.reset();
    hold.reset();
    EXPECT_TRUE(quit);
    EXPECT_TRUE(boxWhileHeld) << "nothing showed while the stopped run ended";
    EXPECT_EQ(body, L"正在停止，请稍候…\n正在等待 在线重装 结束\n");
    EXPECT_TRUE(runEndedAtQuit) << "the program ended before the run";
    const std::vector<maintest::BoxSeen> told = Told(boxes);
    ASSERT_EQ(told.size(), 1u) << "a close while the stop ran asked again";
    EXPECT_EQ(told[0].body, L"是否关闭软件，停止重装？\n停止重装不会对当前系统产生影响\n");
    Place(0, 0, 0, false);
}

TEST(MainCommands, HideAndShow) {
    CMainDlg* m = Main();
    HWND w = m->m_hWnd;
    ::ShowWindow(w, SW_SHOW);
    Command(41, 1);
    EXPECT_TRUE(::IsWindowVisible(w)) << "a non-zero notification code is not a command";
    Command(41);
    EXPECT_FALSE(::IsWindowVisible(w));
    Command(42);
    EXPECT_TRUE(::IsWindowVisible(w));
    Command(42);
    EXPECT_FALSE(::IsWindowVisible(w));
    Command(42);
    EXPECT_TRUE(::IsWindowVisible(w));
    Command(41);
}

TEST(MainCommands, SwitchEnhancedWinPeFlag) {
    Main();
    std::wstring saved = CBLLRegedit::ProductKeyPath();
    CBLLRegedit::ProductKeyPath() =
        L"HKEY_CURRENT_USER\\Software\\" + testsupport::UniqueName(L"VelmoraMainTest");
    EXPECT_FALSE(CBLLRegedit::HasEnablePePlus());
    for (bool expect : {false, true, false}) {
        auto boxes = maintest::ConfirmBoxes([&] { Command(777); });
        EXPECT_TRUE(CBLLRegedit::HasEnablePePlus());
        EXPECT_EQ(CBLLRegedit::IsEnablePePlus(), expect) << "a missing value reads as enabled, then it flips";
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].body, L"修复完成，请重新运行重装流程\n");
        EXPECT_EQ(boxes[0].height, 184);
        EXPECT_FALSE(boxes[0].cancelVisible);
    }
    RegistryDeleteTree(CBLLRegedit::ProductKeyPath());
    CBLLRegedit::ProductKeyPath() = saved;
}
