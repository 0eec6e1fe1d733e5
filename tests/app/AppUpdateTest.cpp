#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <algorithm>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "Share/CFileIni.h"
#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "UI/toolbox/ToolFiles.h"
#include "Utility/Processes.h"
#include "app/CBLLAppUpdate.h"
#include "tests/app/AppTestApp.h"
#include "tests/app/BoxAnswerer.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

int64_t Now() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
constexpr int64_t kDay = 864000000000LL;

void SetWriteTime(const std::wstring& path, int64_t time) {
    HANDLE h =
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    const uint64_t t = static_cast<uint64_t>(time);
    FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
    SetFileTime(h, nullptr, nullptr, &ft);
    CloseHandle(h);
}

// Wine gives every file the signed-in user as owner, so no file would pass
// the check that only administrators may change it: here every file and
// folder counts as theirs except those a test marks as planted, by path
// (whatever is there) or as the folder now at a path (a new folder made in
// its place is theirs).
struct UpdaterTrust : IToolFileTrust {
    UpdaterTrust() { toolbox_files::SetTrust(this); }
    ~UpdaterTrust() override { toolbox_files::SetTrust(nullptr); }
    bool IsTrusted(HANDLE object, const std::wstring& path) override {
        for (const std::wstring& p : planted)
            if (_wcsicmp(p.c_str(), path.c_str()) == 0)
                return false;
        const auto key = KeyOf(object);
        return !key || std::find(plantedFolders.begin(), plantedFolders.end(), *key) == plantedFolders.end();
    }
    void PlantFolder(const std::wstring& path) {
        handles::UniqueHandle folder(CreateFileW(
            path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
        if (const auto key = folder ? KeyOf(folder.get()) : std::nullopt)
            plantedFolders.push_back(*key);
    }
    // Volume and file index: the folder whatever its name.
    static std::optional<std::tuple<DWORD, DWORD, DWORD>> KeyOf(HANDLE object) {
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(object, &info))
            return std::nullopt;
        return std::make_tuple(info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow);
    }
    std::vector<std::wstring> planted;
    std::vector<std::tuple<DWORD, DWORD, DWORD>> plantedFolders;
};

// A program folder holding the updater and a product folder holding
// config.ini, under one temporary folder; the stand-in's record beside them.
class UpdaterFixture {
public:
    UpdaterFixture() : dir_(L"upd") {
        fs::create_directories(dir_ / L"program");
        fs::create_directories(dir_ / L"product");
        fs::copy_file(testsupport::ExeDir() / L"VoZedeviDo.exe", dir_ / L"program" / L"VoZedeviDo.exe");
        std::ofstream(dir_ / L"product" / L"config.ini").close();
        SetEnvironmentVariableW(L"VELMORA_UPDATER_RECORD", Record().c_str());
        SetEnvironmentVariableW(L"VELMORA_UPDATER_RESET", nullptr);
    }
    ~UpdaterFixture() {
        // A started updater's TEMP goes once the updater has ended, on a
        // thread of the program: the fixture's folder is removed after it,
        // not by two removals at once (the limit is only a hang's).
        for (int i = 0; i < 2400 && HasRunTemp(); ++i)
            Sleep(50);
        SetEnvironmentVariableW(L"VELMORA_UPDATER_RECORD", nullptr);
        SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", nullptr);
    }
    bool HasRunTemp() const {
        std::error_code ec;
        for (fs::directory_iterator it(UpdaterFolder(), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().wstring().rfind(L"temp-", 0) == 0)
                return true;
        return false;
    }
    std::wstring Program() const { return (dir_ / L"program" / L"QMVelmoraReNew.exe").wstring(); }
    std::wstring Config() const { return (dir_ / L"product" / L"config.ini").wstring(); }
    // The folder the updater starts from, and its copy there.
    std::wstring UpdaterFolder() const { return (dir_ / L"product" / L"updater").wstring(); }
    std::wstring Target() const { return (dir_ / L"product" / L"updater" / L"VoZedeviDo.exe").wstring(); }
    // The folders set aside beside the updater's folder.
    std::vector<fs::path> SetAside() const {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(dir_ / L"product"))
            if (e.path().filename().wstring().rfind(L"updater.set-aside-", 0) == 0)
                out.push_back(e.path());
        return out;
    }
    std::wstring Source() const { return (dir_ / L"program" / L"VoZedeviDo.exe").wstring(); }
    std::wstring Record() const { return (dir_ / L"record.txt").wstring(); }
    // key -> last value written by the stand-in; empty when it never ran.
    std::map<std::string, std::string> Recorded() const {
        std::map<std::string, std::string> out;
        std::ifstream in(dir_ / L"record.txt");
        std::string line;
        while (std::getline(in, line)) {
            size_t eq = line.find('=');
            if (eq != std::string::npos)
                out[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return out;
    }
    void SetTipTime(int64_t value) const {
        CFileIni ini;
        ini.SetFile(Config());
        ini.SetSection(L"APP");
        ini.WriteInt64(L"last_tip_update_time", value);
    }

    UpdaterTrust trust;

private:
    testsupport::TempDir dir_;
};

CBLLAppUpdate& Prepared(CBLLAppUpdate& update, const UpdaterFixture& f, const wchar_t* online,
                        const wchar_t* current) {
    update.SetParams(f.Program(), f.Config(), online, current, L"661350001", L"tessivo", false, false);
    return update;
}

struct LaunchCase {
    const char* name;
    const wchar_t* online;
    const wchar_t* current;
    bool forced;
    bool checkTip;
    const wchar_t* answer;
    int64_t tipAge;  // 0: never offered before
    bool started;
    bool result;
};

class UpdaterLaunchTest : public ::testing::TestWithParam<LaunchCase> {
protected:
    void SetUp() override {
        apptest::TheApp();
        accounttest::FakeAccountModule::Install();
    }
};

TEST_P(UpdaterLaunchTest, OffersStartsAndWaitsAsTheUpdaterAnswers) {
    const LaunchCase& c = GetParam();
    UpdaterFixture f;
    if (c.tipAge)
        f.SetTipTime(Now() - c.tipAge);
    SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", c.answer);
    CBLLAppUpdate update;
    Prepared(update, f, c.online, c.current);
    HWND owner = GetDesktopWindow();
    EXPECT_EQ(update.StartUpdater(owner, L"https://api.example/", c.forced, c.checkTip), c.result);
    auto rec = f.Recorded();
    EXPECT_EQ(!rec.empty(), c.started);
    if (!c.started)
        return;
    EXPECT_EQ(rec["answer"], WideToUtf8(c.answer));
    EXPECT_EQ(rec["ask"], c.tipAge && c.tipAge < 7 * kDay ? "0" : "1");
    EXPECT_EQ(Utf8ToWide(rec["exe"]), f.Target()) << "started from the protected folder";
    EXPECT_FALSE(update.ShouldTip()) << "message 3 saved the offer time";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UpdaterLaunchTest,
    ::testing::Values(
        LaunchCase{"Accepted", L"351", L"350", false, true, L"accept", 0, true, true},
        LaunchCase{"Declined", L"351", L"350", false, true, L"decline", 0, true, false},
        LaunchCase{"Unanswered", L"351", L"350", false, true, L"none", 0, true, false},
        LaunchCase{"OfferedEightDaysAgo", L"351", L"350", false, true, L"accept", 8 * kDay, true, true},
        LaunchCase{"OfferedYesterday", L"351", L"350", false, true, L"accept", kDay, false, false},
        LaunchCase{"YesterdayWithoutTipCheck", L"351", L"350", false, false, L"accept", kDay, true, true},
        LaunchCase{"NotNewer", L"350", L"350", false, true, L"accept", 0, false, false},
        LaunchCase{"TextOrderNotNumeric", L"3.10.0.0", L"3.5.0.0", false, true, L"accept", 0, false, false},
        LaunchCase{"ForcedNotNewer", L"350", L"350", true, false, L"accept", 0, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// Sets an environment variable of this process for the scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[32768] = {};
        const DWORD n = GetEnvironmentVariableW(name, old, 32768);
        had_ = n > 0 && n < 32768;
        old_.assign(old, had_ ? n : 0);
        SetEnvironmentVariableW(name, value.c_str());
    }
    ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::wstring old_;
    bool had_ = false;
};

// The updater runs with the program's rights: whatever the user's TEMP, TMP
// and PATH say (and a profiler or command processor of their own), it gets a TEMP of its own run inside the
// protected updater folder and the system's folders as its PATH (the block it is given is sorted:
// ProcessesTest); its TEMP goes once it has ended.
TEST(UpdaterEnvironmentTest, TheRunsOwnTempAndTheSystemPathAndTheTempGoesAfter) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    testsupport::TempDir user(L"usertmp");
    wchar_t path[32768] = {};
    GetEnvironmentVariableW(L"PATH", path, 32768);
    ScopedVariable temp(L"TEMP", user.path().wstring()), tmp(L"TMP", user.path().wstring()),
        userPath(L"PATH", user.path().wstring() + L";" + path), profiler(L"COR_ENABLE_PROFILING", L"1"),
        comspec(L"ComSpec", user.path().wstring() + L"\\cmd.exe");
    SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", L"accept");
    CBLLAppUpdate update;
    Prepared(update, f, L"351", L"350");
    EXPECT_TRUE(update.StartUpdater(GetDesktopWindow(), L"https://api.example/", false, false));
    auto rec = f.Recorded();
    const std::string runTemp = rec["TEMP"];
    EXPECT_EQ(runTemp.rfind(WideToUtf8(f.UpdaterFolder()) + "\\temp-", 0), 0u) << runTemp;
    EXPECT_EQ(rec["TMP"], runTemp);
    EXPECT_EQ(rec["PATH"], WideToUtf8(Utility::SystemFoldersPath()));
    // What the user set for themselves stays theirs: no profiler, the system's command processor.
    EXPECT_EQ(rec["COR_ENABLE_PROFILING"], "");
    EXPECT_EQ(rec["ComSpec"], WideToUtf8(SystemFilePath(L"cmd.exe")));
    // Gone once the updater has ended (on a thread of the program's own).
    const std::wstring folder = Utf8ToWide(runTemp);
    for (int i = 0; i < 1200 && GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(50);
    EXPECT_EQ(GetFileAttributesW(folder.c_str()), INVALID_FILE_ATTRIBUTES) << runTemp;
}

TEST(UpdaterCommandLineTest, TwelveSwitchesInNameOrderWithHandlesAsSixteenHexDigits) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", L"decline");
    CBLLAppUpdate update;
    update.SetParams(f.Program(), f.Config(), L"351", L"350", L"661350001", L"tessivo", false, true);
    HWND owner = reinterpret_cast<HWND>(static_cast<uintptr_t>(0x1A2B));
    std::wstring cmd = update.BuildCommandLine(owner, L"https://api.example/");
    wchar_t hidden[24];
    swprintf(hidden, 24, L"%016llX",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(update.m_hWnd)));
    std::wstring expected =
        L"/appfile=\"" + f.Program() + L"\" /company=\"tessivo\" /curver=\"350\" /force=\"1\" " +
        L"/inipath=\"" + f.Config() + L"\" /msghandle=\"" + hidden + L"\" /olver=\"351\" " +
        L"/oversea=\"0\" /ppid=\"" + std::to_wstring(GetCurrentProcessId()) + L"\" " +
        L"/urlbasemain=\"https://api.example/\" /verinfo=\"661350001\" " + L"/wndhandle=\"0000000000001A2B\"";
    EXPECT_EQ(cmd, expected);
    // What the updater gets: the same, with the owner's handle.
    EXPECT_FALSE(update.StartUpdater(GetDesktopWindow(), L"https://api.example/", false, true));
    std::string recorded = f.Recorded()["cmdline"];
    std::wstring started = update.BuildCommandLine(GetDesktopWindow(), L"https://api.example/");
    EXPECT_EQ(started.substr(0, started.find(L"/wndhandle")),
              expected.substr(0, expected.find(L"/wndhandle")));
    EXPECT_NE(recorded.find(" " + WideToUtf8(started)), std::string::npos) << recorded;
}

// The service's online version goes between quotes on the updater's line,
// which the updater reads without escapes: a version holding a quote or a
// line break would add its own /appfile or /msghandle. Such a line is
// refused: the updater is not started, nothing is placed.
TEST(UpdaterCommandLineTest, AValueThatWouldAddSwitchesStartsNothing) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", L"accept");
    for (const wchar_t* online : {L"351\" /appfile=\"C:\\evil.exe", L"351\r\n/msghandle=\"1\""}) {
        UpdaterFixture f;
        CBLLAppUpdate update;
        Prepared(update, f, online, L"350");
        EXPECT_EQ(update.BuildCommandLine(GetDesktopWindow(), L"https://api.example/"), L"");
        EXPECT_FALSE(update.StartUpdater(GetDesktopWindow(), L"https://api.example/", true, false));
        EXPECT_TRUE(f.Recorded().empty());
        EXPECT_FALSE(fs::exists(f.Target()));
    }
}

TEST(UpdaterPlacementTest, APlantedTargetIsReplacedBeforeItStarts) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    fs::create_directories(f.UpdaterFolder());
    {
        std::ofstream planted(fs::path(f.Target()), std::ios::binary);
        planted << "planted";
    }
    // Newer than the source: an updater chosen by write time would keep it.
    SetWriteTime(f.Target(), Now() + 10 * kDay);
    ASSERT_EQ(CBLLAppUpdate::IsUpdaterNewer(f.Source(), f.Target()), -1);

    SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", L"accept");
    CBLLAppUpdate update;
    Prepared(update, f, L"351", L"350");
    EXPECT_TRUE(update.StartUpdater(GetDesktopWindow(), L"https://api.example/", false, false));
    EXPECT_EQ(fs::file_size(f.Target()), fs::file_size(f.Source()));
    EXPECT_EQ(f.Recorded()["answer"], "accept");
}

// A folder of the updater's name that another program made (anybody may add
// files to it, such as a library the updater would load) is set aside, not
// used: the updater starts from a folder the program made, holding only its
// fresh copy.
TEST(UpdaterPlacementTest, AnUpdaterFolderAnotherMadeIsSetAsideAndNothingInItIsUsed) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    fs::create_directories(f.UpdaterFolder());
    { std::ofstream(fs::path(f.UpdaterFolder()) / L"version.dll", std::ios::binary) << "MZ planted"; }
    { std::ofstream(fs::path(f.Target()), std::ios::binary) << "MZ planted updater"; }
    f.trust.PlantFolder(f.UpdaterFolder());

    SetEnvironmentVariableW(L"VELMORA_UPDATER_ANSWER", L"accept");
    CBLLAppUpdate update;
    Prepared(update, f, L"351", L"350");
    apptest::BoxAnswerer boxes;  // a start failure would wait for an answer
    EXPECT_TRUE(update.StartUpdater(GetDesktopWindow(), L"https://api.example/", false, false));
    for (const apptest::SeenBox& box : boxes.Seen())
        ADD_FAILURE() << WideToUtf8(box.text);
    EXPECT_EQ(Utf8ToWide(f.Recorded()["exe"]), f.Target());
    EXPECT_EQ(fs::file_size(f.Target()), fs::file_size(f.Source()));
    EXPECT_FALSE(fs::exists(fs::path(f.UpdaterFolder()) / L"version.dll"));
    const std::vector<fs::path> aside = f.SetAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(fs::exists(aside[0] / L"version.dll")) << "set aside, not deleted";
}

