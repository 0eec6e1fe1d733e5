// The one-time WinPE boot entry run against the bcdedit stand-in's store: on
// a BIOS PC in the system store, on a UEFI PC in the store of the EFI system
// partition the firmware names; a line that fails stops the run and takes
// out again what the run made.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "BLL/CBLLRegedit.h"
#include "BLL/FirmwareUtil.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/OnlineBootEntry.h"
#include "frame/CrashStop.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/online/BootEntryRuns.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/support/FolderAccess.h"
#include "tests/support/ToolRuns.h"

namespace {

// A BIOS PC, or a UEFI PC with one EFI system partition that holds a store.
class Firmware : public IFirmwarePlatform {
public:
    explicit Firmware(bool uefi) : uefi_(uefi) { FirmwareUtil::SetPlatform(this); }
    ~Firmware() override { FirmwareUtil::SetPlatform(nullptr); }
    static constexpr wchar_t kVolume[] = L"\\\\?\\Volume{5a1c0e44-0000-0000-0000-100000000000}\\";

    std::optional<DWORD> GetFirmwareType() override { return uefi_ ? FirmwareTypeUefi : FirmwareTypeBios; }
    bool EnableSystemEnvironmentPrivilege() override { return true; }
    DWORD GetFirmwareVariable(const wchar_t*, const wchar_t*, void*, DWORD) override {
        ::SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    std::vector<std::wstring> EnumVolumes() override { return {kVolume}; }
    std::optional<GptPartition> GetGptPartition(const std::wstring&) override {
        return GptPartition{{1, 2, 3}, FirmwareUtil::kEspPartitionType};
    }
    bool IsFile(const std::wstring&) override { return uefi_; }
    // The system partition and Windows on the one disk.
    std::optional<DWORD> DiskOfVolume(const std::wstring&) override { return 0; }
    std::wstring WindowsVolume() override { return L"\\\\?\\Volume{windows}\\"; }

private:
    bool uefi_;
};

// The store text as blocks: id -> element lines.
std::map<std::string, std::vector<std::string>> Blocks(const std::string& text) {
    std::map<std::string, std::vector<std::string>> blocks;
    std::string current;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.size() > 2 && line.front() == '[')
            current = line.substr(1, line.size() - 2);
        else if (!line.empty() && line.front() != '#')
            blocks[current].push_back(line);
    }
    return blocks;
}

ResourceMap Resources() {
    ResourceMap resources;
    resources["boot"].file_name = "boot.sdi";
    resources[online_boot_entry::PePackageName()].file_name = "QMWinPE.wim";
    return resources;
}

// Checks the two new entries and the boot sequence; answers the loader's id.
void ExpectWinPeEntries(const std::string& before, const std::string& storeText, char letter) {
    auto blocks = Blocks(storeText);
    std::string loader, ramdisk;
    for (const auto& [id, lines] : blocks) {
        for (const std::string& line : lines) {
            if (line == "description=Qamor Windows PE")
                loader = id;
            if (line == "description=Qamor PE Online Install Mode")
                ramdisk = id;
        }
    }
    ASSERT_FALSE(loader.empty()) << storeText;
    ASSERT_FALSE(ramdisk.empty()) << storeText;
    const std::string pe =
        std::string("ramdisk=[") + letter + ":]\\$$QMVelmoraReNewPE$$\\QMWinPE.wim," + ramdisk;
    EXPECT_EQ(blocks[loader],
              (std::vector<std::string>{"type=osloader", "description=Qamor Windows PE", "device=" + pe,
                                        "osdevice=" + pe, "systemroot=\\windows", "detecthal=Yes",
                                        "winpe=Yes", "ems=No"}));
    EXPECT_EQ(blocks[ramdisk],
              (std::vector<std::string>{"type=device", "description=Qamor PE Online Install Mode",
                                        std::string("ramdisksdidevice=partition=") + letter + ":",
                                        "ramdisksdipath=\\$$QMVelmoraReNewPE$$\\boot.sdi"}));
    const auto& manager = blocks["{bootmgr}"];
    EXPECT_NE(std::find(manager.begin(), manager.end(), "bootsequence=" + loader), manager.end())
        << storeText;
    // Exactly the two entries were added to the seeded store.
    EXPECT_EQ(blocks.size(), Blocks(before).size() + 2u) << storeText;
}

