// Command 666 and the cache-cleaning dialog: the question, the refusal while a
// flow works, the work folders of the fixed drives (and those set aside
// beside them) deleted and their sizes summed, links removed as links, the
// animated text.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "UI/common/CleanCacheDlg.h"
#include "UI/main/CMainDlg.h"
#include "UI/main/CleanCacheEntries.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/OnlineBootEntry.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/online/BootEntryRuns.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

CMainDlg* Main() {
    return maintest::MainWindow();
}

void Place(int tab, int onlinePage, int udiskPage) {
    Main()->FindChildByName2<STabCtrl>(L"tabctrl_main")->SetCurSel(tab);
    Main()->FindChildByName2<STabCtrl>(L"tabctrl_page_online_renew_work")->SetCurSel(onlinePage);
    Main()->FindChildByName2<STabCtrl>(L"tabctrl_page_udisk_renew_work")->SetCurSel(udiskPage);
}

void WriteFile(const fs::path& p, size_t bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream f(p, std::ios::binary);
    std::string data(bytes, 'x');
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
}

// The drives R: and S:, which the test's set-up maps to empty host folders.
fs::path Drive(wchar_t letter) {
    return fs::path(std::wstring(1, letter) + L":\\");
}

bool DrivesMapped() {
    for (wchar_t l : {L'R', L'S'})
        if (::GetDriveTypeW(Drive(l).wstring().c_str()) != DRIVE_FIXED)
            return false;
    return true;
}

std::wstring Run666(const std::wstring& answer, std::vector<maintest::BoxSeen>* all = nullptr) {
    // The PC's boot store, which the cleaning lists for the program's entries.
    blltest::BcdStore store;
    auto boxes =
        maintest::AnswerBoxes([] { ::SendMessageW(Main()->m_hWnd, WM_COMMAND, MAKEWPARAM(666, 0), 0); },
                              [&](const maintest::BoxSeen& b) -> std::wstring {
                                  if (b.layout == L"LAYOUT:XML_CLEAN_CACHE_TIP")
                                      return L"";  // it ends itself
                                  if (b.cancel == L"取消" && b.confirm == L"清理")
                                      return answer;
                                  return L"btn_confirm";
                              });
    if (all)
        *all = boxes;
    return boxes.empty() ? L"" : boxes.back().body;
}

void RenderTopBox(const std::wstring& name) {
    SOUI::SHostDialog* box = maintest::TopDialog();
    ASSERT_TRUE(box);
    for (int scale : {100, 150}) {
        box->SetScale(scale);
        box->UpdateLayout();
        EXPECT_TRUE(
            SaveRenderTargetPng(*box->Render(), maintest::PngPath(name + L"_" + std::to_wstring(scale))));
    }
    box->SetScale(100);
    box->UpdateLayout();
}

}  // namespace

TEST(CleanCache, WorkFolderOfADrive) {
    EXPECT_EQ(CleanCacheDlg::WorkFolderOf('C'), L"C:\\$$QMVelmoraReNew$$");
    EXPECT_EQ(CleanCacheDlg::WorkFolderOf('Q'), L"Q:\\$$QMVelmoraReNew$$");
}

TEST(CleanCache, QuestionAndRefusals) {
    Main();
    std::vector<maintest::BoxSeen> boxes;
    Place(0, 0, 0);
    EXPECT_EQ(Run666(L"btn_cancel", &boxes),
              L"      清理缓存将删除历史下载的所有文\n件，确定继续执行该操作吗?\n");
    ASSERT_EQ(boxes.size(), 1u) << "declining ends the command";
    EXPECT_EQ(boxes[0].height, 224);
    struct Case {
        const char* what;
        int tab, online, udisk;
    } refused[] = {
        {"the toolbox tab", 2, 0, 0},
        {"online downloading", 0, 2, 0},
        {"USB making, finished or not", 1, 0, 2},
        {"USB error page", 1, 0, 3},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Place(c.tab, c.online, c.udisk);
        EXPECT_EQ(Run666(L"btn_confirm", &boxes), L"清理失败，请任务结束后重试！\n");
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].height, 204);
        EXPECT_FALSE(boxes[1].cancelVisible);
    }
    // Placing the flows on their download and making pages started those
    // pages' tasks, which end on their own and move their flows on: let them
    // end before the flows go back to their first pages.
    const DWORD until = ::GetTickCount() + 120000;
    auto settled = [] {
        return Main()->GetOnlineRenewHandler()->GetMainHandler()->GetCurrentWorkPage() != 2 &&
               Main()->GetUDiskRenewHandler()->GetStartRenewHandler()->IsTaskFinished() != 0;
    };
    while (!settled() && ::GetTickCount() < until) {
        maintest::PumpMessages();
        ::Sleep(20);
    }
    EXPECT_TRUE(settled()) << "the tasks the pages started have ended";
    Place(0, 0, 0);
}

