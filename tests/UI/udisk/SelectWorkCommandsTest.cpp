// The choose-disk page's commands around the format dialog: the boot-key
// table, confirmations that are declined, a restore whose disk has gone, a
// selection that a refresh has outrun, and what an earlier making left on the
// disk (a mount, a tool still running).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "Share/PathUtils.h"
#include "Share/ToolWait.h"
#include "Share/WinApi.h"
// after the Windows headers
#include <dbt.h>

#include "UI/udisk/SevenZip.h"
#include "testworld/diskimage/DiskImageWorld.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/UI/udisk/UDiskFixture.h"
#include "tests/support/TestSupport.h"
#include "uikit/SComboBoxEx.h"

namespace {

using udisktest::UDiskFixture;

constexpr uint64_t kGiB = 1ull << 30;

// The members are destroyed in reverse order, so the page in f_ goes first and the temp folder
// with the image files last. install_ is built on world_ and has to stay below it.
class SelectWorkCommands : public ::testing::Test {
protected:
    // The image is 16 GiB and its first 4096 bytes are 'A', a mark that a format writing to the
    // start of the disk would destroy. The number returned is what PullDisk and AssignLetter take.
    int AddImage(const std::wstring& name) {
        const std::wstring path = (dir_ / name).wstring();
        EXPECT_TRUE(diskimage::World::CreateSparseImage(path, 16 * kGiB));
        // Opening for both reading and writing keeps the existing file. Opening for writing alone
        // would cut the image to zero length.
        std::fstream f(std::filesystem::path(path), std::ios::in | std::ios::out | std::ios::binary);
        f.write(std::string(4096, 'A').data(), 4096);
        f.close();
        diskimage::DiskSpec spec;
        spec.imagePath = path;
        return world_.AddDisk(spec);
    }
    // A missing file or a short read leaves zero bytes in the result, so it cannot pass for the
    // 'A' mark.
    std::string Head(const std::wstring& name) {
        std::ifstream f(dir_ / name, std::ios::binary);
        std::string head(4096, '\0');
        f.read(head.data(), 4096);
        return head;
    }
    SOUI::SComboBoxEx* Combo() {
        return f_.host->GetRoot()->FindChildByName2<SOUI::SComboBoxEx>(L"cbx_select_udisk");
    }
    // The combo box is filled from messages to this thread, so the wait has to pump rather than
    // just sleep. It wants exactly `count` items and gives up after ten seconds.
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
    // The pause and the second pump let late messages of the first refresh arrive before the
    // timers are cleared, so a timer found later was set by the command under test. A failed
    // ASSERT here leaves only this helper; the test body runs on.
    void Start(int disks) {
        f_.container->InitPage(f_.part.get());
        ASSERT_TRUE(WaitForItems(disks));
        ::Sleep(300);
        maintest::PumpMessages();
        f_.part->timers.clear();
    }
    static bool IsFormatDialog(const maintest::BoxSeen& box) {
        return box.layout.find(L"XML_FORMAT_TIP") != std::wstring::npos;
    }

    testsupport::TempDir dir_{L"udiskcmd"};
    diskimage::World world_;
    diskimage::Installation install_{world_};
    UDiskFixture f_;
};

TEST_F(SelectWorkCommands, BootKeysOpensTheKeyTableOverTheMainWindow) {
    f_.container->InitPage(f_.part.get());
    HWND owner = nullptr;
    bool rendered = false;
    const auto seen = maintest::AnswerBoxes([&] { EXPECT_TRUE(f_.Click(L"btn_boot_keys")); },
                                            [&](const maintest::BoxSeen&) -> std::wstring {
                                                // The owner is read while the table is open, because
                                                // its window is gone once btn_close has been
                                                // answered.
                                                owner = ::GetWindow(maintest::TopDialog()->m_hWnd, GW_OWNER);
                                                rendered = f_.RenderTop(L"boot_keys");
                                                return L"btn_close";
                                            });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].layout.find(L"XML_DLG_RUN_LIST_KEY"), std::wstring::npos) << seen[0].layout;
    EXPECT_EQ(owner, f_.host->m_hWnd);
    EXPECT_TRUE(rendered);
}

