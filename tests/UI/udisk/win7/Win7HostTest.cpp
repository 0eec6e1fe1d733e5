// Making a boot disk on a PC that runs Windows 7: a small image gets one FAT32
// partition "U盘" from 1 MiB with one drive letter and the program's boot
// records, a failed make shows the advice to use Windows 10, and restoring
// still writes the two-partition layout.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <fstream>

#include "Share/WinApi.h"
// after the Windows headers
#include <dbt.h>

#include "UI/udisk/FormatTipDlg.h"
#include "Utility/Processes.h"
#include "bootrec/SectorFile.h"
#include "disk/BootDataFile.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/support/TestSupport.h"
#include "uikit/SComboBoxEx.h"

namespace {

using udisktest::UDiskFixture;

// Both constants are 64-bit, so a product such as 16 * kGiB = 17,179,869,184 does not overflow a
// 32-bit int.
constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

// One used slot of the MBR partition table, with positions and lengths in 512-byte sectors. A
// start of 2048 therefore means byte 1,048,576, which is 1 MiB.
struct MbrEntry {
    uint8_t type = 0;
    uint32_t start = 0;  // sectors
    uint32_t count = 0;
};

// Holds a simulated USB disk backed by an image file. The tests prepare the disk through the
// program's own code and then read the raw bytes of the file, so the result is not judged by the
// code that wrote it.
class Win7Host : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so nothing is formatted under
    // another Windows version, where the expected layout would not apply.
    void SetUp() override { ASSERT_EQ(Utility::GetRtlVersion(), 6u) << "the prefix must report Windows 7"; }

    // Returns the disk number that the world gives the image. It also stores the path for Read, so
    // after a second call Read and Partitions look at the newer image only.
    int AddImage(const std::wstring& name, uint64_t size) {
        path_ = (dir_ / name).wstring();
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path_, size));
        // Opening for both reading and writing keeps the file at its full size; plain output mode
        // would truncate the sparse image to nothing.
        std::fstream f(std::filesystem::path(path_), std::ios::in | std::ios::out | std::ios::binary);
        const std::string marker(4096, 'A');  // old contents the run must erase
        f.write(marker.data(), static_cast<std::streamsize>(marker.size()));
        f.close();
        diskimage::DiskSpec spec;
        spec.imagePath = path_;
        return world_.AddDisk(spec);
    }
    // Opens the file afresh on each call and so sees what was written since the last one. Bytes
    // that cannot be read stay zero, as the string is filled with zeros beforehand.
    std::string Read(uint64_t offset, size_t length) {
        std::ifstream f(std::filesystem::path(path_), std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(length, '\0');
        f.read(bytes.data(), static_cast<std::streamsize>(length));
        return bytes;
    }
    // Decodes the four 16-byte slots at byte 446 of the first sector and drops those with type 0,
    // so the size of the result is the number of partitions in use.
    std::vector<MbrEntry> Partitions() {
        const std::string mbr = Read(0, 512);
        std::vector<MbrEntry> entries;
        for (int i = 0; i < 4; ++i) {
            const char* e = mbr.data() + 446 + 16 * i;
            MbrEntry entry;
            entry.type = static_cast<uint8_t>(e[4]);
            // The slot starts at 446 + 16 * i, which is not a multiple of four, so the 32-bit
            // fields are copied out instead of being read through a pointer.
            std::memcpy(&entry.start, e + 8, 4);
            std::memcpy(&entry.count, e + 12, 4);
            if (entry.type != 0)
                entries.push_back(entry);
        }
        return entries;
    }
    // A function that returns a value cannot use ASSERT, so a wrong count is only recorded, and an
    // empty list yields a default disk instead of an access past the end.
    disk::CUsbDiskInfo OnlyDisk() {
        std::vector<disk::CUsbDiskInfo> disks;
        disk::EnumUsbDisks(disks);
        EXPECT_EQ(disks.size(), 1u);
        return disks.empty() ? disk::CUsbDiskInfo{} : disks[0];
    }
    // The boot records of the program: its MBR code, the disk signature area
    // and table left to the layout, and the second stage from the boot data
    // file in the sectors before the first partition.
    void ExpectBootRecords() {
        const std::string mbr = Read(0, 512);
        EXPECT_EQ(static_cast<uint8_t>(mbr[510]), 0x55);
        EXPECT_EQ(static_cast<uint8_t>(mbr[511]), 0xAA);
        const std::vector<BYTE>& data = bootData_.bytes();
        // The second stage has the same offset on the disk as in the boot data file: everything
        // from kBootDataMbrSize up to kBootDataOldSize is compared byte for byte.
        const std::string second =
            Read(disk::kBootDataMbrSize, disk::kBootDataOldSize - disk::kBootDataMbrSize);
        EXPECT_EQ(0, std::memcmp(second.data(), data.data() + disk::kBootDataMbrSize, second.size()))
            << "the second stage is the boot data file's";
        // Sharing for reading and writing lets this open succeed even if another handle to the
        // image is still open for writing, provided that handle shares reading.
        HANDLE h = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
        // This leaves only the helper; the calling test goes on, marked as failed.
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetSectorSize(512);
        SectorFile file{h, 0};
        EXPECT_TRUE(file.MatchesMbrGrub4dos());
        ::CloseHandle(h);
    }

    // Members are built in this order and destroyed in reverse. install_ refers to world_ and must
    // come after it, and dir_ comes first so that the folder outlives everything that uses the
    // image inside it.
    testsupport::TempDir dir_{L"win7host"};
    disktest::BootDataFile bootData_{disk::kBootDataOldSize};
    diskimage::World world_;
    diskimage::Installation install_{world_};
    std::wstring path_;
};

