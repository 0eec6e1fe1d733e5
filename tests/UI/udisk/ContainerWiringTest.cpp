// The USB container's wiring on its own layout: once bound, the download page
// runs the real download task (which fills the page's folders from the
// choose-disk page's letters) and the making page asks the choose-disk page
// which disk it made; the finished panel's help opens the boot-key table.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "UI/udisk/UDiskRenewHandler.h"
#include "frame/ThreadPool.h"
#include "net/ServiceConfig.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/support/TestSupport.h"

namespace {

using udisktest::UDiskFixture;

// Waits until the download page's pool has run its start task and the
// download task it submits.
void WaitForDownloadTask(UDiskRenewDownloadHandler* download) {
    // The start task waits half a second before it submits the download.
    for (int i = 0; i < 30; ++i) {
        maintest::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    for (int i = 0; i < 200; ++i) {
        bool finished = false;
        download->GetPool()->IsTaskFinished(UDiskRenewDownloadHandler::kDownloadTaskId, finished);
        if (finished)
            return;
        maintest::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

TEST(UDiskContainerWiring, DownloadPageRunsTheDownloadTaskOnceBound) {
    // Services that answer nowhere: the download task fills the page's
    // folders from the disk's letters, then fails before any transfer and
    // says so through the download page on the flow's error page.
    testsupport::TempDir dir{L"wiring"};
    const std::wstring ini = (dir / L"service.ini").wstring();
    for (const wchar_t* key : {L"api_host", L"app_host", L"download_log_host", L"probe_url"})
        ::WritePrivateProfileStringW(L"service", key, L"http://127.0.0.1:1/", ini.c_str());
    service_config::SetConfigPath(ini);
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* download = f.container->GetDownloadHandler();
    ASSERT_TRUE(download->GetUDiskWorkDir()->empty());
    f.WorkTab()->SetCurSel(UDiskRenewHandler::kDownload);
    WaitForDownloadTask(download);
    // No letters were given yet (255 each): the page still receives both paths.
    EXPECT_EQ(*download->GetUDiskWorkDir(), std::wstring(1, L'\xFF') + L":\\$$QMVelmoraReNew$$");
    EXPECT_EQ(*download->GetPeRootDir(), std::wstring(1, L'\xFF') + L":\\");
    // The work-folder error (no NTFS drive) or the network error, as the prefix's drives give it.
    const int kind = f.container->GetErrorHandler()->GetErrorKind();
    EXPECT_TRUE(kind == 1 || kind == 3) << kind;
    EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kError);
    service_config::SetConfigPath(L"");
}

TEST(UDiskContainerWiring, MakingPageAsksTheChooseDiskPageForItsDisk) {
    UDiskFixture f;
    UDiskRenewStartRenewHandler* making = f.container->GetStartRenewHandler();
    // The choose-disk page's device (none chosen yet) is listed.
    const disk::CUsbDiskInfo chosen = f.container->GetSelectWorkHandler()->GetSelectedDevice();
    making->SetDiskLister([&] { return std::vector<disk::CUsbDiskInfo>{chosen}; });
    EXPECT_FALSE(making->IsChosenDiskPresent()) << "unbound: the page knows of no chosen disk";
    f.container->InitPage(f.part.get());
    EXPECT_TRUE(making->IsChosenDiskPresent());
    disk::CUsbDiskInfo other = chosen;
    other.driveIndex = chosen.driveIndex + 1;
    making->SetDiskLister([&] { return std::vector<disk::CUsbDiskInfo>{other}; });
    EXPECT_FALSE(making->IsChosenDiskPresent());
}

TEST(UDiskContainerWiring, FinishedPanelHelpOpensTheBootKeyTable) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewStartRenewHandler* making = f.container->GetStartRenewHandler();
    making->ShowFinish();
    ASSERT_EQ(making->IsTaskFinished(), UDiskRenewStartRenewHandler::kFinished);
    SOUI::SWindow* help = f.Find(L"wnd_udisk_finish")->FindChildByName(L"btn_help");
    ASSERT_NE(help, nullptr);
    bool rendered = false;
    const std::vector<maintest::BoxSeen> seen =
        maintest::AnswerBoxes([&] { EXPECT_TRUE(f.Click(help, L"btn_help")); },
                              [&](const maintest::BoxSeen&) -> std::wstring {
                                  rendered = f.RenderTop(L"making_boot_keys");
                                  return L"btn_close";
                              });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].layout.find(L"XML_DLG_RUN_LIST_KEY"), std::wstring::npos) << seen[0].layout;
    EXPECT_TRUE(rendered);
}

// The finished panel's "查看教程" opens the same help page of the makers'
// support site as the failed panel's help button (the recording browser in
// the prefix's system folder writes down what it is given).
TEST(UDiskContainerWiring, FinishedPanelTutorialOpensTheHelpPage) {
    testsupport::TempDir dir{L"tutorial"};
    const std::filesystem::path log = dir / L"opened.txt";
    wchar_t sys[MAX_PATH] = {};
    ::GetSystemDirectoryW(sys, MAX_PATH);
    ASSERT_TRUE(::CopyFileW((testsupport::ExeDir() / L"winebrowser.exe").c_str(),
                            (std::wstring(sys) + L"\\winebrowser.exe").c_str(), FALSE));
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
    const std::wstring ini = (dir / L"service.ini").wstring();
    ::WritePrivateProfileStringW(L"service", L"product_page_url",
                                 L"https://www.example.test/product/index.html", ini.c_str());
    service_config::SetConfigPath(ini);
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewStartRenewHandler* making = f.container->GetStartRenewHandler();
    making->ShowFinish();
    SOUI::SWindow* link = f.Find(L"wnd_udisk_finish")->FindChildByName(L"link_tutorial");
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(f.Click(link, L"link_tutorial"));
    making->ShowError(L"x");
    EXPECT_TRUE(f.Click(f.Find(L"wnd_udisk_error")->FindChildByName(L"btn_help"), L"btn_help"));
    std::string opened;
    for (int i = 0; i < 200; ++i) {
        std::ifstream in(log, std::ios::binary);
        opened.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (std::count(opened.begin(), opened.end(), '\n') >= 2)
            break;
        maintest::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string page = "https://www.example.test/support/course/duvezodu\n";
    EXPECT_EQ(opened, page + page);
    service_config::SetConfigPath(L"");
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
}

}  // namespace
