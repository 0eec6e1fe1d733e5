// The make and restore commands on a 16 GiB USB disk image whose letters are
// real drives of the prefix, for format_check.sh (CTest
// ui_udisk_format_check_*), which runs the host bridge and reads the images
// from Linux afterwards. The images live in VELMORA_FORMAT_CHECK; the
// script made "held.img" and "other.img" beforehand and checks that this
// run leaves them byte for byte as they were.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Share/WinApi.h"
// after the Windows headers
#include <dbt.h>

#include "bootrec/SectorFile.h"
#include "disk/BootDataFile.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/disk/BootDataFixture.h"
#include "tests/support/FastFlowClock.h"
#include "uikit/SComboBoxEx.h"

namespace {

using udisktest::UDiskFixture;

constexpr uint64_t kMiB = 1ull << 20;
constexpr uint64_t kGiB = 1ull << 30;

std::wstring Folder() {
    wchar_t text[MAX_PATH] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"VELMORA_FORMAT_CHECK", text, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::wstring(text) : std::wstring();
}

bool WriteText(const std::wstring& path, const std::string& text) {
    std::ofstream f(std::filesystem::path(path), std::ios::binary);
    f << text;
    return static_cast<bool>(f.flush());
}

std::wstring Root(char letter) {
    return std::wstring(1, static_cast<wchar_t>(letter)) + L":\\";
}

class FormatFromLinux : public ::testing::Test {
protected:
    // The format dialog's pauses between its steps are the time the system
    // takes to bring up a new volume; here the host bridge makes and mounts
    // real file systems meanwhile, more slowly on a busy machine: real times.
    testsupport::ScopedFlowDivisor realTimes_;

    void SetUp() override {
        ASSERT_FALSE(Folder().empty()) << "run through format_check.sh (CTest ui_udisk_format_check_*)";
    }