// Runs all four combinations of the two flags. One partition is chosen only for making with a
// small image; restoring keeps two partitions whatever the image size.
TEST_F(Win7Host, OnlyMakingWithASmallImageTakesOnePartition) {
    struct Case {
        bool making, bigImage, onePartition;
    };
    for (const Case& c : {Case{true, false, true}, Case{true, true, false}, Case{false, false, false},
                          Case{false, true, false}}) {
        FormatTipDlg dlg(disk::CUsbDiskInfo{}, c.making, c.bigImage);
        EXPECT_EQ(dlg.IsWin7HostMaking(), c.onePartition) << c.making << c.bigImage;
    }
}

// Formats through the dialog object directly, without the page, then checks the result in three
// places: the dialog's letters, the bytes of the image, and the disk list read anew.
TEST_F(Win7Host, MakingGivesOneFat32PartitionFrom1MiBWithOneLetter) {
    const int disk = AddImage(L"usb16.img", 16 * kGiB);
    FormatTipDlg dlg(OnlyDisk(), true, false);
    ASSERT_EQ(dlg.FormatDevice(), 0u);
    EXPECT_EQ(dlg.GetErrorCode(), 0u);
    const char letter = dlg.GetMainLetter();
    EXPECT_NE(letter, FormatTipDlg::kNoLetter);
    EXPECT_EQ(dlg.GetPeLetter(), letter) << "the only partition serves both";

    const std::vector<MbrEntry> parts = Partitions();
    ASSERT_EQ(parts.size(), 1u);
    // Both FAT32 partition types are accepted: 0x0C is the LBA form and 0x0B the CHS form.
    EXPECT_TRUE(parts[0].type == 0x0C || parts[0].type == 0x0B) << int(parts[0].type);
    EXPECT_EQ(parts[0].start, 2048u);
    const uint64_t sectors = 16 * kGiB / 512;
    // The disk has 33,554,432 sectors. The partition must end no later than that and leave fewer
    // than 2048 sectors free behind it. The sums are 64-bit so that a bad count cannot wrap around
    // and pass.
    EXPECT_LE(parts[0].start + uint64_t{parts[0].count}, sectors);
    EXPECT_GT(parts[0].start + uint64_t{parts[0].count} + 2048, sectors) << "to the end of the disk";

    // The FAT32 boot sector holds the volume label at 0x47 and the file system name at 0x52. The
    // label field is 11 bytes: "U", two bytes for "盘" in GBK, and eight spaces.
    const std::string boot = Read(1 * kMiB, 512);
    EXPECT_EQ(boot.substr(0x52, 8), "FAT32   ");
    EXPECT_EQ(boot.substr(0x47, 11), "U\xC5\xCC        ") << "the label in the OEM code page";
    ExpectBootRecords();

    // The letter must belong to the partition at 1 MiB and be the only one the disk lists. Case is
    // ignored in the second check.
    EXPECT_EQ(world_.LetterOf(disk, 1 * kMiB), letter);
    const disk::CUsbDiskInfo after = OnlyDisk();
    ASSERT_EQ(after.letters.size(), 1u);
    EXPECT_EQ(std::toupper(static_cast<unsigned char>(after.letters[0])),
              std::toupper(static_cast<unsigned char>(letter)));
}