char WindowsLetter() {
    wchar_t windows[MAX_PATH] = {};
    ::GetWindowsDirectoryW(windows, MAX_PATH);
    return static_cast<char>(windows[0]);
}

TEST(BootEntryRunTest, BiosPcGetsBothEntriesInTheSystemStore) {
    blltest::BcdStore store;
    Firmware bios(false);
    const auto lines = online_boot_entry::BuildCommandsFor(Resources());
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[0].rfind("bcdedit /delete {", 0), 0u);
    const std::string before = store.Text();
    EXPECT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    ExpectWinPeEntries(before, store.Text(), WindowsLetter());
}

// A "bcdedit.exe" in the current folder (here a recording tool that changes
// no store) or first on the path never runs: the system folder's does, and
// the entries reach the store.
TEST(BootEntryRunTest, OnlyTheSystemFoldersBcdeditRuns) {
    blltest::BcdStore store;
    blltest::ToolRecord record;
    Firmware bios(false);
    testsupport::TempDir planted(L"bcdedit");
    ASSERT_TRUE(
        ::CopyFileW(SystemFilePath(L"shutdown.exe").c_str(), (planted / L"bcdedit.exe").c_str(), FALSE));
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    std::vector<wchar_t> path(32768);
    path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), static_cast<DWORD>(path.size())));
    const std::wstring previousPath(path.begin(), path.end());
    ::SetCurrentDirectoryW(planted.path().c_str());
    ::SetEnvironmentVariableW(L"PATH", (planted.path().wstring() + L";" + previousPath).c_str());
    const std::string before = store.Text();
    const online_boot_entry::RunResult result =
        online_boot_entry::RunCommands(online_boot_entry::BuildCommandsFor(Resources()));
    ::SetEnvironmentVariableW(L"PATH", previousPath.c_str());
    ::SetCurrentDirectoryW(current);
    EXPECT_EQ(result, online_boot_entry::RunResult::kDone);
    ExpectWinPeEntries(before, store.Text(), WindowsLetter());
    // Lines that name another program are not run at all.
    std::string failed;
    EXPECT_EQ(online_boot_entry::RunCommands({"shutdown /r /t 0"}, &failed),
              online_boot_entry::RunResult::kNotStarted);
    EXPECT_EQ(failed, "shutdown /r /t 0");
    for (const testsupport::ToolRun& run : record.Runs())
        EXPECT_NE(run.at(0), L"shutdown") << "a line for another tool ran";
}

TEST(BootEntryRunTest, UefiPcUsesTheStoreOfItsSystemPartition) {
    blltest::BcdStore store;
    const std::string bcd = "\\\\?\\Volume{5a1c0e44-0000-0000-0000-100000000000}\\EFI\\Microsoft\\Boot\\BCD";
    store.SeedAt(bcd);
    Firmware uefi(true);
    const auto lines = online_boot_entry::BuildCommandsFor(Resources());
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("bcdedit /store " + bcd + " /", 0), 0u) << line;
    const std::string before = store.Text();
    EXPECT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    EXPECT_EQ(store.Text(), before);  // the system store is left alone
    std::wstring name;
    for (char c : bcd.substr(4))
        name += (std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.')
                    ? static_cast<wchar_t>(c)
                    : L'_';
    wchar_t dir[MAX_PATH] = {};
    ASSERT_NE(::GetEnvironmentVariableW(L"VELMORA_BCD_STORE", dir, MAX_PATH), 0u);
    ExpectWinPeEntries(blltest::BcdStore::Seed(),
                       blltest::ReadBytes(std::filesystem::path(dir).parent_path() / (name + L".store")),
                       WindowsLetter());
}

TEST(BootEntryRunTest, OnlyTheFirstLineMayFail) {
    blltest::BcdStore store;
    std::string failed;
    // Run twice: line 1 removes the ramdisk entry again, so the first line
    // that fails is the second create of the loader.
    auto lines =
        online_boot_entry::BuildCommands("", "{11111111-0000-0000-0000-000000000001}",
                                         "{11111111-0000-0000-0000-000000000002}", 'C', "b.sdi", "p.wim");
    EXPECT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    EXPECT_EQ(online_boot_entry::RunCommands(lines, &failed), online_boot_entry::RunResult::kFailed);
    EXPECT_EQ(failed, lines[4]);
    lines[0] = "bcdedit-missing-tool /delete {x} /f";
    EXPECT_EQ(online_boot_entry::RunCommands(lines, &failed), online_boot_entry::RunResult::kNotStarted);
    EXPECT_EQ(failed, lines[0]);
}

