// A whole making run of the USB flow on a disk image, driven by
// make_run.sh: the choose-disk page's make command prepares the image's disk
// (confirmation, format dialog, result box answered), the download page
// fetches everything from the API stand-in, and the making page runs the
// making task until its last panel. The disk's letters are real drives of
// the prefix (the script runs the host bridge); the script checks the image
// from Linux once the world has ended. Without the script's settings the
// test is skipped.
//
// Settings (environment):
//   VELMORA_UDISK_RUN          host folder holding "usb.img"; the run writes
//                              "run.txt" (outcome and expected names) there
//   VELMORA_UDISK_RUN_LETTERS  the WinPE and main letters, free in the prefix
//   VELMORA_UDISK_RUN_METHOD   "7z" (7z.exe in the program's folder) or "dism"
//   VELMORA_UDISK_RUN_FAMILY   "win7" or "win10" (the chosen image)
//   VELMORA_UDISK_RUN_PULL     "1": the disk is pulled once the making page shows
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "Share/CodePage.h"
#include "UI/udisk/UDiskFlowLinks.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "diskbase/DiskBase.h"
#include "log/QMLogInit.h"
#include "net/ServiceConfig.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "shipped/soui/SWindow.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/TestSupport.h"
#include "uikit/SComboBoxEx.h"

namespace fs = std::filesystem;