// Declining a confirmation, with "取消" or the close button, touches no disk
// and arms no refresh.
TEST_F(SelectWorkCommands, DeclinedConfirmationsLeaveTheDisk) {
    AddImage(L"a.img");
    Start(1);
    struct Case {
        const wchar_t* command;
        const wchar_t* answer;
    };
    // Each command is declined in both ways. Exactly one box per click shows that nothing, the
    // format dialog included, followed the refusal.
    for (const Case& c :
         {Case{L"btn_make_boot_udisk", L"btn_cancel"}, Case{L"btn_make_boot_udisk", L"btn_close"},
          Case{L"btn_udisk_clean", L"btn_cancel"}, Case{L"btn_udisk_clean", L"btn_close"}}) {
        const auto seen = maintest::AnswerBoxes(
            [&] { f_.Click(c.command); }, [&](const maintest::BoxSeen&) { return std::wstring(c.answer); });
        ASSERT_EQ(seen.size(), 1u) << std::wstring(c.command) << " " << c.answer;
        EXPECT_EQ(seen[0].cancel, L"取消");
        EXPECT_FALSE(IsFormatDialog(seen[0]));
        // count() looks without inserting; operator[] would add an entry for timer 56 and spoil
        // the check in the next round.
        EXPECT_EQ(f_.part->timers.count(56), 0u);
    }
    EXPECT_EQ(Head(L"a.img"), std::string(4096, 'A'));
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
}

// One click leads through three boxes: the confirmation, during which the disk is pulled, the
// format dialog, and the result box with the error code.
TEST_F(SelectWorkCommands, RestoreOfAPulledDiskReportsItsCode) {
    const int disk = AddImage(L"a.img");
    Start(1);
    std::vector<maintest::BoxSeen> results;
    maintest::AnswerBoxes(
        [&] { f_.Click(L"btn_udisk_clean"); },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            // An empty answer presses nothing, so the format dialog stays up until its own work
            // ends it.
            if (IsFormatDialog(box))
                return L"";
            // Only the confirmation has a "取消" button here, which tells it apart from the result
            // box handled in the else branch.
            if (box.cancel == L"取消") {
                EXPECT_GE(box.width, 320) << "the box grows to its longest line";
                EXPECT_EQ(box.height, 204);
                EXPECT_NE(box.body.find(L"该操作将删除所选U盘[16.00GB]的全部文件,"), std::wstring::npos)
                    << box.body;
                // The disk goes after the command has chosen it but before the confirmation is
                // answered, so the failure has to come from the format run and not from an empty
                // selection.
                world_.PullDisk(disk);
            } else {
                results.push_back(box);
                f_.RenderTop(L"restore_failed");
            }
            return L"btn_confirm";
        });
    ASSERT_EQ(results.size(), 1u);
    // Position 0 means the text starts with the failure line; the error code may stand anywhere
    // after it.
    EXPECT_EQ(results[0].body.find(L"U盘[16.00GB]格式化失败！"), 0u) << results[0].body;
    EXPECT_NE(results[0].body.find(L"错误码：0x37"), std::wstring::npos) << results[0].body;
    EXPECT_EQ(results[0].mark, L"skin_ctd_mark_error") << "a failure shows the error mark";
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);
    // Unlike a declined command, a failed one arms the refresh timer. If it was never set,
    // operator[] yields 0 and the check fails.
    EXPECT_EQ(f_.part->timers[56], 1000u);
    EXPECT_EQ(Head(L"a.img"), std::string(4096, 'A'));
}