// The bcdedit stand-in fails its n-th store change from now on, once.
class StoreFault {
public:
    explicit StoreFault(int n) : dir_(L"fault"), env_(L"VELMORA_BCD_FAULT", (dir_ / L"count.txt").wstring()) {
        blltest::WriteBytes(dir_ / L"count.txt", std::to_string(n));
    }

private:
    testsupport::TempDir dir_;
    blltest::ScopedEnv env_;
};

// A failing change at line n (1-based; line 1 counts as a change too).
struct FailAt {
    int change;
    online_boot_entry::RunResult result;
};

class BootEntryFailureTest : public ::testing::TestWithParam<FailAt> {};

TEST_P(BootEntryFailureTest, AFailedLineLeavesTheStoreAsTheRunFoundIt) {
    blltest::BcdStore store;
    blltest::ToolRecord record;
    onlinetest::ScopedFileLog log;
    Firmware bios(false);
    const std::wstring ramdisk = L"{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a42}";
    const std::wstring loader = L"{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a41}";
    const auto lines = online_boot_entry::BuildCommands("", WideToAnsi(ramdisk), WideToAnsi(loader), 'C',
                                                        "boot.sdi", "QMWinPE.wim");
    const std::string before = store.Text();
    std::string failed;
    {
        StoreFault fault(GetParam().change);
        EXPECT_EQ(online_boot_entry::RunCommands(lines, &failed), GetParam().result);
    }
    const size_t at = static_cast<size_t>(GetParam().change - 1);
    EXPECT_EQ(failed, lines[at]);
    EXPECT_EQ(Blocks(store.Text()), Blocks(before)) << "entries of the failed run stay in the store";
    // Lines up to the failed one ran, then the deletions of the entries the
    // run made (the ramdisk entry on line 2, the loader on line 5), last first.
    const auto runs = onlinetest::BiosBootEntryRuns(ramdisk, loader);
    std::vector<testsupport::ToolRun> expected(runs.begin(), runs.begin() + at + 1);
    if (at > 4)
        expected.push_back(onlinetest::DeleteEntryRun(loader));
    if (at > 1)
        expected.push_back(onlinetest::DeleteEntryRun(ramdisk));
    EXPECT_EQ(record.Runs(), expected);
    EXPECT_NE(log.Text().find("删除本次创建的启动项"), std::string::npos) << log.Text();

    // The next run starts from the store as it was and makes one set of entries.
    EXPECT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommandsFor(Resources())),
              online_boot_entry::RunResult::kDone);
    ExpectWinPeEntries(before, store.Text(), WindowsLetter());
}

INSTANTIATE_TEST_SUITE_P(Lines, BootEntryFailureTest,
                         ::testing::Values(FailAt{3, online_boot_entry::RunResult::kFailed},
                                           FailAt{5, online_boot_entry::RunResult::kFailed},
                                           FailAt{7, online_boot_entry::RunResult::kFailed},
                                           FailAt{12, online_boot_entry::RunResult::kFailed}),
                         [](const ::testing::TestParamInfo<FailAt>& info) {
                             return "Change" + std::to_string(info.param.change);
                         });

// A cancel that comes between the queue's lines (n lines ran) stops the run
// before the next one, the one-time boot sequence included, and takes out
// what the run made: the store is as the run found it.
class BootEntryCancelTest : public ::testing::TestWithParam<size_t> {};

TEST_P(BootEntryCancelTest, ACancelBetweenLinesLeavesTheStoreAsFound) {
    blltest::BcdStore store;
    blltest::ToolRecord record;
    Firmware bios(false);
    const std::wstring ramdisk = L"{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a52}";
    const std::wstring loader = L"{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a51}";
    const auto lines = online_boot_entry::BuildCommands("", WideToAnsi(ramdisk), WideToAnsi(loader), 'C',
                                                        "boot.sdi", "QMWinPE.wim");
    const std::string before = store.Text();
    const size_t ran = GetParam();
    size_t asked = 0;
    std::string stoppedAt;
    EXPECT_EQ(online_boot_entry::RunCommands(lines, &stoppedAt, [&] { return asked++ >= ran; }),
              online_boot_entry::RunResult::kCancelled);
    EXPECT_EQ(stoppedAt, lines[ran]);
    EXPECT_EQ(Blocks(store.Text()), Blocks(before)) << store.Text();
    EXPECT_EQ(store.Text().find("bootsequence="), std::string::npos) << store.Text();
    const auto runs = onlinetest::BiosBootEntryRuns(ramdisk, loader);
    std::vector<testsupport::ToolRun> expected(runs.begin(), runs.begin() + ran);
    if (ran > 4)
        expected.push_back(onlinetest::DeleteEntryRun(loader));
    if (ran > 1)
        expected.push_back(onlinetest::DeleteEntryRun(ramdisk));
    EXPECT_EQ(record.Runs(), expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, BootEntryCancelTest, ::testing::Values(0u, 3u, 11u),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return "After" + std::to_string(info.param);
                         });