// A copy that is not the program's own (here: its file counts as planted)
// is never started: the start failure shows and nothing runs.
TEST(UpdaterPlacementTest, ACopyThatFailsItsCheckIsNotStarted) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    f.trust.planted.push_back(f.Target());
    CBLLAppUpdate update;
    Prepared(update, f, L"351", L"350");
    apptest::BoxAnswerer boxes;
    EXPECT_FALSE(update.StartUpdater(nullptr, L"https://api.example/", true, false));
    ASSERT_TRUE(boxes.WaitFor(1, 5000));
    EXPECT_EQ(boxes.Seen()[0].text.rfind(L"Error:无法启动更新器,", 0), 0u)
        << WideToUtf8(boxes.Seen()[0].text);
    EXPECT_TRUE(f.Recorded().empty());
}

TEST(UpdaterPlacementTest, AMissingSourceShowsTheStartFailureAndStartsNothing) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    fs::remove(f.Source());
    CBLLAppUpdate update;
    Prepared(update, f, L"351", L"350");
    apptest::BoxAnswerer boxes;
    EXPECT_FALSE(update.StartUpdater(nullptr, L"https://api.example/", true, false));
    ASSERT_TRUE(boxes.WaitFor(1, 5000));
    EXPECT_EQ(boxes.Seen()[0].title, L"提示");
    EXPECT_EQ(boxes.Seen()[0].text.rfind(L"Error:无法启动更新器,", 0), 0u)
        << WideToUtf8(boxes.Seen()[0].text);
    EXPECT_TRUE(f.Recorded().empty());
}

