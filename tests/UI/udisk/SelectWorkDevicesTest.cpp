// The choose-disk page's device list on disks of the image world that are
// plugged in and pulled out while the page runs, the refresh pacing of
// device-node notices and the make button's size rule.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include "Share/WinApi.h"
// after the Windows headers
#include <dbt.h>

#include "UI/udisk/ShellChangeRecords.h"
#include "UI/udisk/UDiskRenewSelectWorkHandler.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/support/TestSupport.h"
#include "uikit/SComboBoxEx.h"

namespace {

using udisktest::UDiskFixture;

constexpr uint64_t kGiB = 1ull << 30;

class SelectWorkDevices : public ::testing::Test {
protected:
    int AddImage(const std::wstring& name, uint64_t size) {
        const std::wstring path = (dir_ / name).wstring();
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path, size));
        diskimage::DiskSpec spec;
        spec.imagePath = path;
        return world_.AddDisk(spec);
    }
    SOUI::SComboBoxEx* Combo() {
        return f_.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
    }
    // Pumps the UI thread until the combo box holds `count` items.
    bool WaitForItems(int count, int ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            maintest::PumpMessages();
            if (Combo()->GetCount() == count)
                return true;
            ::Sleep(10);
        }
        return false;
    }
    // Pumps until the page's refresh task has shown its list.
    void Settle(int ms = 600) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            maintest::PumpMessages();
            ::Sleep(10);
        }
    }
    // Pumps the UI thread until no device refresh runs (a notice that comes
    // while one runs is left to it).
    bool WaitForRefreshEnd(int ms = 60000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end) {
            maintest::PumpMessages();
            if (!f_.container->GetSelectWorkHandler()->IsRefreshing())
                return true;
            ::Sleep(10);
        }
        return false;
    }
    LRESULT Notice(WPARAM code) { return ::SendMessageW(f_.host->m_hWnd, WM_DEVICECHANGE, code, 0); }
    bool MakeEnabled() { return f_.Find(L"btn_make_boot_udisk")->IsDisabled() == FALSE; }

    testsupport::TempDir dir_{L"udiskdev"};
    diskimage::World world_;
    diskimage::Installation install_{world_};
    UDiskFixture f_;
};

TEST_F(SelectWorkDevices, PlugAndPullFollowTheNotices) {
    f_.container->InitPage(f_.part.get());
    Settle(1500);  // the first refresh has shown its empty list
    ASSERT_EQ(Combo()->GetCount(), 0);
    EXPECT_FALSE(f_.Find(L"btn_udisk_clean")->IsDisabled() == FALSE);

    const int disk = AddImage(L"usb16.img", 16 * kGiB);
    EXPECT_EQ(Notice(DBT_DEVICEARRIVAL), 0);
    ASSERT_TRUE(WaitForItems(1));
    EXPECT_FALSE(std::wstring(Combo()->GetLBText(0).c_str()).empty());
    EXPECT_TRUE(f_.Find(L"btn_udisk_clean")->IsDisabled() == FALSE);
    EXPECT_TRUE(f_.Render(L"select_work_one_disk"));

    Settle(300);  // a notice during a running refresh is dropped
    world_.PullDisk(disk);
    Notice(DBT_DEVICEREMOVECOMPLETE);
    ASSERT_TRUE(WaitForItems(0));
    EXPECT_FALSE(f_.Find(L"btn_udisk_clean")->IsDisabled() == FALSE);

    // The shell's media notice refreshes at once too.
    diskimage::DiskSpec again;
    again.imagePath = (dir_ / L"usb16.img").wstring();
    ASSERT_TRUE(world_.PlugDisk(disk, again));
    Settle(300);
    ::SendMessageW(f_.host->m_hWnd, 0x8007, 0, 0);
    ASSERT_TRUE(WaitForItems(1));
}

// Stands in for the shell's records (Wine's shell does not hand them out as
// Windows does): the record of one notice, whose event is a medium put in;
// what the page takes and frees is noted.
class FakeShellRecords : public IShellChangeRecords {
public:
    static inline const HANDLE kChange = reinterpret_cast<HANDLE>(0x4d0);
    static inline const HANDLE kLock = reinterpret_cast<HANDLE>(0x7c0);
    FakeShellRecords() { shell_change::SetRecords(this); }
    ~FakeShellRecords() override { shell_change::SetRecords(nullptr); }
    HANDLE Lock(HANDLE change, DWORD processId, PIDLIST_ABSOLUTE** items, LONG* event) override {
        locked.emplace_back(change, processId);
        if (change != kChange)
            return nullptr;
        *items = nullptr;
        *event = SHCNE_MEDIAINSERTED;
        return kLock;
    }
    BOOL Unlock(HANDLE lock) override {
        unlocked.push_back(lock);
        return TRUE;
    }
    std::vector<std::pair<HANDLE, DWORD>> locked;
    std::vector<HANDLE> unlocked;
};