// A line that does not end within its limit is ended, stops the run and
// the entries made before it go again. Where the one-time boot sequence
// hangs, its removal (which comes first) hangs too: the take-out stops there
// and what stays is whole, the loader with its ramdisk options, in no
// sequence.
TEST(BootEntryRunTest, ALineThatDoesNotEndIsStoppedAtItsLimit) {
    const std::string ramdisk = "{11111111-0000-0000-0000-000000000011}";
    const std::string loader = "{11111111-0000-0000-0000-000000000012}";
    const struct {
        const wchar_t* held;
        size_t line;
        bool leftWhole;
    } cases[] = {{L"/set", 2, false}, {L"/bootsequence", 11, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.held));
        blltest::BcdStore store;
        testsupport::TempDir dir(L"hold");
        // The command waits for a file nobody makes.
        blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", (dir / L"never").wstring());
        blltest::ScopedEnv holdOn(L"VELMORA_BCDEDIT_HOLD_ON", c.held);
        const auto lines = online_boot_entry::BuildCommands("", ramdisk, loader, 'C', "b.sdi", "p.wim");
        const std::string before = store.Text();
        std::string failed;
        // A limit that the store's own lines keep on a loaded machine.
        EXPECT_EQ(online_boot_entry::RunCommands(lines, &failed, {}, 20000),
                  online_boot_entry::RunResult::kFailed);
        EXPECT_EQ(failed, lines[c.line]);
        if (!c.leftWhole) {
            EXPECT_EQ(Blocks(store.Text()), Blocks(before)) << store.Text();
            continue;
        }
        const auto blocks = Blocks(store.Text());
        EXPECT_TRUE(blocks.count(loader) && blocks.count(ramdisk)) << store.Text();
        EXPECT_EQ(store.Text().find("bootsequence="), std::string::npos) << store.Text();
    }
}

// The entries of a queue that went through are taken out again, and only they.
TEST(BootEntryRunTest, TheEntriesOfARunQueueCanBeTakenOutAgain) {
    blltest::BcdStore store;
    const auto lines =
        online_boot_entry::BuildCommands("", "{11111111-0000-0000-0000-000000000021}",
                                         "{11111111-0000-0000-0000-000000000022}", 'C', "b.sdi", "p.wim");
    const std::string before = store.Text();
    ASSERT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
    ASSERT_NE(Blocks(store.Text()), Blocks(before));
    online_boot_entry::DeleteCreatedEntries(lines);
    EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(before)) << store.Text();
}

TEST(BootEntryRunTest, TheDeleteLineNamesTheCreatedEntryInItsStore) {
    const auto lines =
        online_boot_entry::BuildCommands("/store D:\\BCD ", "{r}", "{l}", 'C', "b.sdi", "p.wim");
    EXPECT_EQ(online_boot_entry::DeleteLineFor(lines[1]), "bcdedit /store D:\\BCD /delete {r} /f");
    EXPECT_EQ(online_boot_entry::DeleteLineFor(lines[4]), "bcdedit /store D:\\BCD /delete {l} /f");
    for (size_t i : {0u, 2u, 3u, 5u, 11u})
        EXPECT_EQ(online_boot_entry::DeleteLineFor(lines[i]), "") << lines[i];
    // Every line names its store, quoted when the path holds a blank.
    for (const std::string& line : lines)
        EXPECT_EQ(online_boot_entry::StorePrefixOf(line), "/store D:\\BCD ") << line;
    for (const std::string& line :
         online_boot_entry::BuildCommands("/store \"E:\\a b\\BCD\" ", "{r}", "{l}", 'C', "b.sdi", "p.wim"))
        EXPECT_EQ(online_boot_entry::StorePrefixOf(line), "/store \"E:\\a b\\BCD\" ") << line;
    for (const std::string& line : online_boot_entry::BuildCommands("", "{r}", "{l}", 'C', "b.sdi", "p.wim"))
        EXPECT_EQ(online_boot_entry::StorePrefixOf(line), "") << line;
}