TEST(UpdaterTipTimeTest, SevenDaysByAbsoluteDistanceAndResetOffersAgain) {
    apptest::TheApp();
    accounttest::FakeAccountModule::Install();
    UpdaterFixture f;
    CBLLAppUpdate update;
    Prepared(update, f, L"351", L"350");
    const struct {
        int64_t offset;
        bool due;
    } cases[] = {{-8 * kDay, true}, {-6 * kDay, false}, {+6 * kDay, false}, {+8 * kDay, true}};
    for (const auto& c : cases) {
        f.SetTipTime(Now() + c.offset);
        EXPECT_EQ(update.ShouldTip(), c.due) << c.offset / kDay << " days";
    }
    EXPECT_TRUE(update.SaveTipTime(false));
    EXPECT_FALSE(update.ShouldTip());
    EXPECT_TRUE(update.SaveTipTime(true));
    EXPECT_TRUE(update.ShouldTip());
}

TEST(UpdaterTipTimeTest, IsUpdaterNewerComparesWriteTimes) {
    testsupport::TempDir dir(L"un");
    std::wstring a = (dir / L"a.exe").wstring(), b = (dir / L"b.exe").wstring();
    EXPECT_EQ(CBLLAppUpdate::IsUpdaterNewer(a, b), -1) << "no source";
    std::ofstream(fs::path(a)).close();
    EXPECT_EQ(CBLLAppUpdate::IsUpdaterNewer(a, b), 1) << "no target";
    fs::copy_file(a, b);
    const int64_t now = Now();
    SetWriteTime(a, now);
    SetWriteTime(b, now);
    EXPECT_EQ(CBLLAppUpdate::IsUpdaterNewer(a, b), 0);
    SetWriteTime(b, now + kDay);
    EXPECT_EQ(CBLLAppUpdate::IsUpdaterNewer(a, b), -1);
    EXPECT_EQ(CBLLAppUpdate::IsUpdaterNewer(b, a), 1);
}

}  // namespace