    diskimage::DiskSpec Spec(const std::wstring& name) {
        diskimage::DiskSpec spec;
        spec.imagePath = Folder() + L"\\" + name;
        spec.realDrives = true;
        return spec;
    }
    // A blank 16 GiB image with old bytes at its start, plugged in while the
    // page runs: the main window hears of it as Windows would tell it.
    void PlugNewImage(const std::wstring& name) {
        const diskimage::DiskSpec spec = Spec(name);
        ASSERT_TRUE(diskimage::World::CreateSparseImage(spec.imagePath, 16 * kGiB));
        {
            std::fstream f(std::filesystem::path(spec.imagePath),
                           std::ios::in | std::ios::out | std::ios::binary);
            f.write(std::string(4096, 'A').data(), 4096);
        }
        disk_ = world_.AddDisk(spec);
        ASSERT_GE(disk_, 0);
        world_.PullDisk(disk_);
        Start();
        Plug(spec);
    }
    // Plugs the disk into its slot once the page has read the list without
    // it, and waits until the list shows it.
    void Plug(const diskimage::DiskSpec& spec) {
        ASSERT_TRUE(WaitForItems(0));
        Settle();
        ASSERT_TRUE(world_.PlugDisk(disk_, spec));
        ::SendMessageW(f_.host->m_hWnd, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, 0);
        ASSERT_TRUE(WaitForItems(1));
        Settle();
    }
    void Pull() {
        world_.PullDisk(disk_);
        ::SendMessageW(f_.host->m_hWnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    }
    // Lets a refresh under way end, and a second pass since the last one.
    static void Settle() {
        for (int i = 0; i < 12; ++i) {
            maintest::PumpMessages();
            ::Sleep(100);
        }
    }
    void Start(uint64_t imageBytes = 3 * kGiB) {
        f_.container->InitPage(f_.part.get());
        // The download page starts when the flow moves there; nothing to download here.
        f_.container->GetDownloadHandler()->SetDownloadTaskBody(
            [](const std::shared_ptr<task_scheduler::Context>&) { return 0; });
        SelectedSystemImageInfo image;
        image.system_name = "Windows 10";
        image.mirror.mirror_name = "专业版 22H2 64位";
        image.mirror.mirror_size = imageBytes;
        f_.container->GetSelectWorkHandler()->ApplyDefaultImage(image);
    }
    SOUI::SComboBoxEx* Combo() {
        return f_.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
    }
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
    // Runs a command through its confirmation, the format dialog and the
    // result box; `confirming` runs while the confirmation shows. Answers
    // the result box's text.
    std::wstring Run(const wchar_t* command, const std::function<void()>& confirming = {}) {
        std::wstring result;
        maintest::AnswerBoxes([&] { f_.Click(command); },
                              [&](const maintest::BoxSeen& box) -> std::wstring {
                                  if (box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos)
                                      return L"";
                                  if (box.cancel == L"取消") {
                                      if (confirming)
                                          confirming();
                                  } else {
                                      result = box.body;
                                  }
                                  return L"btn_confirm";
                              });
        return result;
    }
    std::string Read(uint64_t offset, size_t length) {
        std::ifstream f(std::filesystem::path(world_.Spec(disk_).imagePath), std::ios::binary);
        f.seekg(static_cast<std::streamoff>(offset));
        std::string bytes(length, '\0');
        f.read(bytes.data(), static_cast<std::streamsize>(length));
        return bytes;
    }
    // The program's MBR (its boot code, recognised) and the second stage of
    // the boot data file before the first partition.
    void ExpectBootRecords() {
        const std::vector<BYTE>& data = bootData_.bytes();
        const std::string mbr = Read(0, 512);
        EXPECT_EQ(mbr.substr(510), "\x55\xAA");
        const std::string second =
            Read(disk::kBootDataMbrSize, disk::kBootDataOldSize - disk::kBootDataMbrSize);
        EXPECT_EQ(0, std::memcmp(second.data(), data.data() + disk::kBootDataMbrSize, second.size()))
            << "the second stage is the boot data file's";
        HANDLE h = ::CreateFileW(world_.Spec(disk_).imagePath.c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        SetSectorSize(512);
        SectorFile file{h, 0};
        EXPECT_TRUE(file.MatchesMbrGrub4dos());
        ::CloseHandle(h);
    }
    // The two new letters: real drives, the WinPE one first, in the device list too.
    void ExpectTwoNewLetters() {
        UDiskRenewSelectWorkHandler* page = f_.container->GetSelectWorkHandler();
        const char pe = page->GetPeLetter(), main = page->GetMainLetter();
        ASSERT_NE(pe, UDiskRenewSelectWorkHandler::kNoLetter);
        ASSERT_NE(main, UDiskRenewSelectWorkHandler::kNoLetter);
        EXPECT_LT(pe, main) << "the WinPE letter comes first";
        EXPECT_TRUE(world_.IsRealDrive(pe)) << world_.RealDriveError();
        EXPECT_TRUE(world_.IsRealDrive(main)) << world_.RealDriveError();
        std::vector<disk::CUsbDiskInfo> disks;
        disk::EnumUsbDisks(disks);
        ASSERT_EQ(disks.size(), 1u);
        ASSERT_EQ(disks[0].letters.size(), 2u);
        EXPECT_EQ(std::toupper(static_cast<unsigned char>(disks[0].letters[0])), pe);
        EXPECT_EQ(std::toupper(static_cast<unsigned char>(disks[0].letters[1])), main);
    }
    // Files through both letters, which format_check.sh reads from Linux.
    void WriteThroughTheLetters(const std::string& tag) {
        UDiskRenewSelectWorkHandler* page = f_.container->GetSelectWorkHandler();
        const std::wstring pe = Root(page->GetPeLetter()), main = Root(page->GetMainLetter());
        ASSERT_TRUE(::CreateDirectoryW((pe + L"pe").c_str(), nullptr));
        EXPECT_TRUE(WriteText(pe + L"pe\\启动.txt", "winpe " + tag));
        // The making's work folder is there right after the format, before
        // any other process could put something at its name.
        const DWORD work = ::GetFileAttributesW((main + L"$$QMVelmoraReNew$$").c_str());
        ASSERT_TRUE(work != INVALID_FILE_ATTRIBUTES && (work & FILE_ATTRIBUTE_DIRECTORY));
        EXPECT_TRUE(WriteText(main + L"$$QMVelmoraReNew$$\\系统镜像.txt", "main " + tag));
    }

    disktest::BootDataFile bootData_{disk::kBootDataOldSize};
    diskimage::World world_;
    diskimage::Installation install_{world_};
    UDiskFixture f_;
    int disk_ = -1;
};

// An image under 4 GiB: "QamorPE" FAT16 and a FAT32 "Qamor重装".
TEST_F(FormatFromLinux, MakeWithASmallImage) {
    PlugNewImage(L"small.img");
    const std::wstring result = Run(L"btn_make_boot_udisk");
    EXPECT_NE(result.find(L"格式化成功！"), std::wstring::npos) << result << world_.RealDriveError();
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kDownload);
    ExpectTwoNewLetters();
    ExpectBootRecords();
    WriteThroughTheLetters("small");
}

// An image of exactly 4 GiB: the main partition is NTFS.
TEST_F(FormatFromLinux, MakeWithABigImage) {
    const diskimage::DiskSpec spec = Spec(L"big.img");
    ASSERT_TRUE(diskimage::World::CreateSparseImage(spec.imagePath, 16 * kGiB));
    disk_ = world_.AddDisk(spec);
    world_.PullDisk(disk_);
    Start(4 * kGiB);
    Plug(spec);
    const std::wstring result = Run(L"btn_make_boot_udisk");
    EXPECT_NE(result.find(L"格式化成功！"), std::wstring::npos) << result << world_.RealDriveError();
    ExpectTwoNewLetters();
    ExpectBootRecords();
    WriteThroughTheLetters("big");
}

// Restoring writes the two-partition layout with a FAT32 main partition.
TEST_F(FormatFromLinux, RestoreWritesTheTwoPartitionFat32Layout) {
    PlugNewImage(L"restore.img");
    const std::wstring result = Run(L"btn_udisk_clean");
    EXPECT_NE(result.find(L"格式化成功！"), std::wstring::npos) << result << world_.RealDriveError();
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    std::vector<disk::CUsbDiskInfo> disks;
    disk::EnumUsbDisks(disks);
    ASSERT_EQ(disks.size(), 1u);
    EXPECT_EQ(disks[0].letters.size(), 2u);
    ExpectBootRecords();
}

// A disk pulled while the confirmation shows, and another disk that took
// its number meanwhile: the run ends with 0x37 and neither image changes
// (format_check.sh compares them with what it made). Both had a letter that
// was a real drive holding a file not yet written.
TEST_F(FormatFromLinux, AGoneOrSwappedDiskIsNotErased) {
    const diskimage::DiskSpec held = Spec(L"held.img");
    disk_ = world_.AddDisk(held);
    ASSERT_GE(disk_, 0);
    ASSERT_TRUE(world_.AssignLetter('F', disk_, kMiB)) << world_.RealDriveError();
    EXPECT_TRUE(WriteText(L"F:\\unwritten.txt", "lost with the disk"));
    Start();
    ASSERT_TRUE(WaitForItems(1));
    Settle();
    std::wstring result = Run(L"btn_make_boot_udisk", [&] { world_.PullDisk(disk_); });
    EXPECT_NE(result.find(L"错误码：0x37"), std::wstring::npos) << result;
    EXPECT_FALSE(world_.IsRealDrive('F'));

    diskimage::DiskSpec other = Spec(L"other.img");
    other.device.instanceId = "USBSTOR\\DISK&VEN_OTHER&PROD_STICK\\OTHER1&0";
    for (const wchar_t* command : {L"btn_make_boot_udisk", L"btn_udisk_clean"}) {
        Pull();
        Plug(held);
        result = Run(command, [&] {
            world_.PullDisk(disk_);
            ASSERT_TRUE(world_.PlugDisk(disk_, other));
        });
        EXPECT_NE(result.find(L"错误码：0x37"), std::wstring::npos) << std::wstring(command) << result;
    }
}

}  // namespace
