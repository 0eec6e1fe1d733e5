// The Windows 7 disk preparation on images whose letters are drives of the
// Wine prefix (made by the host bridge), so that files go through the new
// letters into the image. Run only through win7_real_drives.sh (CTest
// udisk_win7_real_drives): it runs the bridge for the prefix, names the image
// folder in VELMORA_UDISK_IMAGES and checks the images from Linux afterwards:
//   win7_make.img     one FAT32 partition "U盘" from 1 MiB holding 测试\说明.txt
//   win7_restore.img  FAT16 "QamorPE" and FAT32 "Qamor重装", each holding 说明.txt
//   win7_cancel.img   made through the page, then restored by the download
//                     page's cancel: the two-partition layout again
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "UI/udisk/FormatTipDlg.h"
#include "Utility/Processes.h"
#include "disk/BootDataFile.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "frame/ThreadPool.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/disk/BootDataFixture.h"
#include "uikit/SComboBoxEx.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;

std::wstring Folder() {
    wchar_t text[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VELMORA_UDISK_IMAGES", text, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(text) : std::wstring();
}

std::wstring Root(char letter) {
    return std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
}

// Writes the text through the letter and reads it back.
bool WriteAndRead(const std::wstring& path, const std::string& text) {
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    {
        std::ofstream f(std::filesystem::path(path), std::ios::binary);
        f << text;
        if (!f.flush())
            return false;
    }
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {}) == text;
}

class Win7RealDrives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Folder().empty()) << "run through win7_real_drives.sh (CTest udisk_win7_real_drives)";
        ASSERT_EQ(Utility::GetRtlVersion(), 6u) << "the prefix must report Windows 7";
    }
    disk::CUsbDiskInfo Add(const wchar_t* name) {
        diskimage::DiskSpec spec;
        spec.imagePath = Folder() + L"\\" + name;
        EXPECT_TRUE(diskimage::World::CreateSparseImage(spec.imagePath, 16 * kGiB));
        spec.realDrives = true;
        world_.AddDisk(spec);
        std::vector<disk::CUsbDiskInfo> disks;
        disk::EnumUsbDisks(disks);
        EXPECT_EQ(disks.size(), 1u);
        return disks.empty() ? disk::CUsbDiskInfo{} : disks[0];
    }

    disktest::BootDataFile bootData_{disk::kBootDataOldSize};
    diskimage::World world_;
    diskimage::Installation install_{world_};
};

TEST_F(Win7RealDrives, MadeDiskTakesFilesThroughItsOneLetter) {
    FormatTipDlg dlg(Add(L"win7_make.img"), true, false);
    ASSERT_EQ(dlg.FormatDevice(), 0u) << world_.RealDriveError();
    const char letter = dlg.GetMainLetter();
    ASSERT_EQ(dlg.GetPeLetter(), letter);
    ASSERT_TRUE(world_.IsRealDrive(letter)) << world_.RealDriveError();
    ULARGE_INTEGER total{};
    ASSERT_TRUE(::GetDiskFreeSpaceExW(Root(letter).c_str(), nullptr, &total, nullptr));
    EXPECT_GT(total.QuadPart, 15 * kGiB) << "the drive is the partition over the disk";
    EXPECT_TRUE(WriteAndRead(Root(letter) + L"测试\\说明.txt", "win7 one partition"));
    EXPECT_TRUE(world_.FlushDrive(letter)) << world_.RealDriveError();
}

TEST_F(Win7RealDrives, RestoredDiskTakesFilesThroughBothLetters) {
    FormatTipDlg dlg(Add(L"win7_restore.img"), false, false);
    ASSERT_EQ(dlg.FormatDevice(), 0u) << world_.RealDriveError();
    const char pe = dlg.GetPeLetter();
    const char main = dlg.GetMainLetter();
    ASSERT_NE(pe, main);
    EXPECT_LT(pe, main) << "the WinPE partition takes the first free letter";
    for (char letter : {pe, main}) {
        ASSERT_TRUE(world_.IsRealDrive(letter)) << letter << " " << world_.RealDriveError();
        EXPECT_TRUE(WriteAndRead(Root(letter) + L"说明.txt", letter == pe ? "pe" : "main")) << letter;
        EXPECT_TRUE(world_.FlushDrive(letter)) << world_.RealDriveError();
    }
}

// The whole way through the pages: the make command prepares the disk (one
// partition here), the download page starts, and its cancel has the disk
// prepared anew in the restore layout while the download winds down.
TEST_F(Win7RealDrives, CancelOfTheDownloadRestoresTheMadeDisk) {
    Add(L"win7_cancel.img");
    udisktest::UDiskFixture f;
    f.container->InitPage(f.part.get());
    std::atomic<bool> downloading{false}, cancelled{false};
    f.container->GetDownloadHandler()->SetDownloadTaskBody(
        [&](const std::shared_ptr<task_scheduler::Context>& ctx) {
            downloading = true;
            while (ctx->command.load() != task_scheduler::kCommandCancel)
                ::Sleep(5);
            cancelled = true;
            return 0;
        });
    SelectedSystemImageInfo image;
    image.system_name = "Windows 10";
    image.mirror.mirror_name = "专业版 22H2 64位";
    image.mirror.mirror_size = 3 * kGiB;
    f.container->GetSelectWorkHandler()->ApplyDefaultImage(image);
    auto* combo = f.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
    const auto until = [](const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!done() && std::chrono::steady_clock::now() < end) {
            maintest::PumpMessages();
            ::Sleep(10);
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return combo->GetCount() == 1; }));
    const auto answer = [](const maintest::BoxSeen& box) {
        return box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos ? std::wstring() : L"btn_confirm";
    };
    auto seen = maintest::AnswerBoxes([&] { f.Click(L"btn_make_boot_udisk"); }, answer);
    ASSERT_FALSE(seen.empty());
    ASSERT_NE(seen.back().body.find(L"格式化成功！"), std::wstring::npos) << seen.back().body;
    ASSERT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kDownload);
    UDiskRenewSelectWorkHandler* select = f.container->GetSelectWorkHandler();
    EXPECT_EQ(select->GetPeLetter(), select->GetMainLetter()) << "one partition on Windows 7";
    ASSERT_TRUE(until([&] { return downloading.load(); }));

    seen = maintest::AnswerBoxes([&] { f.Click(L"btn_cancel_make"); }, answer);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen.back().body.find(L"格式化成功！"), std::wstring::npos) << seen.back().body;
    EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    EXPECT_EQ(f.part->timers.count(59), 0u);
    EXPECT_EQ(f.part->timers[56], 1000u);
    EXPECT_TRUE(until([&] { return cancelled.load(); }));
}

}  // namespace
