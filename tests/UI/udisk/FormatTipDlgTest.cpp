// The disk preparation finds its disk again by index, instance id and size:
// a disk pulled after it was chosen, or another one that took its number,
// ends the run with 0x37 and keeps every byte of the images. The notice ends
// whatever way its run ends.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

#include "UI/udisk/FormatResult.h"
#include "UI/udisk/FormatTipDlg.h"
#include "Share/Handles.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "shipped/soui/SHostWnd.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/support/TestSupport.h"

namespace {

constexpr uint64_t kGiB = 1ull << 30;

class FormatTip : public ::testing::Test {
protected:
    std::wstring MakeImage(const std::wstring& name, char fill) {
        const std::wstring path = (dir_ / name).wstring();
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path, 16 * kGiB));
        std::fstream f(std::filesystem::path(path), std::ios::in | std::ios::out | std::ios::binary);
        const std::string marker(4096, fill);
        f.write(marker.data(), static_cast<std::streamsize>(marker.size()));
        return path;
    }
    static std::string Head(const std::wstring& path) {
        std::ifstream f(std::filesystem::path(path), std::ios::binary);
        std::string head(4096, '\0');
        f.read(head.data(), static_cast<std::streamsize>(head.size()));
        return head;
    }
    disk::CUsbDiskInfo OnlyDisk() {
        std::vector<disk::CUsbDiskInfo> disks;
        disk::EnumUsbDisks(disks);
        EXPECT_EQ(disks.size(), 1u);
        return disks.empty() ? disk::CUsbDiskInfo{} : disks[0];
    }

    testsupport::TempDir dir_{L"formattip"};
    diskimage::World world_;
    diskimage::Installation install_{world_};
};

TEST_F(FormatTip, PulledDiskEndsWith0x37AndIsNotTouched) {
    diskimage::DiskSpec spec;
    spec.imagePath = MakeImage(L"a.img", 'A');
    const int disk = world_.AddDisk(spec);
    const disk::CUsbDiskInfo device = OnlyDisk();
    world_.PullDisk(disk);
    FormatTipDlg dlg(device, true, false);
    EXPECT_EQ(dlg.FormatDevice(), 0x37u);
    EXPECT_EQ(dlg.GetErrorCode(), 0x37u);
    EXPECT_EQ(dlg.GetPeLetter(), FormatTipDlg::kNoLetter);
    EXPECT_EQ(dlg.GetMainLetter(), FormatTipDlg::kNoLetter);
    EXPECT_EQ(Head(spec.imagePath), std::string(4096, 'A'));
}

TEST_F(FormatTip, AnotherDiskUnderTheSameNumberIsNotErased) {
    diskimage::DiskSpec first;
    first.imagePath = MakeImage(L"first.img", 'A');
    const int disk = world_.AddDisk(first);
    const disk::CUsbDiskInfo device = OnlyDisk();
    world_.PullDisk(disk);
    diskimage::DiskSpec other;
    other.imagePath = MakeImage(L"other.img", 'B');
    other.device.instanceId = "USBSTOR\\DISK&VEN_OTHER&PROD_STICK\\OTHER1&0";
    ASSERT_TRUE(world_.PlugDisk(disk, other));
    ASSERT_EQ(OnlyDisk().driveIndex, device.driveIndex);
    for (bool making : {true, false}) {
        FormatTipDlg dlg(device, making, false);
        EXPECT_EQ(dlg.FormatDevice(), 0x37u) << making;
    }
    EXPECT_EQ(Head(other.imagePath), std::string(4096, 'B'));
    EXPECT_EQ(Head(first.imagePath), std::string(4096, 'A'));
}

TEST_F(FormatTip, NoticeCyclesItsDotsAndNamesTheDisk) {
    disk::CUsbDiskInfo device;
    device.letters = {'e', 'f'};
    device.size = 8053063680ull;  // 7.50 GiB
    EXPECT_EQ(UsbLettersText(device), L"E:F:");
    EXPECT_EQ(UsbSizeText(device), L"7.50GB");
    device.letters.clear();
    EXPECT_EQ(UsbLettersText(device), L"");
    FormatTipDlg dlg(device, true, true);
    EXPECT_FALSE(dlg.IsWin7HostMaking());  // a big image never takes one partition
    EXPECT_EQ(dlg.TipText(), L"正在格式化U盘[7.50GB]，请勿移动U盘设备");
}

