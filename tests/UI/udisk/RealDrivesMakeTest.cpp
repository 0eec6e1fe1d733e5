// The make command on images whose letters are drives of the Wine prefix
// (made by the host bridge): "制作U盘启动盘" confirmed runs the format dialog,
// which leaves a FAT WinPE partition and a main partition, FAT32 for an image
// under 4 GiB and NTFS from 4 GiB, both with new letters that take files.
// Run only through real_drives_make.sh (CTest udisk_real_drives_make): it
// runs the bridge, names the image folder in VELMORA_UDISK_IMAGES and checks
// the images from Linux afterwards:
//   make_fat32.img  a 500 MiB FAT "QamorPE" and a FAT32 "Qamor重装" to the end; 说明.txt on both
//   make_ntfs.img   the same with an NTFS "Qamor重装"
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "disk/BootDataFile.h"
#include "platform/diskimage/DiskImageWorld.h"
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

bool WriteAndRead(const std::wstring& path, const std::string& text) {
    {
        std::ofstream f(std::filesystem::path(path), std::ios::binary);
        f << text;
        if (!f.flush())
            return false;
    }
    std::ifstream f(std::filesystem::path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {}) == text;
}

class UDiskRealDrives : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(Folder().empty()) << "run through real_drives_make.sh (CTest udisk_real_drives_make)";
    }
    // Makes a boot disk of a new 16 GiB image through the page for an image
    // of that size; answers the success line.
    std::wstring Make(const wchar_t* name, uint64_t imageSize) {
        path_ = Folder() + L"\\" + name;
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path_, 16 * kGiB));
        diskimage::DiskSpec spec;
        spec.imagePath = path_;
        spec.realDrives = true;
        world_.AddDisk(spec);
        f_.container->InitPage(f_.part.get());
        f_.container->GetDownloadHandler()->SetDownloadTaskBody(
            [](const std::shared_ptr<task_scheduler::Context>&) { return 0; });
        SelectedSystemImageInfo image;
        image.system_name = "Windows 10";
        image.mirror.mirror_name = "专业版 22H2 64位";
        image.mirror.mirror_size = imageSize;
        f_.container->GetSelectWorkHandler()->ApplyDefaultImage(image);
        auto* combo = f_.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (combo->GetCount() != 1 && std::chrono::steady_clock::now() < end) {
            maintest::PumpMessages();
            ::Sleep(10);
        }
        EXPECT_EQ(combo->GetCount(), 1);
        const auto seen =
            maintest::AnswerBoxes([&] { f_.Click(L"btn_make_boot_udisk"); },
                                  [](const maintest::BoxSeen& box) {
                                      return box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos
                                                 ? std::wstring()
                                                 : std::wstring(L"btn_confirm");
                                  });
        return seen.empty() ? std::wstring() : seen.back().body;
    }
    // Both letters new and real, the WinPE one first; a file through each.
    void ExpectTwoLettersThatTakeFiles() {
        UDiskRenewSelectWorkHandler* page = f_.container->GetSelectWorkHandler();
        const char pe = page->GetPeLetter();
        const char main = page->GetMainLetter();
        ASSERT_NE(pe, UDiskRenewSelectWorkHandler::kNoLetter);
        ASSERT_NE(main, UDiskRenewSelectWorkHandler::kNoLetter);
        EXPECT_LT(pe, main) << "the WinPE partition takes the first free letter";
        for (char letter : {pe, main}) {
            ASSERT_TRUE(world_.IsRealDrive(letter)) << letter << " " << world_.RealDriveError();
            const std::wstring file = std::wstring(1, static_cast<wchar_t>(letter)) + L":\\说明.txt";
            EXPECT_TRUE(WriteAndRead(file, letter == pe ? "pe" : "main")) << letter;
            EXPECT_TRUE(world_.FlushDrive(letter)) << world_.RealDriveError();
        }
        EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kDownload);
    }
    // The second stage before the first partition is the boot data file's.
    void ExpectSecondStage() {
        std::ifstream f(std::filesystem::path(path_), std::ios::binary);
        std::string bytes(disk::kBootDataOldSize, '\0');
        f.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        EXPECT_EQ(static_cast<uint8_t>(bytes[510]), 0x55);
        EXPECT_EQ(static_cast<uint8_t>(bytes[511]), 0xAA);
        EXPECT_EQ(0, std::memcmp(bytes.data() + disk::kBootDataMbrSize,
                                 bootData_.bytes().data() + disk::kBootDataMbrSize,
                                 disk::kBootDataOldSize - disk::kBootDataMbrSize));
    }

    disktest::BootDataFile bootData_{disk::kBootDataOldSize};
    diskimage::World world_;
    diskimage::Installation install_{world_};
    udisktest::UDiskFixture f_;
    std::wstring path_;
};

TEST_F(UDiskRealDrives, ImageUnder4GiBGetsAFat32MainPartition) {
    const std::wstring line = Make(L"make_fat32.img", 4 * kGiB - 1);
    EXPECT_NE(line.find(L"U盘[16.00GB]格式化成功！"), std::wstring::npos) << line;
    ExpectTwoLettersThatTakeFiles();
    ExpectSecondStage();
}

TEST_F(UDiskRealDrives, ImageOf4GiBGetsAnNtfsMainPartition) {
    const std::wstring line = Make(L"make_ntfs.img", 4 * kGiB);
    EXPECT_NE(line.find(L"格式化成功！"), std::wstring::npos) << line;
    ExpectTwoLettersThatTakeFiles();
    ExpectSecondStage();
}

}  // namespace