// Each media notice of the shell (new delivery) brings a record that the
// page takes with the notice's sender and frees, and the page refreshes; a
// record that cannot be taken is not freed, and the page still refreshes;
// the page's own refresh message carries none and takes nothing.
TEST_F(SelectWorkDevices, TheShellsMediaNoticeIsTakenAndFreedAndRefreshes) {
    f_.container->InitPage(f_.part.get());
    Settle(1500);
    ASSERT_TRUE(WaitForRefreshEnd());
    ASSERT_EQ(Combo()->GetCount(), 0);
    FakeShellRecords records;
    const UINT message = UDiskRenewSelectWorkHandler::kUpdateDevicesMsg;
    using Taken = std::vector<std::pair<HANDLE, DWORD>>;

    const DWORD sender = 4242;
    const int disk = AddImage(L"usb16.img", 16 * kGiB);
    ::SendMessageW(f_.host->m_hWnd, message, reinterpret_cast<WPARAM>(FakeShellRecords::kChange), sender);
    ASSERT_TRUE(WaitForItems(1));
    EXPECT_EQ(records.locked, (Taken{{FakeShellRecords::kChange, sender}}));
    EXPECT_EQ(records.unlocked, std::vector<HANDLE>{FakeShellRecords::kLock});

    ASSERT_TRUE(WaitForRefreshEnd());
    world_.PullDisk(disk);
    const HANDLE gone = reinterpret_cast<HANDLE>(0x9a0);
    ::SendMessageW(f_.host->m_hWnd, message, reinterpret_cast<WPARAM>(gone), sender);
    ASSERT_TRUE(WaitForItems(0));
    EXPECT_EQ(records.locked, (Taken{{FakeShellRecords::kChange, sender}, {gone, sender}}));
    EXPECT_EQ(records.unlocked, std::vector<HANDLE>{FakeShellRecords::kLock}) << "freed a record not taken";

    // The page's own refresh message carries no record.
    ::SendMessageW(f_.host->m_hWnd, message, 0, 0);
    EXPECT_EQ(records.locked.size(), 2u);
    EXPECT_EQ(records.unlocked.size(), 1u);
}

TEST_F(SelectWorkDevices, NodeChangeBurstRefreshesOnceAndOnceMoreAfterTheTimer) {
    AddImage(L"a.img", 16 * kGiB);
    f_.container->InitPage(f_.part.get());
    ASSERT_TRUE(WaitForItems(1));
    ::Sleep(1100);  // more than a second after the last refresh
    AddImage(L"b.img", 16 * kGiB);
    // The first notice refreshes at once; the rest of the burst only arm timer 56.
    for (int i = 0; i < 5; ++i)
        Notice(DBT_DEVNODES_CHANGED);
    ASSERT_TRUE(WaitForItems(2));
    EXPECT_EQ(f_.part->timerSets[56], 4);
    EXPECT_EQ(f_.part->timers.count(56), 1u);
    AddImage(L"c.img", 16 * kGiB);
    Settle();
    EXPECT_EQ(Combo()->GetCount(), 2);  // no refresh per notice
    // Timer 56 fires once: the page refreshes through 0x8007 and the timer is gone.
    ::SendMessageW(f_.host->m_hWnd, WM_TIMER, 56, 0);
    ASSERT_TRUE(WaitForItems(3));
    EXPECT_EQ(f_.part->timers.count(56), 0u);
}