// A create that does not end within its limit may have written its object
// before it was ended (the stand-in writes, then hangs): the object goes
// with the rest of the run's, and the store is as the run found it.
TEST(BootEntryRunTest, ACreateEndedAtItsLimitLeavesNoObject) {
    blltest::BcdStore store;
    testsupport::TempDir dir(L"hold");
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", (dir / L"never").wstring());
    blltest::ScopedEnv holdAfter(L"VELMORA_BCDEDIT_HOLD_AFTER", L"/create");
    const auto lines =
        online_boot_entry::BuildCommands("", "{11111111-0000-0000-0000-000000000031}",
                                         "{11111111-0000-0000-0000-000000000032}", 'C', "b.sdi", "p.wim");
    const std::string before = store.Text();
    std::string failed;
    EXPECT_EQ(online_boot_entry::RunCommands(lines, &failed, {}, 20000),
              online_boot_entry::RunResult::kFailed);
    EXPECT_EQ(failed, lines[1]);
    EXPECT_EQ(Blocks(store.Text()), Blocks(before)) << store.Text();
}

// The entries this program made, found in "bcdedit /enum all /v" by what
// they boot and by the descriptions its lines give them, whatever language
// bcdedit writes its headings and names in; the loader, which names its
// ramdisk options, first.
TEST(BootEntryRunTest, TheProgramsEntriesAreFoundByWhatTheyBoot) {
    const std::string r = "{0a1b2c3d-0000-4000-8000-000000000001}";
    const std::string l = "{0a1b2c3d-0000-4000-8000-000000000002}";
    const std::string orphan = "{0a1b2c3d-0000-4000-8000-000000000003}";
    const std::string other = "{0a1b2c3d-0000-4000-8000-000000000004}";
    const std::string alike = "{0a1b2c3d-0000-4000-8000-000000000005}";
    const std::string lower = "{0a1b2c3d-0000-4000-8000-00000000000a}";
    const std::string pe = "ramdisk=[C:]\\$$QMVelmoraReNewPE$$\\QMWinPE.wim," + r;
    auto block = [](const std::wstring& heading, const std::wstring& idName, const std::string& id,
                    const std::string& elements) {
        const std::string title = WideToAnsi(heading);
        return "\r\n" + title + "\r\n" + std::string(title.size(), '-') + "\r\n" + WideToAnsi(idName) +
               std::string(24 - WideToAnsi(idName).size(), ' ') + id + "\r\n" + elements;
    };
    auto row = [](const std::string& name, const std::string& value) {
        return name + std::string(24 - name.size(), ' ') + value + "\r\n";
    };
    const struct {
        const char* language;
        std::wstring manager, loader, device, identifier;
    } languages[] = {
        {"English", L"Windows Boot Manager", L"Windows Boot Loader", L"Device options", L"identifier"},
        {"Chinese", L"Windows 启动管理器", L"Windows 启动加载器", L"设备选项", L"标识符"},
        {"German", L"Windows-Start-Manager", L"Windows-Startladeprogramm", L"Geräteoptionen", L"Bezeichner"},
    };
    for (const auto& t : languages) {
        SCOPED_TRACE(t.language);
        const std::string text =
            block(t.manager, t.identifier, "{9dea862c-5cdd-4e70-acc1-f32b344d4795}",
                  row("description", "Windows Boot Manager") + row("displayorder", other) +
                      std::string(24, ' ') + alike + "\r\n" + row("bootsequence", l)) +
            block(t.device, t.identifier, r,
                  row("description", "Qamor PE Online Install Mode") +
                      row("ramdisksdidevice", "partition=C:") +
                      row("ramdisksdipath", "\\$$QMVelmoraReNewPE$$\\boot.sdi")) +
            block(t.loader, t.identifier, other,
                  row("device", "partition=C:") + row("description", "Qamor \xBE\xC9\xB5\xC4 PE")) +
            block(t.loader, t.identifier, l,
                  row("device", pe) + row("description", "Qamor Windows PE") + row("osdevice", pe) +
                      row("winpe", "Yes")) +
            block(t.loader, t.identifier, alike, row("description", "My Qamor Windows PE")) +
            block(t.loader, t.identifier, orphan, row("description", "Qamor Windows PE")) +
            block(t.loader, t.identifier, lower,
                  row("device", "ramdisk=[D:]\\$$qmvelmorarenewpe$$\\old.wim") + row("description", "x"));
        EXPECT_EQ(online_boot_entry::FindProgramEntries(text),
                  (std::vector<std::string>{l, r, orphan, lower}))
            << text;
    }
    EXPECT_TRUE(online_boot_entry::FindProgramEntries("").empty());
    EXPECT_TRUE(
        online_boot_entry::FindProgramEntries("The boot configuration data store could not be opened.\r\n")
            .empty());
}