// The one result box of the make command, the restore command and the
// download page's restore, by the notice's end code.
TEST(FormatResultBox, LinesByEndCode) {
    disk::CUsbDiskInfo device;
    device.letters = {'e'};
    device.size = 8053063680ull;  // 7.50 GiB
    const struct {
        INT_PTR end;
        std::vector<std::wstring> lines;
    } cases[] = {{1, {L"U盘[E:7.50GB]格式化成功！"}},
                 {2, {L"U盘[E:7.50GB]格式化失败！", L"错误码：0x45d"}},
                 {8, {L"U盘[E:7.50GB]格式化失败！", L"错误码：0x45d"}},
                 {0, {}},
                 {-1, {}}};  // the notice could not be shown
    for (const auto& c : cases) {
        EXPECT_EQ(FormatResultLines(device, c.end, 0x45d), c.lines) << c.end;
        EXPECT_EQ(FormatFailed(c.end), c.lines.size() == 2) << c.end;  // the box's error mark
    }
    EXPECT_EQ(FormatErrorCodeLine(0x1d), L"错误码：0x1d");
}

// The box wears the mark of what it tells: a success or a failure.
TEST(FormatResultBox, MarkOfTheOutcome) {
    maintest::TheApp();
    for (bool failed : {false, true}) {
        const std::vector<maintest::BoxSeen> boxes =
            maintest::AnswerBoxes([&] { ShowFormatResult({L"U盘[E:7.50GB]格式化成功！"}, failed, nullptr); },
                                  [](const maintest::BoxSeen&) -> std::wstring { return L"btn_confirm"; });
        ASSERT_EQ(boxes.size(), 1u) << failed;
        EXPECT_EQ(boxes[0].mark, failed ? L"skin_ctd_mark_error" : L"skin_ctd_mark_success") << failed;
    }
}

// The format engine throws (fmifs.dll without FormatEx): the button-less
// notice ends with a failure and an error code instead of staying open.
TEST(FormatTipDialog, AnExceptionInTheRunEndsTheNoticeWithAnErrorCode) {
    maintest::TheApp();
    struct ThrowingFormat : FormatTipDlg {
        using FormatTipDlg::FormatTipDlg;
        DWORD FormatDevice() override {
            throw std::runtime_error("Unable to locate FormatEx() in 'fmifs.dll'");
        }
    };
    disk::CUsbDiskInfo device;
    device.letters = {'e'};
    device.size = 16 * kGiB;
    ThrowingFormat dlg(device, true, false);
    INT_PTR end = -1;
    bool forced = false;
    const auto start = std::chrono::steady_clock::now();
    maintest::AnswerBoxes([&] { end = dlg.DoModal(nullptr); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              // A notice still open after a minute never ends by itself.
                              if (std::chrono::steady_clock::now() - start > std::chrono::minutes(1)) {
                                  forced = true;
                                  maintest::TopDialog()->EndDialog(99);
                              }
                              return L"";
                          });
    EXPECT_FALSE(forced) << "the notice stayed open";
    EXPECT_EQ(end, 2);
    EXPECT_EQ(dlg.GetErrorCode(), static_cast<DWORD>(ERROR_IO_DEVICE));
}

// The notice drawn at 100 % and 150 % while its run works: the run is held
// until both pictures are made, however long the machine takes to show it.
TEST(FormatTipDialog, TheNoticeIsDrawnWhileItsRunWorks) {
    maintest::TheApp();
    struct HeldFormat : FormatTipDlg {
        using FormatTipDlg::FormatTipDlg;
        DWORD FormatDevice() override {
            ::WaitForSingleObject(release.get(), INFINITE);
            return 0;
        }
        handles::UniqueHandle release{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    };
    disk::CUsbDiskInfo device;
    device.letters = {'e', 'f'};
    device.size = 16 * kGiB;
    HeldFormat dlg(device, true, false);
    bool rendered = false;
    int tries = 0;
    INT_PTR end = -1;
    maintest::AnswerBoxes([&] { end = dlg.DoModal(nullptr); },
                          [&](const maintest::BoxSeen&) -> std::wstring {
                              if (!rendered)
                                  rendered = udisktest::UDiskFixture::RenderTop(L"format_tip");
                              if (rendered || ++tries == 50)
                                  ::SetEvent(dlg.release.get());
                              return L"";
                          });
    EXPECT_TRUE(rendered);
    EXPECT_EQ(end, 1) << "the run ended the notice";
}

}  // namespace