// An entry that the user left for the next restart goes with the cleaning:
// a box says so before the question, which keeps its words; 取消 there ends
// the command. An entry that the next start takes out anyway, or none, is
// not asked about. The record stays as it was until the cleaning runs.
TEST(CleanCache, AReinstallLeftForTheNextRestartIsToldBeforeTheQuestion) {
    CMainDlg* m = Main();
    testsupport::ScopedTestTrust trust;
    Place(0, 0, 0);
    const struct {
        const char* what;
        bool armed, shown;
        const wchar_t* answer;  // to the first box
        size_t boxes;
    } cases[] = {
        {"left for the next restart, 取消", true, true, L"btn_cancel", 1},
        {"left for the next restart, 确定", true, true, L"btn_confirm", 2},
        {"never announced", true, false, L"", 1},
        {"nothing recorded", false, false, L"", 1},
    };
    const std::wstring question = L"      清理缓存将删除历史下载的所有文\n件，确定继续执行该操作吗?\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir(L"record");
        onlinetest::ScopedRecordFolder folder((dir / L"runstate").wstring());
        if (c.armed) {
            ASSERT_TRUE(armed_entry::MarkArmed());
        }
        if (c.shown) {
            ASSERT_TRUE(armed_entry::MarkShown());
        }
        bool rendered = false;
        const auto boxes =
            maintest::AnswerBoxes([m] { ::SendMessageW(m->m_hWnd, WM_COMMAND, MAKEWPARAM(666, 0), 0); },
                                  [&](const maintest::BoxSeen& b) -> std::wstring {
                                      if (b.confirm == L"清理")
                                          return L"btn_cancel";  // the question declined: nothing is cleaned
                                      if (!rendered) {
                                          rendered = true;
                                          RenderTopBox(L"clean_cache_scheduled");
                                      }
                                      return c.answer;
                                  });
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.armed && c.shown) {
            EXPECT_EQ(boxes[0].title, L"提示");
            EXPECT_EQ(boxes[0].body,
                      L"之前设置的系统重装将被取消，\n下次重启电脑时不会再开始重装。\n确定继续吗？\n");
            EXPECT_EQ(boxes[0].confirm, L"确定");
            EXPECT_EQ(boxes[0].cancel, L"取消");
            EXPECT_TRUE(boxes[0].cancelVisible);
        }
        if (c.boxes > 1 || !c.shown) {
            EXPECT_EQ(boxes.back().body, question);
            EXPECT_EQ(boxes.back().height, 224);
        }
        EXPECT_EQ(armed_entry::Read().armed, c.armed);
        EXPECT_EQ(armed_entry::Read().shown, c.shown);
    }
}

TEST(CleanCache, TwoMappedDrivesAreCleanedAndSummed) {
    Main();
    ASSERT_TRUE(DrivesMapped()) << "set-up: R: and S: are mapped for the run by tests/support/with_drives.sh";
    fs::path r = Drive(L'R'), s = Drive(L'S');

    // No work folder anywhere: nothing to clean.
    Place(1, 0, 0);
    std::vector<maintest::BoxSeen> boxes;
    EXPECT_EQ(Run666(L"btn_confirm", &boxes), L"暂无可清理的缓存！\n");
    EXPECT_EQ(boxes.back().mark, L"skin_ctd_mark_info");

    WriteFile(r / L"$$QMVelmoraReNew$$" / L"a.bin", 1024 * 1024);
    WriteFile(r / L"$$QMVelmoraReNew$$" / L"sub" / L"b.bin", 512 * 1024);
    WriteFile(s / L"$$QMVelmoraReNew$$" / L"c.bin", 512 * 1024);
    WriteFile(s / L"keep.bin", 10);
    Place(0, 0, 0);
    EXPECT_EQ(Run666(L"btn_confirm", &boxes), L"清理完成，已经释放2.00MB空间！\n");
    EXPECT_EQ(boxes.back().mark, L"skin_ctd_mark_success") << "a success wears the success mark";
    EXPECT_FALSE(fs::exists(r / L"$$QMVelmoraReNew$$"));
    EXPECT_FALSE(fs::exists(s / L"$$QMVelmoraReNew$$"));
    EXPECT_TRUE(fs::exists(s / L"keep.bin")) << "only the work folder goes";
    fs::remove(s / L"keep.bin");

    // An empty work folder is deleted and frees nothing.
    fs::create_directories(r / L"$$QMVelmoraReNew$$");
    // On the USB tab: the online flow's select page may move on by itself while
    // the question runs (its default-image request ends).
    Place(1, 0, 0);
    EXPECT_EQ(Run666(L"btn_confirm"), L"暂无可清理的缓存！\n");
    EXPECT_FALSE(fs::exists(r / L"$$QMVelmoraReNew$$"));
}