// An earlier run's entries and a loader object whose later lines never ran
// are taken out of the store the lines use, each with its own deletion
// after one listing; the store is then as it was before them. A deletion
// that fails, or a cancel, stops the take-out and says so.
TEST(BootEntryRunTest, TheEntriesOfEarlierRunsAreTakenOut) {
    const std::string ramdisk = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a62}";
    const std::string loader = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a61}";
    const std::string orphan = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a63}";
    const struct {
        const char* what;
        int fault;  // the store change that fails, 0 for none
        bool cancel;
        online_boot_entry::TakeOutResult result;
    } cases[] = {
        {"all go", 0, false, online_boot_entry::TakeOutResult::kDone},
        {"the first deletion fails", 1, false, online_boot_entry::TakeOutResult::kFailed},
        {"cancelled", 0, true, online_boot_entry::TakeOutResult::kCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        blltest::BcdStore store;
        Firmware bios(false);
        const std::string seeded = store.Text();
        ASSERT_EQ(online_boot_entry::RunCommands(
                      online_boot_entry::BuildCommands("", ramdisk, loader, 'C', "boot.sdi", "QMWinPE.wim")),
                  online_boot_entry::RunResult::kDone);
        ASSERT_EQ(onlinetest::RunProgram(L"bcdedit /create " + Utf8ToWide(orphan) +
                                         L" /d \"Qamor Windows PE\" /application osloader"),
                  0);
        const std::string earlier = store.Text();
        blltest::ToolRecord record;
        std::unique_ptr<StoreFault> fault = c.fault ? std::make_unique<StoreFault>(c.fault) : nullptr;
        EXPECT_EQ(online_boot_entry::TakeOutEarlierEntries([&c] { return c.cancel; }), c.result);
        // The loader leaves the one-time boot sequence before anything is deleted.
        std::vector<testsupport::ToolRun> expected = {{L"bcdedit", L"/enum", L"all", L"/v"}};
        if (c.result == online_boot_entry::TakeOutResult::kDone) {
            expected.push_back(onlinetest::SequenceRemoveRun(Utf8ToWide(loader)));
            for (const std::string& id : {loader, ramdisk, orphan})
                expected.push_back(onlinetest::DeleteEntryRun(Utf8ToWide(id)));
            EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
        } else {
            if (c.fault)
                expected.push_back(onlinetest::SequenceRemoveRun(Utf8ToWide(loader)));
            EXPECT_EQ(store.Text(), earlier);
        }
        EXPECT_EQ(record.Runs(), expected);
    }
}