TEST_F(SelectWorkDevices, MakeButtonNeedsMoreThan7692MiB) {
    const uint64_t limit = UDiskRenewSelectWorkHandler::kMinDiskBytes;
    AddImage(L"small.img", limit);
    AddImage(L"big.img", limit + 512);  // one sector more
    f_.container->InitPage(f_.part.get());
    ASSERT_TRUE(WaitForItems(2));
    UDiskRenewSelectWorkHandler* page = f_.container->GetSelectWorkHandler();
    // No image chosen: disabled, no tip.
    EXPECT_FALSE(MakeEnabled());
    EXPECT_FALSE(f_.Visible(L"wnd_space_not_enough_tip"));
    SelectedSystemImageInfo image;
    image.system_name = "Windows 10";
    image.mirror.mirror_name = "专业版 22H2 64位";
    page->ApplyDefaultImage(image);
    EXPECT_EQ(std::wstring(f_.Find(L"text_select_system")->GetWindowText().c_str()),
              L"Windows 10 专业版 22H2 64位");
    struct Case {
        int sel;
        bool enabled;
    };
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{0, false}}) {
        Combo()->SetCurSel(c.sel);
        page->UpdateMakeButton();
        EXPECT_EQ(MakeEnabled(), c.enabled) << c.sel;
        EXPECT_EQ(f_.Visible(L"wnd_space_not_enough_tip"), !c.enabled) << c.sel;
    }
    EXPECT_TRUE(f_.Render(L"select_work_too_small"));
    Combo()->SetCurSel(1);
    page->UpdateMakeButton();
    EXPECT_TRUE(f_.Render(L"select_work_ready"));
}

// A device refresh while the confirmation is open selects item 0 again; the
// make command still works on the disk chosen at the click.
TEST_F(SelectWorkDevices, MakeKeepsTheDiskChosenAtTheClick) {
    const int first = AddImage(L"first.img", 16 * kGiB);
    AddImage(L"second.img", 12 * kGiB);
    (void)first;
    auto fill = [&](const wchar_t* name, char c) {
        HANDLE h = ::CreateFileW((dir_ / name).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        std::string marker(4096, c);
        DWORD done = 0;
        ::WriteFile(h, marker.data(), 4096, &done, nullptr);
        ::CloseHandle(h);
    };
    auto head = [&](const wchar_t* name) {
        HANDLE h = ::CreateFileW((dir_ / name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 nullptr, OPEN_EXISTING, 0, nullptr);
        std::string data(4096, '\0');
        DWORD done = 0;
        ::ReadFile(h, data.data(), 4096, &done, nullptr);
        ::CloseHandle(h);
        return data;
    };
    fill(L"first.img", 'A');
    fill(L"second.img", 'B');
    f_.container->InitPage(f_.part.get());
    ASSERT_TRUE(WaitForItems(2));
    Settle(300);
    Combo()->SetCurSel(1);
    const std::wstring chosen = Combo()->GetLBText(1).c_str();
    bool noticeSent = false;
    int notices = 0;
    auto noticeAt = std::chrono::steady_clock::now();
    std::vector<std::wstring> results;
    maintest::AnswerBoxes([&] { f_.Click(L"btn_make_boot_udisk"); },
                          [&](const maintest::BoxSeen& box) -> std::wstring {
                              if (box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos)
                                  return L"";
                              if (box.cancel == L"取消") {
                                  if (Combo()->GetCurSel() == 0 && noticeSent)
                                      return L"btn_confirm";
                                  // A notice that comes while a refresh runs is dropped
                                  // by the page: it is sent again until one refreshes.
                                  const auto now = std::chrono::steady_clock::now();
                                  if (!noticeSent || now - noticeAt > std::chrono::seconds(1)) {
                                      if (notices == 20) {
                                          ADD_FAILURE() << "no refresh selected item 0 after 20 notices";
                                          return L"btn_confirm";
                                      }
                                      noticeSent = true;
                                      noticeAt = now;
                                      ++notices;
                                      Notice(DBT_DEVICEARRIVAL);
                                  }
                                  return L"";
                              }
                              results.push_back(box.body);
                              return L"btn_confirm";
                          });
    EXPECT_TRUE(noticeSent);
    ASSERT_EQ(results.size(), 1u);
    // Without the host bridge the image world makes no FAT WinPE partition: the run ends there.
    EXPECT_NE(results[0].find(L"格式化失败！"), std::wstring::npos) << results[0];
    EXPECT_NE(results[0].find(L"错误码：0x45d"), std::wstring::npos) << results[0];
    // The first disk (item 0 after the refresh) kept every byte; the chosen one was erased.
    EXPECT_EQ(head(L"first.img"), std::string(4096, 'A'));
    EXPECT_NE(head(L"second.img"), std::string(4096, 'B'));
    EXPECT_EQ(f_.container->GetSelectWorkHandler()->GetSelectedDevice().displayText.empty(), false);
    EXPECT_EQ(f_.part->timers.count(56), 1u);
    (void)chosen;
}

}  // namespace