TEST(CleanCache, OverlayTextAnimatesAndTheSystemCloseWaitsForTheTask) {
    maintest::TheApp();
    ASSERT_TRUE(DrivesMapped());
    fs::path work = Drive(L'R') / L"$$QMVelmoraReNew$$";
    // Enough files that the deletion outlasts the checks below.
    for (int i = 0; i < 1500; ++i)
        WriteFile(work / (L"f" + std::to_wstring(i)), 16);
    CleanCacheDlg dlg;
    std::vector<std::wstring> texts;
    bool closeRefused = false;
    maintest::AnswerBoxes([&] { EXPECT_EQ(dlg.DoModal(nullptr), 1); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              SHostDialog* top = maintest::TopDialog();
                              if (texts.empty() && top) {
                                  SWindow* tip = top->FindChildByName(L"text_show_tip");
                                  texts.push_back(std::wstring(tip->GetWindowText()));
                                  for (int i = 0; i < 3; ++i) {
                                      dlg.OnTimer(CleanCacheDlg::kTipTimer);
                                      texts.push_back(std::wstring(tip->GetWindowText()));
                                  }
                                  ::SendMessageW(top->m_hWnd, WM_CLOSE, 0, 0);
                                  ::SendMessageW(top->m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                                  closeRefused = top->IsModalRunning();
                              }
                              return L"";
                          });
    std::vector<std::wstring> want = {L"正在清理缓存.", L"正在清理缓存..", L"正在清理缓存...",
                                      L"正在清理缓存."};
    EXPECT_EQ(texts, want);
    EXPECT_TRUE(closeRefused) << "only the task ends the dialog";
    EXPECT_EQ(dlg.GetFreedBytes(), 1500u * 16u);
    EXPECT_FALSE(fs::exists(work));
}

TEST(CleanCache, WhatCannotBeDeletedIsNotCounted) {
    maintest::TheApp();
    ASSERT_TRUE(DrivesMapped());
    fs::path work = Drive(L'S') / L"$$QMVelmoraReNew$$";
    fs::path locked = work / L"in_use.bin";
    WriteFile(locked, 4096);
    WriteFile(work / L"free.bin", 1000);
    HANDLE h = ::CreateFileW(locked.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CleanCacheDlg dlg;
    maintest::AnswerBoxes([&] { EXPECT_EQ(dlg.DoModal(nullptr), 1); },
                          [](const maintest::BoxSeen&) { return std::wstring(); });
    ::CloseHandle(h);
    EXPECT_TRUE(fs::exists(locked));
    // Whatever the shell removed counts; the file in use does not.
    uint64_t removed = fs::exists(work / L"free.bin") ? 0u : 1000u;
    EXPECT_EQ(dlg.GetFreedBytes(), removed);
    fs::remove_all(work);
}

TEST(CleanCache, SetAsideFoldersAreCleanedAndCountedAndLinksGoAsLinks) {
    Main();
    ASSERT_TRUE(DrivesMapped());
    const fs::path work = Drive(L'R') / L"$$QMVelmoraReNew$$";
    const fs::path aside = Drive(L'R') / L"$$QMVelmoraReNew$$.set-aside-k3J9pQ2x";
    const fs::path other = Drive(L'R') / L"$$QMVelmoraReNew$$.bak";
    // Only a folder set aside (an image of an earlier run): there is something
    // to clean.
    WriteFile(aside / L"image" / L"old.esd", 2 * 1024 * 1024);
    WriteFile(other / L"x.bin", 10);
    Place(1, 0, 0);
    EXPECT_EQ(Run666(L"btn_confirm"), L"清理完成，已经释放2.00MB空间！\n");
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(fs::exists(other / L"x.bin")) << "no work folder of the program";
    fs::remove_all(other);

    // A link inside the work folder and one in place of another drive's:
    // what they lead to stays.
    testsupport::TempDir outside(L"outside");
    WriteFile(outside / L"keep.bin", 777);
    WriteFile(work / L"a.bin", 1000);
    WriteFile(aside / L"b.bin", 24);
    testsupport::HostLink inside(outside.path().wstring(), (work / L"linked").wstring());
    testsupport::HostLink inPlace(outside.path().wstring(), (Drive(L'S') / L"$$QMVelmoraReNew$$").wstring());
    ASSERT_TRUE(inside.Made() && inPlace.Made());
    CleanCacheDlg dlg;
    maintest::AnswerBoxes([&] { EXPECT_EQ(dlg.DoModal(nullptr), 1); },
                          [](const maintest::BoxSeen&) { return std::wstring(); });
    EXPECT_EQ(dlg.GetFreedBytes(), 1024u) << "the plain files only";
    // Windows removes the link as a link; Wine cannot remove one, and the
    // work folder then keeps only it.
    std::vector<std::wstring> left;
    WIN32_FIND_DATAW found{};
    if (const handles::UniqueFindHandle find(::FindFirstFileW((work / L"*").c_str(), &found)); find) {
        do {
            if (found.cFileName[0] != L'.')
                left.push_back(found.cFileName);
        } while (::FindNextFileW(find.get(), &found));
    }
    EXPECT_TRUE(left.empty() || (left == std::vector<std::wstring>{L"linked"} &&
                                 testsupport::IsReparsePoint((work / L"linked").wstring())));
    EXPECT_FALSE(fs::exists(aside));
    EXPECT_TRUE(testsupport::IsReparsePoint((Drive(L'S') / L"$$QMVelmoraReNew$$").wstring()))
        << "a link at the name is left";
    EXPECT_EQ(fs::file_size(outside / L"keep.bin"), 777u);
}

// A link the door set aside (a junction a user made at P's, the work
// folder's or the toolbox's name) bears the name the door gives: the
// cleaning finds it beside the others and never goes where it leads.
TEST(CleanCache, ALinkSetAsideIsFoundAndWhatItLeadsToStays) {
    Main();
    ASSERT_TRUE(DrivesMapped());
    wchar_t data[MAX_PATH] = {};
    ASSERT_TRUE(::ExpandEnvironmentStringsW(L"%ProgramData%", data, MAX_PATH));
    const wchar_t dataDrive = static_cast<wchar_t>(::towupper(data[0]));
    testsupport::TempDir outside(L"outside");
    WriteFile(outside / L"keep.bin", 777);
    WriteFile(outside / L"image" / L"their.esd", 4096);
    const fs::path links[] = {
        Drive(L'R') / L"$$QMVelmoraReNewPE$$.set-aside-Lk12Mn34",
        Drive(L'R') / L"$$QMVelmoraReNew$$.set-aside-Pq56Rs78",
        fs::path(data) / L"QMVelmoraReNewToolbox.set-aside-Tu90Vw12",
    };
    std::vector<std::unique_ptr<testsupport::HostLink>> made;
    for (const fs::path& link : links) {
        made.push_back(std::make_unique<testsupport::HostLink>(outside.path().wstring(), link.wstring()));
        ASSERT_TRUE(made.back()->Made()) << link.string();
    }
    std::vector<std::wstring> listed = CleanCacheDlg::CacheFoldersOf('R');
    const std::vector<std::wstring> onData = CleanCacheDlg::CacheFoldersOf(static_cast<char>(dataDrive));
    listed.insert(listed.end(), onData.begin(), onData.end());
    for (const fs::path& link : links) {
        EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const std::wstring& p) {
            return _wcsicmp(p.c_str(), link.c_str()) == 0;
        })) << link.string();
    }

    Place(1, 0, 0);
    Run666(L"btn_confirm");
    EXPECT_EQ(fs::file_size(outside / L"keep.bin"), 777u) << "nothing removed where a link leads";
    EXPECT_EQ(fs::file_size(outside / L"image" / L"their.esd"), 4096u);
    for (const fs::path& link : links) {
        // The link goes as the link or stays (Wine opens what it leads to);
        // nothing else takes its place.
        const DWORD attributes = ::GetFileAttributesW(link.c_str());
        EXPECT_TRUE(attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
            << link.string();
    }
}