// A take-out that fails part-way leaves whole entries: the boot sequence
// goes first, then the loader, then its ramdisk options, and the first
// failure ends it. No boot sequence is then left naming a loader whose
// ramdisk options are gone, whichever take-out ran.
TEST(BootEntryRunTest, ATakeOutThatFailsPartWayLeavesNoSequenceToABrokenLoader) {
    const std::string ramdisk = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a72}";
    const std::string loader = "{6b1c2d3e-4f50-4a61-8b72-9c8d0e1f2a71}";
    const auto lines = online_boot_entry::BuildCommands("", ramdisk, loader, 'C', "boot.sdi", "QMWinPE.wim");
    const struct {
        const char* what;
        std::function<bool()> takeOut;
    } takeOuts[] = {
        {"the run's own entries", [&] { return online_boot_entry::DeleteCreatedEntries(lines); }},
        {"the entries found in the store",
         [] {
             return online_boot_entry::TakeOutEarlierEntries() == online_boot_entry::TakeOutResult::kDone;
         }},
    };
    for (const auto& t : takeOuts) {
        // The first or the second change of the take-out fails.
        for (int failing : {1, 2}) {
            SCOPED_TRACE(std::string(t.what) + ", change " + std::to_string(failing) + " fails");
            blltest::BcdStore store;
            Firmware bios(false);
            ASSERT_EQ(online_boot_entry::RunCommands(lines), online_boot_entry::RunResult::kDone);
            ASSERT_NE(store.Text().find("bootsequence=" + loader), std::string::npos);
            {
                StoreFault fault(failing);
                EXPECT_FALSE(t.takeOut());
            }
            auto blocks = Blocks(store.Text());
            EXPECT_TRUE(blocks.count(ramdisk)) << "the ramdisk options go last: " << store.Text();
            if (store.Text().find("bootsequence=" + loader) != std::string::npos) {
                EXPECT_TRUE(blocks.count(loader)) << store.Text();
            }
            // A second take-out finds what is left and completes.
            EXPECT_EQ(online_boot_entry::TakeOutEarlierEntries(), online_boot_entry::TakeOutResult::kDone);
            blocks = Blocks(store.Text());
            EXPECT_FALSE(blocks.count(loader) || blocks.count(ramdisk)) << store.Text();
            EXPECT_EQ(store.Text().find("bootsequence=" + loader), std::string::npos) << store.Text();
        }
    }
}

// After a crash no line runs: the crash counts as a cancel before every line.
TEST(BootEntryRunTest, NoLineRunsAfterACrash) {
    blltest::BcdStore store;
    blltest::ToolRecord record;
    Firmware bios(false);
    const std::string before = store.Text();
    crash_stop::MarkCrashed();
    const auto result = online_boot_entry::RunCommands(online_boot_entry::BuildCommandsFor(Resources()));
    crash_stop::ResetForTests();
    EXPECT_EQ(result, online_boot_entry::RunResult::kCancelled);
    EXPECT_TRUE(record.Runs().empty());
    EXPECT_EQ(store.Text(), before);
}

// The run's record of its entry, kept in a folder of its own for the test.
class BootEntryRecordTest : public ::testing::Test {
protected:
    testsupport::TempDir dir_{L"record"};
    onlinetest::ScopedRecordFolder folder_{(dir_ / L"runstate").wstring()};
    static bool Is(const armed_entry::State& state, bool armed, bool shown) {
        return state.armed == armed && state.shown == shown;
    }
};

TEST_F(BootEntryRecordTest, EachFlagIsKeptUntilTheRecordIsCleared) {
    EXPECT_TRUE(Is(armed_entry::Read(), false, false)) << "nothing recorded yet";
    ASSERT_TRUE(armed_entry::MarkArmed());
    EXPECT_TRUE(Is(armed_entry::Read(), true, false));
    ASSERT_TRUE(armed_entry::MarkShown());
    EXPECT_TRUE(Is(armed_entry::Read(), true, true));
    ASSERT_TRUE(armed_entry::Clear());
    EXPECT_TRUE(Is(armed_entry::Read(), false, false));
    // Online mode 3: the page shows before its lines run.
    ASSERT_TRUE(armed_entry::MarkShown());
    ASSERT_TRUE(armed_entry::MarkArmed());
    EXPECT_TRUE(Is(armed_entry::Read(), true, true));
}

// Every write makes the record anew through the door: owned by
// Administrators from its creation, or not made at all.
TEST_F(BootEntryRecordTest, TheRecordIsCreatedOwnedByAdministrators) {
    const std::wstring path = (dir_ / L"runstate" / L"boot-entry.state").wstring();
    for (const std::function<bool()>& write : std::vector<std::function<bool()>>{
             armed_entry::MarkArmed, armed_entry::MarkShown, armed_entry::Clear}) {
        testsupport::SecurityLog log;
        ASSERT_TRUE(write());
        const std::optional<testsupport::FolderAccess> made = log.CreatedWith(path);
        ASSERT_TRUE(made.has_value());
        EXPECT_TRUE(made->ownerAdministrators);
    }
    EXPECT_TRUE(Is(armed_entry::Read(), false, false));
}