namespace {

std::string Env(const char* name, const char* fallback = "") {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Pumps the UI thread for about `ms` milliseconds.
void Settle(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        maintest::PumpMessages();
        ::Sleep(10);
    }
}

TEST(UDiskMakeRun, FromTheMakeCommandToTheLastPanel) {
    const std::string runHost = Env("VELMORA_UDISK_RUN");
    if (runHost.empty())
        GTEST_SKIP() << "runs only from make_run.sh";
    const fs::path run = testsupport::FromHostPath(runHost);
    const std::string letters = Env("VELMORA_UDISK_RUN_LETTERS", "PQ");
    const bool dism = Env("VELMORA_UDISK_RUN_METHOD", "7z") == "dism";
    const std::string family = Env("VELMORA_UDISK_RUN_FAMILY", "win10");
    const bool pull = Env("VELMORA_UDISK_RUN_PULL") == "1";
    ASSERT_EQ(letters.size(), 2u);
    // The pull lands while the making task waits between its steps, as it
    // does on a PC: that run keeps the flow's real pauses.
    std::optional<testsupport::ScopedFlowDivisor> realTimes;
    if (pull)
        realTimes.emplace(1);
    // The program's log and the disk engine's lines go into the run folder.
    QMLogInit::CLoggerRegistry& logs = QMLogInit::CLoggerRegistry::Instance();
    logs.SetLogDir((run / L"logs").wstring(), QMLogInit::kKeyQmtg);
    ASSERT_TRUE(logs.CreateLogger(2, L"QMLog.log", QMLogInit::kKeyQmtg));
    static std::ofstream diskLog;
    diskLog.open(run / L"disk.log", std::ios::binary);
    diskbase::SetDiskLogSink([](const char* line, void*) { diskLog << line << "\n" << std::flush; }, nullptr);

    // The machine: C: (Windows, and the download cache) and the USB disk
    // with real drives; the letters below the chosen ones are taken, so that
    // the format dialog gives the disk those.
    diskimage::World world;
    diskimage::Installation installed(world);
    for (char l = 'D'; l < letters[0]; ++l)
        world.AddHostDrive(l, DRIVE_CDROM);
    diskimage::DiskSpec spec;
    spec.imagePath = (run / L"usb.img").wstring();
    spec.realDrives = true;
    const int disk = world.AddDisk(spec);

    // The makers' services: the API stand-in.
    nettest::ScopedIdentity identity;
    const std::wstring ini = (run / L"service.ini").wstring();
    auto put = [&](const wchar_t* key, const std::string& value) {
        ::WritePrivateProfileStringW(L"service", key, Utf8ToWide(value).c_str(), ini.c_str());
    };
    put(L"sign_secret", nettest::ServiceSetting("sign_secret"));
    put(L"app_key", nettest::ServiceSetting("app_key"));
    put(L"api_host", nettest::HttpsUrl("/"));
    put(L"app_host", nettest::HttpUrl("/"));
    put(L"download_log_host", nettest::HttpUrl(nettest::UniquePath("runlog") + "/"));
    put(L"probe_url", nettest::HttpUrl("/"));
    service_config::SetConfigPath(ini);
    const std::wstring cache = L"C:\\$$QMVelmoraReNew$$";
    fs::remove_all(cache);

    // The program's folder and its settings as the making task copies them.
    const fs::path program = run / L"program";
    WriteBytes(program / L"QMVelmoraReNew.exe", "MZ main");
    WriteBytes(program / L"x64" / L"QMDuvEzoduPE.exe", "MZ WinPE program x64");
    WriteBytes(program / L"x86" / L"QMDuvEzoduPE.exe", "MZ WinPE program x86");
    WriteBytes(run / L"config.ini", "[App]\r\nsid=009\r\nuserid=77\r\ntvmid=88\r\n");
    // 7-Zip beside the program chooses the 7-Zip method, its absence dism.
    fs::remove(program / L"7z.exe");
    if (!dism)
        fs::copy_file(testsupport::ExeDir() / L"7z.exe", program / L"7z.exe");

    // The chosen image: a small one (FAT32 main partition), served as pattern bytes.
    const uint64_t imageSize = 3 * 1048576 + 17;
    SelectedSystemImageInfo image;
    image.system_val = family;
    image.system_name = family == "win7" ? "Windows 7" : "Windows 10";
    image.mirror.mirror_name = "专业版 64位";
    image.mirror.arch = "amdx64";
    image.mirror.version = "22H2";
    image.mirror.mirror_suffix = "esd";
    image.mirror.mirror_index = 1;
    image.mirror.mirror_size = imageSize;
    image.mirror.mirror_md5 = nettest::Md5Upper(nettest::PatternBytes(0, imageSize));
    image.mirror.mirror_url =
        nettest::HttpUrl("/file/" + std::to_string(imageSize) + nettest::UniquePath("run"));

    {
        udisktest::UDiskFixture f;
        // The test application serves the account settings once it is built.
        maintest::Settings().values[L"downloadUA"] = L"VelmoraDemo/1.0";
        maintest::Settings().values[L"downloadToken"] = L"demo-download-token-7Hq2";
        f.container->InitPage(f.part.get());
        UDiskRenewDownloadHandler* download = f.container->GetDownloadHandler();
        UDiskRenewSelectWorkHandler* select = f.container->GetSelectWorkHandler();
        UDiskRenewStartRenewHandler* making = f.container->GetStartRenewHandler();
        making->SetInputsProvider([&] {
            UDiskMakeInputs in = CollectMakeInputs(*download, *select);
            in.programDir = program.wstring();
            in.settingsFile = (run / L"config.ini").wstring();
            return in;
        });
        Settle(1500);
        select->ApplyDefaultImage(image);
        ::SendMessageW(f.host->m_hWnd, 0x8007, 0, 0);
        auto* combo = f.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
        for (int i = 0; i < 1000 && combo->GetCount() != 1; ++i)
            Settle(10);
        ASSERT_EQ(combo->GetCount(), 1);
        if (combo->GetCurSel() < 0)
            combo->SetCurSel(0);

        // The make command: confirm, let the format dialog run, confirm its result.
        const auto boxes =
            maintest::AnswerBoxes([&] { f.Click(f.Find(L"btn_make_boot_udisk"), L"btn_make_boot_udisk"); },
                                  [](const maintest::BoxSeen& box) -> std::wstring {
                                      if (box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos)
                                          return L"";
                                      return box.confirm.empty() ? L"btn_close" : L"btn_confirm";
                                  });
        ASSERT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kDownload)
            << "the format did not succeed: " << [&] {
                   std::string all;
                   for (const auto& b : boxes)
                       all += WideToUtf8(b.layout + L" " + b.title + L" " + b.body) + " | ";
                   return all;
               }();
        const std::string pe(1, select->GetPeLetter()), main(1, select->GetMainLetter());
        ASSERT_EQ(pe + main, letters) << "the disk got other letters than the mapped ones";

        // Downloads, then the making page until its last panel. Timer 61 is
        // served here as the main window would; its figure may read 100 only
        // once both halves are 100.
        bool pulled = false, hundredEarly = false;
        std::wstring shown;
        for (int i = 0; i < 6000; ++i) {
            Settle(50);
            const int page = f.container->GetCurWorkPage();
            if (page == UDiskRenewHandler::kError)
                break;
            if (page != UDiskRenewHandler::kStartRenew)
                continue;
            if (pull && !pulled) {
                world.PullDisk(disk);
                pulled = true;
            }
            if (f.part->timers.count(61))
                f.Message(WM_TIMER, 61, 0);
            SOUI::SWindow* progress = f.Find(L"text_install_progress");
            shown = progress ? std::wstring(progress->GetWindowText()) : L"";
            // The halves only grow towards the end: a 100 shown now needs both now.
            if (shown == L"100" &&
                (making->PreparePercent().load() < 100 || making->CopyPercent().load() < 100))
                hundredEarly = true;
            if (making->IsTaskFinished() != 0)
                break;
        }
        EXPECT_FALSE(hundredEarly);

        std::string outcome;
        if (f.container->GetCurWorkPage() == UDiskRenewHandler::kError)
            outcome = "error page " + std::to_string(f.container->GetErrorHandler()->GetErrorKind());
        else if (making->IsTaskFinished() == UDiskRenewStartRenewHandler::kFinished)
            outcome = "finish";
        else if (making->IsTaskFinished() == UDiskRenewStartRenewHandler::kDiskMissing)
            outcome = "missing";
        else if (making->IsTaskFinished() == UDiskRenewStartRenewHandler::kFailed)
            outcome = "error " + WideToUtf8(f.Find(L"wnd_udisk_error")
                                                ->FindChildByName(L"text_error_reason")
                                                ->GetWindowText()
                                                .c_str());
        else
            outcome = "timeout";
        if (outcome == "finish") {
            // Both halves reached 100: the last tick shows 100 and stops the timer.
            f.Message(WM_TIMER, 61, 0);
            EXPECT_EQ(std::wstring(f.Find(L"text_install_progress")->GetWindowText()), L"100");
            EXPECT_EQ(f.part->timers.count(61), 0u);
        }
        // What the program sees on the disk's drives, for a failed check's reader.
        std::ofstream seen(run / L"drives.txt", std::ios::binary);
        for (const char letter : letters) {
            std::error_code error;
            const fs::path root = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
            for (auto it = fs::recursive_directory_iterator(root, error);
                 !error && it != fs::recursive_directory_iterator(); it.increment(error))
                seen << WideToUtf8(it->path().wstring()) << "\n";
        }
        seen.close();
        const std::string tag = std::string(dism ? "dism" : "7z") + (pull ? "_pulled" : "");
        EXPECT_TRUE(f.Render(L"make_run_" + Utf8ToWide(tag)));
        std::ofstream(run / L"run.txt", std::ios::binary)
            << "outcome=" << outcome << "\nimage=" << image.mirror.mirror_md5 << "."
            << image.mirror.mirror_suffix << "\n";
        EXPECT_EQ(outcome, pull ? "missing" : "finish");
    }
    fs::remove_all(cache);
    diskbase::SetDiskLogSink(nullptr, nullptr);
    QMLogInit::CLoggerRegistry::DestroyLogger(QMLogInit::kKeyQmtg);
    service_config::SetConfigPath(L"");
}

}  // namespace