// Adds the page with its controls to the simulated disk, so the tests click buttons and answer
// message boxes as a user would.
class Win7Page : public Win7Host {
protected:
    SOUI::SComboBoxEx* Combo() {
        return f_.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
    }
    // The wait pumps messages between looks at the list, because this thread must handle them for
    // the page to move on. It gives up after 10 seconds and returns false, which the callers
    // assert on.
    bool WaitForItems(int count) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < end) {
            maintest::PumpMessages();
            if (Combo()->GetCount() == count)
                return true;
            ::Sleep(10);
        }
        return false;
    }
    // Must run after AddImage and before a click: it initialises the page, replaces the download
    // body and selects an image.
    void StartWithSmallImage() {
        f_.container->InitPage(f_.part.get());
        // The download page starts when the flow moves there; nothing to download here.
        f_.container->GetDownloadHandler()->SetDownloadTaskBody(
            [](const std::shared_ptr<task_scheduler::Context>&) { return 0; });
        SelectedSystemImageInfo image;
        image.system_name = "Windows 10";
        image.mirror.mirror_name = "专业版 22H2 64位";
        // 4,294,967,295 bytes is the largest file FAT32 can hold, so this is the upper edge of
        // what still counts as a small image.
        image.mirror.mirror_size = 4 * kGiB - 1;
        f_.container->GetSelectWorkHandler()->ApplyDefaultImage(image);
    }

    // Being a member of the derived class, the page is destroyed before the disk world in the base
    // class.
    UDiskFixture f_;
};

TEST_F(Win7Page, MakeCommandReportsSuccessAndKeepsOneLetterForBothPartitions) {
    AddImage(L"usb16.img", 16 * kGiB);
    StartWithSmallImage();
    ASSERT_TRUE(WaitForItems(1));
    std::vector<std::wstring> results;
    maintest::AnswerBoxes([&] { f_.Click(L"btn_make_boot_udisk"); },
                          [&](const maintest::BoxSeen& box) -> std::wstring {
                              // The format dialog gets an empty answer, which names no button.
                              // Other boxes are confirmed, and those without a cancel button are
                              // kept as result messages.
                              if (box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos)
                                  return L"";
                              if (box.cancel.empty())
                                  results.push_back(box.body);
                              return L"btn_confirm";
                          });
    ASSERT_EQ(results.size(), 1u);
    // The letters the disk had when the list was read: none on a blank image.
    EXPECT_NE(results[0].find(L"U盘[16.00GB]格式化成功！"), std::wstring::npos) << results[0];
    UDiskRenewSelectWorkHandler* page = f_.container->GetSelectWorkHandler();
    EXPECT_NE(page->GetMainLetter(), UDiskRenewSelectWorkHandler::kNoLetter);
    EXPECT_EQ(page->GetPeLetter(), page->GetMainLetter());
    // After a successful make the flow has moved on to the download page.
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kDownload);
    EXPECT_EQ(f_.part->timers[56], 1000u);
    EXPECT_EQ(Partitions().size(), 1u);
}