// The program's one-time entries go with the WinPE folder they boot, which
// counts; when they cannot be taken out the cleaning removes nothing (no
// entry is left booting files that are gone) and says so.
TEST(CleanCache, TheBootEntriesGoWithTheWinPeFolder) {
    maintest::TheApp();
    ASSERT_TRUE(DrivesMapped());
    const fs::path pe = Drive(L'R') / L"$$QMVelmoraReNewPE$$";
    const fs::path work = Drive(L'S') / L"$$QMVelmoraReNew$$";
    blltest::BcdStore store;
    const std::string seeded = store.Text();
    const auto lines = online_boot_entry::BuildCommands("", "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ea1}",
                                                        "{7c1d2e3f-4a5b-4c6d-8e7f-9a0b1c2d3ea2}", 'C',
                                                        "boot.sdi", "QMWinPE.wim");
    ASSERT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    // The entries were left for the next restart; the user chose to clean.
    testsupport::ScopedTestTrust trust;
    testsupport::TempDir record(L"record");
    onlinetest::ScopedRecordFolder folder((record / L"runstate").wstring());
    ASSERT_TRUE(armed_entry::MarkArmed());
    ASSERT_TRUE(armed_entry::MarkShown());
    // A failed cleaning leaves the entries for the next one, and for the
    // next start, which takes them out.
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "the take-out fails" : "the take-out goes through");
        WriteFile(pe / L"QMWinPE.wim", 3000);
        WriteFile(work / L"a.bin", 1000);
        testsupport::TempDir faultDir(L"fault");
        blltest::WriteBytes(faultDir / L"count.txt", fails ? "1" : "0");
        blltest::ScopedEnv fault(L"VELMORA_BCD_FAULT", (faultDir / L"count.txt").wstring());
        CleanCacheDlg dlg;
        dlg.SetEntryTakeOut(clean_cache_entries::TakeOut);
        dlg.SetPeFolder(pe.wstring());
        maintest::AnswerBoxes([&] { EXPECT_EQ(dlg.DoModal(nullptr), 1); },
                              [](const maintest::BoxSeen&) { return std::wstring(); });
        EXPECT_EQ(dlg.EntriesLeft(), fails);
        if (fails) {
            EXPECT_EQ(dlg.GetFreedBytes(), 0u);
            EXPECT_TRUE(fs::exists(pe / L"QMWinPE.wim"));
            EXPECT_TRUE(fs::exists(work / L"a.bin"));
            EXPECT_NE(store.Text().find("Qamor Windows PE"), std::string::npos);
            EXPECT_TRUE(armed_entry::Read().armed);
            EXPECT_FALSE(armed_entry::Read().shown);
        } else {
            EXPECT_FALSE(armed_entry::Read().armed);
            EXPECT_EQ(dlg.GetFreedBytes(), 4000u);
            EXPECT_FALSE(fs::exists(pe));
            EXPECT_FALSE(fs::exists(work));
            EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
        }
    }
}