// A making that could not undo its dism mount of the image on the disk (a
// file in the mount held open on a real PC): neither command formats the
// disk under the mount, a box says why; once dism no longer lists the mount,
// the commands go on as usual.
TEST_F(SelectWorkCommands, NoCommandFormatsTheDiskUnderAMountAMakingLeft) {
    AddImage(L"a.img");
    Start(1);
    // Only the path matters: the test creates no such folder and mounts nothing.
    const std::wstring mount = (dir_ / L"cache" / L"pe" / L"{held}").wstring();
    // The temp folder's name is part of the key, so the record does not collide with real mounts
    // or with another run.
    const std::wstring key =
        L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images\\velmora-held-" + dir_.path().filename().wstring();
    HKEY record = nullptr;
    // The 64-bit view is named both here and when deleting; a 32-bit process would otherwise be
    // redirected to a different key.
    ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0,
                                KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &record, nullptr),
              ERROR_SUCCESS);
    ::RegSetValueExW(record, L"Mount Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(mount.c_str()),
                     static_cast<DWORD>((mount.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(record);
    // Removes the record even when an ASSERT leaves the test early. After the explicit delete
    // further down, this second one finds no key and its result is ignored.
    struct Forget {
        std::wstring key;
        ~Forget() { ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0); }
    } forget{key};

    UDiskRenewStartRenewHandler* making = f_.container->GetStartRenewHandler();
    std::atomic<bool> handed{false};
    // This body replaces the real making: it only reports the mount as left behind and ends with
    // 0.
    making->SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite& site) {
            site.KeepMountLeft(mount);
            // Set after KeepMountLeft, so whoever sees the flag knows the mount has been handed
            // over.
            handed = true;
            return 0;
        });
    making->OnStart();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Both conditions are needed: before the body has run the task may not count as running yet,
    // and once `handed` is set the task may still be finishing.
    while ((!handed || making->IsTaskRunning()) && std::chrono::steady_clock::now() < end) {
        maintest::PumpMessages();
        ::Sleep(10);
    }
    ASSERT_TRUE(handed.load());
    bool rendered = false;
    for (const wchar_t* command : {L"btn_udisk_clean", L"btn_make_boot_udisk"}) {
        const auto seen = maintest::AnswerBoxes([&] { f_.Click(command); },
                                                [&](const maintest::BoxSeen&) -> std::wstring {
                                                    // The short circuit renders the first box only, and
                                                    // tries the second just when the first rendering
                                                    // failed.
                                                    rendered = rendered || f_.RenderTop(L"mount_held");
                                                    return L"btn_confirm";
                                                });
        ASSERT_EQ(seen.size(), 1u) << std::wstring(command);
        EXPECT_FALSE(IsFormatDialog(seen[0]));
        EXPECT_NE(seen[0].body.find(L"请重启电脑后重试"), std::wstring::npos) << seen[0].body;
        // No cancel text means a plain notice, not a confirmation that could lead on to a format.
        EXPECT_EQ(seen[0].cancel, L"");
    }
    EXPECT_TRUE(rendered);
    EXPECT_EQ(Head(L"a.img"), std::string(4096, 'A'));
    EXPECT_EQ(f_.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork);

    ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), KEY_WOW64_64KEY, 0);
    // With the record gone the normal confirmation has to come back; it is answered with cancel,
    // so the disk stays as it is.
    const auto seen =
        maintest::AnswerBoxes([&] { f_.Click(L"btn_udisk_clean"); },
                              [](const maintest::BoxSeen&) { return std::wstring(L"btn_cancel"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cancel, L"取消") << "the mount that went still stopped the command";
}

// A making that left 7-Zip running on the disk at its limit (here a held
// stand-in run through the making's own 7-Zip runner): while it runs, neither
// command formats that disk, the "still stopping" box says to try later;
// once the tool has ended, the commands go on as usual.
TEST_F(SelectWorkCommands, NoCommandFormatsTheDiskUnderAToolAMakingLeftRunning) {
    const int disk = AddImage(L"a.img");
    {
        BYTE mbr[512] = {};
        // The partition starts at sector 2048, which is 2048 * 512 = 1 MiB, and takes the rest:
        // 33554432 - 2048 = 33552384 sectors, which fits the 32-bit field.
        const uint32_t start = 2048, length = static_cast<uint32_t>(16 * kGiB / 512 - 2048);
        // The first partition entry begins at byte 446: its type is at +4 (0x0C, FAT32 with LBA),
        // its start sector at +8 and its length at +12.
        mbr[446 + 4] = 0x0C;
        memcpy(mbr + 446 + 8, &start, 4);
        memcpy(mbr + 446 + 12, &length, 4);
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
        BYTE boot[512] = {0xEB, 0x58, 0x90};
        // The type text fills bytes 0x52 to 0x59, and the jump EB 58 lands right behind it, at
        // 0x5A.
        memcpy(boot + 0x52, "FAT32   ", 8);
        boot[510] = 0x55;
        boot[511] = 0xAA;
        std::fstream f(dir_ / L"a.img", std::ios::in | std::ios::out | std::ios::binary);
        f.write(reinterpret_cast<const char*>(mbr), 512);
        // 1 << 20 is the partition's first byte, the same offset that AssignLetter gets below.
        f.seekp(1 << 20);
        f.write(reinterpret_cast<const char*>(boot), 512);
    }
    ASSERT_TRUE(world_.AssignLetter('E', disk, 1 << 20));
    Start(1);
    // The new partition table has overwritten part of the 'A' mark, so the later check compares
    // with this copy instead.
    const std::string head = Head(L"a.img");

    const std::filesystem::path sevenZip = dir_ / L"held7z.exe";
    // The copy gets a name of its own so that ProcessRuns can find exactly this process.
    std::filesystem::copy_file(SystemFilePath(L"bcdboot.exe"), sevenZip);
    const std::filesystem::path release = dir_ / L"release";
    std::ofstream(dir_ / L"pe.7z") << "";
    // Runs on every way out: it writes the release file so that the held tool can end, then resets
    // the variable and the limit, which are process-wide and would reach later tests. As a local
    // it is destroyed before the fixture's temp folder.
    struct Let {
        std::filesystem::path release;
        ~Let() {
            std::ofstream(release) << "";
            ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", nullptr);
            tool_wait::SetImageToolLimitMs(tool_wait::kImageToolLimitMs);
        }
    } let{release};
    ::SetEnvironmentVariableW(L"VELMORA_TOOLS_HOLD", release.wstring().c_str());
    // With 300 ms the held tool overruns its limit almost at once.
    tool_wait::SetImageToolLimitMs(300);

    UDiskRenewStartRenewHandler* making = f_.container->GetStartRenewHandler();
    making->SetInputsProvider([] {
        UDiskMakeInputs inputs;
        // E is the letter given to the image's partition above. The paths passed to ExtractWith
        // all lie in the temp folder, so the work folder is what names the disk.
        inputs.udiskWorkDir = L"E:\\velmora";
        inputs.peRootDir = L"F:\\";
        return inputs;
    });
    // 0 means the extraction has not returned yet; the wait below relies on that.
    std::atomic<uint32_t> code{0};
    making->SetMakeTaskBody(
        [&](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&, IUDiskMakeSite&) {
            code = SevenZip::ExtractWith(sevenZip.wstring(), (dir_ / L"pe.7z").wstring(),
                                         (dir_ / L"out").wstring(), L"", [](int32_t) { return true; });
            return 0;
        });
    making->OnStart();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((code == 0 || making->IsTaskRunning()) && std::chrono::steady_clock::now() < end) {
        maintest::PumpMessages();
        ::Sleep(10);
    }
    ASSERT_EQ(code.load(), SevenZip::kStillRunning);
    // If the tool had already ended, the refusals checked below would prove nothing.
    ASSERT_TRUE(testsupport::ProcessRuns(L"held7z.exe"));
    ASSERT_EQ(Combo()->GetCount(), 1);

    bool rendered = false;
    for (const wchar_t* command : {L"btn_udisk_clean", L"btn_make_boot_udisk"}) {
        const auto seen = maintest::AnswerBoxes([&] { f_.Click(command); },
                                                [&](const maintest::BoxSeen&) -> std::wstring {
                                                    rendered = rendered || f_.RenderTop(L"tool_left");
                                                    return L"btn_confirm";
                                                });
        ASSERT_EQ(seen.size(), 1u) << std::wstring(command);
        EXPECT_FALSE(IsFormatDialog(seen[0]));
        EXPECT_NE(seen[0].body.find(L"仍在停止"), std::wstring::npos) << seen[0].body;
        EXPECT_EQ(seen[0].cancel, L"");
    }
    EXPECT_TRUE(rendered);
    EXPECT_EQ(Head(L"a.img"), head);

    std::ofstream(release) << "";
    // Polls for up to 3000 * 20 ms, one minute. It asks with a small letter and the assertion with
    // a capital, so the tool has to be gone under both spellings.
    for (int i = 0; i < 3000 && tool_wait::LeftOnAnyOf(L"e"); ++i)
        ::Sleep(20);
    ASSERT_FALSE(tool_wait::LeftOnAnyOf(L"E")) << "the ended tool stayed registered";
    const auto seen =
        maintest::AnswerBoxes([&] { f_.Click(L"btn_udisk_clean"); },
                              [](const maintest::BoxSeen&) { return std::wstring(L"btn_cancel"); });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].cancel, L"取消") << "the tool that ended still stopped the command";
}

