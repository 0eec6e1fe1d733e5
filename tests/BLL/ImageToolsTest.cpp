/*
 * Checks how the image tools are located, started and read, first on plain strings and then by
 * running the tools. The parser tables turn raw console text into one progress figure, with -1 for
 * text that holds none. The runner tests go through the WimLib and Dism calls and compare three
 * things: the exit code, the figures handed to the callback, and the argument lists kept by a
 * ToolRecord, which is created before the first call so that it sees each run. Process-wide
 * settings such as TMP, the run folder and the time limit are put back before the checks that
 * depend on them. The DismWim fixture works on real WIM files and is skipped unless its folder is
 * named in the environment.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>

#include <filesystem>
#include <functional>
#include <vector>

#include "BLL/ImageTools.h"
#include "BllTestUtil.h"
#include "Share/ChildEnvironment.h"
#include "Share/ToolWait.h"

namespace {

using image_tools_detail::ParseDismPercent;
using image_tools_detail::ParseWimLibProgress;

// One row of a parser table: the console text fed in and the figure expected, where -1 means that
// the text gives no progress.
struct Chunk {
    const char* text;
    int figure;
};

// The figure is the whole number in front of the decimal point, cut and not rounded, so "7.5%"
// gives 7. Frame characters directly before the digits do no harm, as "=47.0%" shows.
TEST(ImageTools, DismRuleTable) {
    const Chunk rows[] = {
        {"[==========================47.0%=========     ]", 47},
        {"[=====  5.0%                ]", 5},
        {"[========================100.0%==========================]", 100},
        {" 21.0%", 21},
        {"=47.0%", 47},
        {"10%", -1},  // "%" as the third character: too few before it
        {"no figure here", -1},
        {"[====abc.0%]", -1},       // no number right before the "%"
        {"   7.5% then 80.0%", 7},  // only the first "%" counts
    };
    for (const Chunk& row : rows)
        EXPECT_EQ(ParseDismPercent(row.text), row.figure) << row.text;
}

// Each phase fills its own part of one 0 to 100 scale: creating files covers 0 to 15, extracting
// 15 to 85, metadata 85 to 99. Extracting at 50% is therefore 15 + 0.7 * 50 = 50, and at 10% it is
// 22. When a chunk holds two phases the later one counts. Metadata at 100% stops at 99, which
// leaves 100 for the finished run.
TEST(ImageTools, WimLibPhaseTable) {
    const Chunk rows[] = {
        {"Creating files: 10 of 20 (50%) done", 7},
        {"Extracting file data: 5 MiB of 10 MiB (50%) done", 50},
        {"Applying metadata to files: 20 of 20 (100%) done", 99},
        {"Creating files: 20 of 20 (100%) done\r\nExtracting file data: 1 MiB of 10 MiB (10%) done", 22},
        {"Extracting file data (150%)", 85},   // clamped to 100
        {"Extracting file data: done %", -1},  // no digits before the "%"
        {"Progress: 50%", -1},                 // no phase label
    };
    for (const Chunk& row : rows)
        EXPECT_EQ(ParseWimLibProgress(row.text), row.figure) << row.text;
}

TEST(ImageTools, ToolPathPrefersSystem32ThenSysWow64) {
    testsupport::TempDir dir(L"tp");
    const std::string a = WideToUtf8((dir / L"a.exe").wstring());
    const std::string b = WideToUtf8((dir / L"b.exe").wstring());
    // The files are created one at a time, b before a, so each answer shows one case: neither
    // exists gives an empty path, only the second gives the second, and both give the first.
    EXPECT_EQ(image_tools_detail::ChooseToolPath(a, b), "");
    blltest::WriteBytes(dir / L"b.exe", "");
    EXPECT_EQ(image_tools_detail::ChooseToolPath(a, b), b);
    blltest::WriteBytes(dir / L"a.exe", "");
    EXPECT_EQ(image_tools_detail::ChooseToolPath(a, b), a);
}

TEST(ImageTools, WideToAnsiUsesTheAnsiCodePage) {
    EXPECT_EQ(WideToAnsi(L""), "");
    // Each of the two characters becomes two bytes in code page 936, so this holds only where that
    // is the system's ANSI code page.
    EXPECT_EQ(WideToAnsi(L"C:\\镜像"), "C:\\\xBE\xB5\xCF\xF1");  // code page 936
}

// The runners against the stand-ins' real output.
TEST(ImageTools, WimLibApplyReportsPhasesThenHundred) {
    blltest::ToolRecord record;
    testsupport::TempDir dir(L"wl");
    blltest::WriteBytes(dir / L"image.wim", "x");
    std::vector<int> seen;
    const int rc = WimLib::ApplyImage(WideToAnsi((dir / L"image.wim").wstring()), 3, "D:\\target",
                                      [&](int p) { seen.push_back(p); });
    EXPECT_EQ(rc, 0);
    // Read straight after the run, since later API calls may change the thread's last error. A
    // successful run leaves it at 0.
    EXPECT_EQ(::GetLastError(), 0u);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Each figure is one the stand-in's lines give (a chunk may hold several
    // lines; its last "%" counts), and 100 comes only at the end.
    const std::vector<int> possible{7, 15, 50, 85, 99};
    // The last entry is the closing 100, so it is left out of the lookup but still serves as the
    // upper bound for the one before it. Writing i + 1 < size avoids the unsigned wrap that size -
    // 1 would have on an empty list. Equal neighbours are allowed; a step backwards is not.
    for (size_t i = 0; i + 1 < seen.size(); ++i) {
        EXPECT_NE(std::find(possible.begin(), possible.end(), seen[i]), possible.end()) << seen[i];
        EXPECT_LE(seen[i], seen[i + 1]);
    }
    EXPECT_EQ(record.Runs(),
              (std::vector<testsupport::ToolRun>{
                  {L"wimlib-imagex", L"apply", (dir / L"image.wim").wstring(), L"3", L"D:\\target"}}));
}

TEST(ImageTools, ExitCodesComeBackUnchanged) {
    blltest::ToolRecord record;
    // The tool's own exit code is both the return value and the thread's last error, so a caller
    // can use either one.
    EXPECT_EQ(WimLib::ApplyImage("C:\\no\\such.wim", 1, "D:\\t"), 18);
    EXPECT_EQ(::GetLastError(), 18u);
    EXPECT_EQ(Dism::MountImage("C:\\no\\such.wim", 1, "C:\\mnt"), 2);
    EXPECT_NE(Dism::UnmountImage("C:\\never\\mounted", true), 0);
    // Set only now, so that the three calls above get the codes of their own failures and not this
    // forced one.
    blltest::ScopedEnv fail(L"VELMORA_TOOLS_FAIL", L"dism=1726");
    EXPECT_EQ(Dism::AddPackage("C:\\mnt", "C:\\pkg.cab"), 1726);
}

TEST(ImageTools, DismAddPackageCommandLineAndProgress) {
    blltest::ToolRecord record;
    std::vector<int> seen;
    // A long argument is passed whole, not cut.
    const std::string package = "C:\\" + std::string(600, 'p') + ".cab";
    // The package path is 3 + 600 + 4 = 607 characters, well over MAX_PATH, and has to turn up
    // complete in the recorded argument.
    EXPECT_EQ(Dism::AddPackage("C:\\mnt", package, [&](int p) { seen.push_back(p); }), 0);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
    // Compared before the second AddPackage below, which would add another run to the record.
    EXPECT_EQ(record.Runs(), (std::vector<testsupport::ToolRun>{{L"dism", L"/Image:C:\\mnt", L"/Add-Package",
                                                                 L"/PackagePath:" + AnsiToWide(package)}}));
    // Without a callback the runner still answers.
    EXPECT_EQ(Dism::AddPackage("C:\\mnt", "C:\\x.cab"), 0);
}

// dism stages what it runs for a mount in its scratch folder: the mount, the
// unmount and the clean-up name the run's own temporary folder, whatever the
// process's TEMP and TMP say, and without one dism is not started at all.
TEST(ImageTools, DismMountStepsStageInTheRunsOwnTemporaryFolder) {
    blltest::ToolRecord record;
    // Two separate folders: TMP points to one and the run folder is the other, so the recorded
    // argument shows which of them was used.
    testsupport::TempDir run(L"scratch"), user(L"usertemp");
    wchar_t old[MAX_PATH + 1] = {};
    ::GetEnvironmentVariableW(L"TMP", old, MAX_PATH + 1);
    ::SetEnvironmentVariableW(L"TMP", user.path().wstring().c_str());
    // SetRunTemp hands back the earlier folder, which is kept to be restored near the end of the
    // test.
    const std::wstring own = child_environment::SetRunTemp(run.path().wstring());
    // The results of these three calls are ignored, because only the command lines they leave in
    // the record matter here.
    Dism::MountImage("C:\\no\\such.wim", 1, "C:\\mnt");
    Dism::UnmountImage("C:\\mnt", false);
    Dism::CleanupMountpoints();
    ::SetEnvironmentVariableW(L"TMP", old);
    // No run folder: each step is refused before dism starts.
    child_environment::SetRunTemp(L"");
    int refused = 0;
    for (const std::function<int()>& step : std::vector<std::function<int()>>{
             [] { return Dism::MountImage("C:\\no\\such.wim", 1, "C:\\mnt"); },
             [] { return Dism::UnmountImage("C:\\mnt", true); }, [] { return Dism::CleanupMountpoints(); }}) {
        try {
            step();
        } catch (const std::runtime_error&) {
            // Only std::runtime_error counts as a refusal. A step that returns normally leaves the
            // count short of 3.
            ++refused;
        }
    }
    // Put back before the checks, because a failing ASSERT leaves the test at once and later tests
    // would run without a folder.
    child_environment::SetRunTemp(own);
    EXPECT_EQ(refused, 3);
    const std::wstring scratch = L"/ScratchDir:" + run.path().wstring();
    const std::vector<testsupport::ToolRun> runs = record.Runs();
    // Six steps were called but three runs are recorded, which shows that the refused ones never
    // started dism.
    ASSERT_EQ(runs.size(), 3u);
    // The scratch folder is the last argument of each run. Element 0 is the tool's name, so
    // element 1 is the dism command.
    for (const testsupport::ToolRun& run : runs)
        EXPECT_EQ(run.back(), scratch) << WideToUtf8(run[1]);
    EXPECT_EQ(runs[0][1], L"/mount-image");
    EXPECT_EQ(runs[2][1], L"/cleanup-mountpoints");
}

// A dism still running at the limit is left to finish (a dism ended
// mid-mount leaves a broken mount): the runner answers at the limit, and the
// dism it left goes on until it ends by itself.
TEST(ImageTools, ADismPastItsLimitIsLeftRunningAndNotEnded) {
    blltest::ToolRecord record;
    testsupport::TempDir dir(L"held");
    const std::filesystem::path release = dir / L"release";
    // The two variables work together: one names the command to hold, the other the file whose
    // appearance lets the held dism go on.
    blltest::ScopedEnv holdOn(L"VELMORA_DISM_HOLD_ON", L"/Add-Package");
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", release.wstring());
    // A limit of 300 ms lets the held run pass it quickly. The normal limit is set again right
    // after the call, before any check.
    tool_wait::SetImageToolLimitMs(300);
    const int rc = Dism::AddPackage("C:\\mnt", "C:\\pkg.cab");
    tool_wait::SetImageToolLimitMs(tool_wait::kImageToolLimitMs);
    EXPECT_EQ(rc, kToolStillRunning);
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(kToolStillRunning));
    EXPECT_TRUE(testsupport::ProcessRuns(L"dism.exe")) << "the held dism was ended";
    // Creating the file releases the held dism. The loop then polls every 20 ms for at most 3000
    // rounds, about a minute, so a dism that hangs fails the test instead of blocking it.
    blltest::WriteBytes(release, "");
    for (int i = 0; i < 3000 && testsupport::ProcessRuns(L"dism.exe"); ++i)
        ::Sleep(20);
    EXPECT_FALSE(testsupport::ProcessRuns(L"dism.exe"));
    // One run in the record means that reaching the limit did not start dism a second time.
    EXPECT_EQ(record.Runs().size(), 1u);
}

// Mount, change and commit of WIMs made on the host (tests/BLL/wim_commit.sh).
class DismWim : public ::testing::Test {
protected:
    // A skip in SetUp also keeps the test body from running, so the tests never work with an empty
    // work_.
    void SetUp() override {
        const char* dir = std::getenv("VELMORA_BLL_WIM_DIR");
        if (!dir)
            GTEST_SKIP() << "run by wim_commit.sh";
        work_ = testsupport::FromHostPath(dir);
    }
    // Mounts, adds a file, checks the mount record, commits.
    void MountChangeCommit(const std::wstring& wim, int index, const std::wstring& expectInImage) {
        // The folder name carries the image index, so the mounts of image 1 and image 2 do not
        // share a folder.
        const std::filesystem::path mount = work_ / (L"mount" + std::to_wstring(index));
        std::vector<int> mounted;
        ASSERT_EQ(Dism::MountImage(WideToAnsi((work_ / wim).wstring()), index, WideToAnsi(mount.wstring()),
                                   [&](int p) { mounted.push_back(p); }),
                  0);
        ASSERT_FALSE(mounted.empty());
        EXPECT_EQ(mounted.back(), 100);
        EXPECT_TRUE(std::filesystem::exists(mount / expectInImage)) << expectInImage;
        EXPECT_TRUE(MountRecorded(mount.wstring()));

        blltest::WriteBytes(mount / L"velmora-added.txt", "added");
        std::vector<int> committed;
        ASSERT_EQ(
            Dism::UnmountImage(WideToAnsi(mount.wstring()), true, [&](int p) { committed.push_back(p); }), 0);
        // Only the saving pass is reported: no 100 until the very end.
        ASSERT_FALSE(committed.empty());
        EXPECT_EQ(committed.back(), 100);
        EXPECT_EQ(std::count(committed.begin(), committed.end(), 100), 1);
        // The commit has to undo both traces of the mount: the registry record is gone, and the
        // folder still exists but is empty.
        EXPECT_FALSE(MountRecorded(mount.wstring()));
        EXPECT_TRUE(std::filesystem::is_empty(mount));
    }
    // Looks through the subkeys of the mounted-images key for one whose "Mount Path" equals the
    // given path, ignoring case. A key that can't be opened counts as not recorded. The 64-bit
    // view is requested so that a 32-bit build reads the same key.
    static bool MountRecorded(const std::wstring& path) {
        HKEY key = nullptr;
        if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images", 0,
                            KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
            return false;
        bool found = false;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            // Reset on each round, because RegEnumKeyExW overwrites it with the length of the name
            // it returned.
            DWORD size = 256;
            if (::RegEnumKeyExW(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                break;
            wchar_t value[1024] = {};
            // Two bytes less than the buffer, so the last wide character stays zero and the text
            // is terminated for the comparison below.
            DWORD bytes = sizeof(value) - 2;
            if (::RegGetValueW(key, name, L"Mount Path", RRF_RT_REG_SZ, nullptr, value, &bytes) ==
                    ERROR_SUCCESS &&
                ::CompareStringOrdinal(value, -1, path.c_str(), -1, TRUE) == CSTR_EQUAL)
                found = true;
        }
        ::RegCloseKey(key);
        return found;
    }
    std::filesystem::path work_;
};

TEST_F(DismWim, SingleImageMountedChangedAndCommitted) {
    MountChangeCommit(L"single.wim", 1, L"Windows\\System32\\config.txt");
}

TEST_F(DismWim, SecondImageOfTwoMountedChangedAndCommitted) {
    MountChangeCommit(L"double.wim", 2, L"Program Files\\readme.txt");
}

TEST_F(DismWim, DiscardAndApply) {
    const std::filesystem::path mount = work_ / L"discard";
    ASSERT_EQ(Dism::MountImage(WideToAnsi((work_ / L"double.wim").wstring()), 1, WideToAnsi(mount.wstring())),
              0);
    blltest::WriteBytes(mount / L"dropped.txt", "x");
    EXPECT_EQ(Dism::UnmountImage(WideToAnsi(mount.wstring()), false), 0);
    // The file holds two images, so index 3 does not exist and the mount has to fail with dism's
    // own code. The same folder can be used because the discard above has released it.
    EXPECT_EQ(Dism::MountImage(WideToAnsi((work_ / L"double.wim").wstring()), 3, WideToAnsi(mount.wstring())),
              87);

    const std::filesystem::path target = work_ / L"applied";
    std::vector<int> seen;
    // Applying writes the files straight into a folder without a mount, so there is nothing to
    // unmount afterwards.
    EXPECT_EQ(Dism::ApplyImage(WideToAnsi((work_ / L"single.wim").wstring()), 1, WideToAnsi(target.wstring()),
                               [&](int p) { seen.push_back(p); }),
              0);
    EXPECT_TRUE(std::filesystem::exists(target / L"Windows" / L"System32" / L"config.txt"));
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 100);
}

}  // namespace