// Every folder the door sets aside is found: P's beside it on every drive
// (P itself never: it holds the boot files), and on the program-data drive
// the toolbox's and the updater's.
TEST(CleanCache, EverySetAsideFolderOfTheProgramIsFound) {
    ASSERT_TRUE(DrivesMapped());
    const fs::path r = Drive(L'R');
    wchar_t data[MAX_PATH] = {};
    ASSERT_TRUE(::ExpandEnvironmentStringsW(L"%ProgramData%", data, MAX_PATH));
    const fs::path programData = data;
    struct Case {
        const char* what;
        fs::path path;
        bool found;
    } cases[] = {
        {"the work folder set aside", r / L"$$QMVelmoraReNew$$.set-aside-k3J9pQ2x", true},
        {"P set aside", r / L"$$QMVelmoraReNewPE$$.set-aside-Ab12Cd34", true},
        {"P itself", r / L"$$QMVelmoraReNewPE$$", false},
        {"no name the door gives", r / L"$$QMVelmoraReNewPE$$.set-aside-x", false},
        {"the toolbox's", programData / L"QMVelmoraReNewToolbox.set-aside-Zz09Yy87", true},
        {"the updater's", programData / L"QMVelmoraReNew" / L"updater.set-aside-Qq11Ww22", true},
    };
    for (const Case& c : cases)
        WriteFile(c.path / L"x.bin", 10);
    const wchar_t dataDrive = static_cast<wchar_t>(::towupper(programData.wstring()[0]));
    std::vector<std::wstring> listed = CleanCacheDlg::CacheFoldersOf('R');
    const std::vector<std::wstring> onData = CleanCacheDlg::CacheFoldersOf(static_cast<char>(dataDrive));
    listed.insert(listed.end(), onData.begin(), onData.end());
    for (const Case& c : cases) {
        const bool found = std::any_of(listed.begin(), listed.end(), [&](const std::wstring& p) {
            return _wcsicmp(p.c_str(), c.path.wstring().c_str()) == 0;
        });
        EXPECT_EQ(found, c.found) << c.what;
    }
    // Nothing of the program-data drive is listed for another drive.
    for (const std::wstring& p : CleanCacheDlg::CacheFoldersOf('R'))
        EXPECT_EQ(::towupper(p[0]), L'R') << WideToUtf8(p);
    for (const Case& c : cases)
        fs::remove_all(c.path);
}