// A disk went while the list was being read again: the combo box still shows
// it, the device list no longer does. The commands take no device, show
// nothing and have the list refreshed.
TEST_F(SelectWorkCommands, SelectionOutrunByARefreshTakesNoDevice) {
    AddImage(L"a.img");
    const int second = AddImage(L"b.img");
    Start(2);
    // The disk is pulled only once both items are shown. The notice then starts a refresh whose
    // result cannot appear while this thread sleeps without pumping.
    world_.PullDisk(second);
    ::SendMessageW(f_.host->m_hWnd, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, 0);
    ::Sleep(1000);  // the refresh has read the list and waits for this thread to show it
    for (const wchar_t* command : {L"btn_make_boot_udisk", L"btn_udisk_clean"}) {
        // Checked anew each round, since the case holds only while the combo box still shows the
        // old list.
        ASSERT_EQ(Combo()->GetCount(), 2);
        Combo()->SetCurSel(1);
        // Cleared per command, so the second one has to arm the refresh itself.
        f_.part->timers.clear();
        // No box is expected; the close answer is there so that an unexpected one is dismissed and
        // recorded in `seen`.
        const auto seen = maintest::AnswerBoxes(
            [&] { f_.Click(command); }, [](const maintest::BoxSeen&) { return std::wstring(L"btn_close"); });
        EXPECT_TRUE(seen.empty()) << std::wstring(command);
        EXPECT_EQ(f_.part->timers[56], 1000u) << std::wstring(command);
    }
    // Pumping at last lets the held-back list through, and the count drops from 2 to 1.
    ASSERT_TRUE(WaitForItems(1));
    EXPECT_EQ(Head(L"a.img"), std::string(4096, 'A'));
    EXPECT_EQ(Head(L"b.img"), std::string(4096, 'A'));
}

}  // namespace