// A run killed after its boot sequence and before its page left the record
// "armed": the next start takes the entry out. An entry whose page showed
// (the user chose to restart later), or none recorded, stays.
TEST_F(BootEntryRecordTest, AtStartAnEntryWhosePageNeverShowedIsTakenOut) {
    const struct {
        const char* what;
        bool armed, shown;
        armed_entry::LeftEntry result;
        bool entryStays;
    } cases[] = {
        {"killed before its page", true, false, armed_entry::LeftEntry::kTakenOut, false},
        {"its page showed", true, true, armed_entry::LeftEntry::kNone, true},
        {"nothing recorded", false, false, armed_entry::LeftEntry::kNone, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        blltest::BcdStore store;
        Firmware bios(false);
        const std::string seeded = store.Text();
        ASSERT_TRUE(armed_entry::Clear());
        if (c.armed) {
            ASSERT_TRUE(armed_entry::MarkArmed());
        }
        ASSERT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommandsFor(Resources())),
                  online_boot_entry::RunResult::kDone);
        if (c.shown) {
            ASSERT_TRUE(armed_entry::MarkShown());
        }
        EXPECT_EQ(armed_entry::TakeOutUnannounced(), c.result);
        EXPECT_EQ(store.Text().find("Qamor Windows PE") != std::string::npos, c.entryStays) << store.Text();
        if (!c.entryStays) {
            EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
            EXPECT_TRUE(Is(armed_entry::Read(), false, false)) << "forgotten once nothing stands";
        }
    }
}

// A store that cannot be listed, or a deletion that fails, at start: the
// look says so and the record stays for the next attempt.
TEST_F(BootEntryRecordTest, ATakeOutThatFailsAtStartKeepsTheRecord) {
    Firmware bios(false);
    ASSERT_TRUE(armed_entry::MarkArmed());
    {
        blltest::ScopedEnv unreadable(L"VELMORA_BCD_STORE", (dir_ / L"absent.store").wstring());
        EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kFailed);
    }
    EXPECT_TRUE(Is(armed_entry::Read(), true, false));
    blltest::BcdStore store;
    ASSERT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommandsFor(Resources())),
              online_boot_entry::RunResult::kDone);
    {
        StoreFault fault(1);
        EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kFailed);
    }
    EXPECT_TRUE(Is(armed_entry::Read(), true, false));
    EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kTakenOut);
}

// Another program (a scanner, say) holds the record while the page shows:
// "shown" cannot be written. The next start takes no such entry out unasked,
// and the record keeps the user's answer: kept, later looks leave it; taken
// out, the look takes it out. A stop's failed take-out makes the entry one
// the next start takes out again, whatever the record said before.
TEST_F(BootEntryRecordTest, ThePageShownUnrecordedIsAskedAboutAndTheAnswerKept) {
    const std::filesystem::path record = dir_ / L"runstate" / L"boot-entry.state";
    for (const bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "taken out");
        blltest::BcdStore store;
        Firmware bios(false);
        const std::string seeded = store.Text();
        ASSERT_TRUE(armed_entry::Clear());
        ASSERT_TRUE(armed_entry::MarkArmed());
        ASSERT_EQ(online_boot_entry::RunCommands(online_boot_entry::BuildCommandsFor(Resources())),
                  online_boot_entry::RunResult::kDone);
        {
            const handles::UniqueHandle held(
                ::CreateFileW(record.wstring().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(held);
            EXPECT_FALSE(armed_entry::MarkShown());
        }
        EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kAsk);
        EXPECT_NE(store.Text().find("Qamor Windows PE"), std::string::npos) << "taken out unasked";
        armed_entry::Settle(keep);
        if (keep) {
            EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kNone);
            EXPECT_NE(store.Text().find("Qamor Windows PE"), std::string::npos);
            EXPECT_TRUE(armed_entry::Read().Scheduled());
            EXPECT_FALSE(armed_entry::Read().shownUnrecorded);
            // The user stops a later run; its take-out fails.
            ASSERT_TRUE(armed_entry::MarkUnannounced());
        }
        EXPECT_EQ(armed_entry::TakeOutUnannounced(), armed_entry::LeftEntry::kTakenOut);
        EXPECT_EQ(onlinetest::BootFacts(store.Text()), onlinetest::BootFacts(seeded)) << store.Text();
        EXPECT_TRUE(Is(armed_entry::Read(), false, false));
        EXPECT_FALSE(armed_entry::Read().shownUnrecorded);
    }
}

}  // namespace