TEST_F(Win7Page, FailedMakeShowsOnlyTheAdviceToUseWindows10) {
    const int disk = AddImage(L"usb16.img", 16 * kGiB);
    StartWithSmallImage();
    ASSERT_TRUE(WaitForItems(1));
    std::vector<maintest::BoxSeen> shown;
    maintest::AnswerBoxes([&] { f_.Click(L"btn_make_boot_udisk"); },
                          [&](const maintest::BoxSeen& box) -> std::wstring {
                              if (box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos)
                                  return L"";
                              // The question with a cancel button comes before formatting starts,
                              // so pulling the disk here, before the confirming answer is
                              // returned, makes the make fail.
                              if (box.cancel == L"取消")
                                  world_.PullDisk(disk);  // gone before the dialog looks for it
                              else
                                  shown.push_back(box);
                              // The box is added to shown before this check, so a size of 1 means
                              // the first message, which is rendered once.
                              if (box.cancel.empty() && shown.size() == 1)
                                  f_.RenderTop(L"win7_advice");
                              return L"btn_confirm";
                          });
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_GE(shown[0].width, 380) << "the box grows to its longest line";
    EXPECT_EQ(shown[0].height, 245);
    EXPECT_NE(shown[0].body.find(L"在 Windows 7 系统下制作启动U盘可能会失败。"), std::wstring::npos)
        << shown[0].body;
    EXPECT_NE(shown[0].body.find(L"请使用 Windows 10 及以上版本的电脑制作启动U盘。"), std::wstring::npos);
    EXPECT_EQ(shown[0].body.find(L"错误码"), std::wstring::npos) << "no error code on Windows 7";
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    EXPECT_EQ(f_.part->timers[56], 1000u);
    // Pulling the disk leaves its image file in place, so the old marker can still be read to show
    // that nothing was written.
    EXPECT_EQ(Read(0, 4096), std::string(4096, 'A')) << "the pulled disk was not touched";
}

// The selected image is small, as in the make test, so the second partition can only come from the
// restore command.
TEST_F(Win7Page, RestoreWritesTheTwoPartitionLayout) {
    AddImage(L"usb16.img", 16 * kGiB);
    StartWithSmallImage();
    ASSERT_TRUE(WaitForItems(1));
    std::vector<std::wstring> results;
    maintest::AnswerBoxes([&] { f_.Click(L"btn_udisk_clean"); },
                          [&](const maintest::BoxSeen& box) -> std::wstring {
                              if (box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos)
                                  return L"";
                              if (box.cancel.empty())
                                  results.push_back(box.body);
                              return L"btn_confirm";
                          });
    ASSERT_EQ(results.size(), 1u);
    const std::vector<MbrEntry> parts = Partitions();
    ASSERT_EQ(parts.size(), 2u) << results[0];
    // 500 MiB rounded up to whole tracks of 63 sectors.
    EXPECT_GE(uint64_t{parts[0].count} * 512, 500 * kMiB);
    // 500 MiB is 1,024,000 sectors, so counts from 1,024,000 to 1,024,062 pass: less than one
    // track of rounding.
    EXPECT_LT(uint64_t{parts[0].count}, 500 * kMiB / 512 + 63);
    EXPECT_GE(parts[1].start, parts[0].start + parts[0].count);
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    EXPECT_EQ(f_.container->GetSelectWorkHandler()->GetMainLetter(), UDiskRenewSelectWorkHandler::kNoLetter)
        << "restoring changes nothing of the page";
}

}  // namespace
