#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include <shellapi.h>
#include "Share/Handles.h"
#include "Share/RegKeyHelper.h"
#include "UI/common/DismMount.h"
#include "app/StartupSequence.h"
#include "app/UiDefHolder.h"
#include "frame/CSrvProduct.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SRender.h"
#include "tests/app/AppTestApp.h"
#include "tests/app/BoxAnswerer.h"
#include "tests/support/DesktopShellStandIn.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/HostLink.h"
#include "tests/support/TestSupport.h"
#include "res/UiTables.h"
#include "uikit/AppServices.h"
#include "uikit/SDlgTipChina.h"
#include "tests/support/StartProcess.h"

namespace {

namespace fs = std::filesystem;

fs::path ProgramFolder() {
    return fs::weakly_canonical(testsupport::ExeDir() / L".." / L".." / L"bin");
}

std::vector<std::string> ReadLines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// The program started with a command line; its process and a wait for its end.
class ProgramRun {
public:
    explicit ProgramRun(const std::wstring& args) {
        std::wstring cmd = L"\"" + (ProgramFolder() / L"QMVelmoraReNew.exe").wstring() + L"\" " + args;
        STARTUPINFOW si{};
        si.cb = sizeof(si);
        PROCESS_INFORMATION pi{};
        started_ = testsupport::StartProcess(nullptr, cmd.data(), FALSE, 0, nullptr,
                                             testsupport::ExeDir().wstring().c_str(), &si, &pi) != FALSE;
        process_.reset(pi.hProcess);
        handles::UniqueHandle thread(pi.hThread);
        pid_ = pi.dwProcessId;
    }
    bool Started() const { return started_; }
    DWORD Pid() const { return pid_; }
    // The exit code, or STILL_ACTIVE after the time-out.
    DWORD Wait(DWORD ms) {
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process_.get(), ms) == WAIT_OBJECT_0)
            GetExitCodeProcess(process_.get(), &code);
        else
            TerminateProcess(process_.get(), 1);
        return code;
    }

private:
    bool started_ = false;
    DWORD pid_ = 0;
    handles::UniqueHandle process_;
};

TEST(StartupTest, StaleMountsOfTheProductGoOthersStay) {
    const std::wstring base = L"Software\\VelmoraTest\\" + testsupport::UniqueName(L"mounts");
    const std::wstring mounts = base + L"\\Mounted Images";
    const struct {
        const wchar_t* key;
        const wchar_t* mountPath;  // null: no value
        bool stays;
    } cases[] = {{L"a", L"C:\\$$QMVelmoraReNew$$\\mount", false},
                 {L"b", L"D:\\work\\QMVelmoraReNewPE\\x", false},
                 {L"c", L"C:\\qmvelmorarenew\\mount", true},
                 {L"d", L"C:\\other\\mount", true},
                 {L"e", nullptr, true}};
    for (const auto& c : cases) {
        ASSERT_TRUE(RegistryCreateKey(HKEY_CURRENT_USER, mounts + L"\\" + c.key + L"\\inner"));
        RegKeyHelper key(HKEY_CURRENT_USER, mounts + L"\\" + c.key, KEY_WRITE);
        if (c.mountPath)
            key.SetString(L"Mount Path", c.mountPath, REG_SZ);
    }
    EXPECT_EQ(startup::RemoveStaleMounts(HKEY_CURRENT_USER, mounts), 2);
    for (const auto& c : cases)
        EXPECT_EQ(RegistryKeyExists(HKEY_CURRENT_USER, mounts + L"\\" + c.key), c.stays) << c.key;
    EXPECT_EQ(startup::RemoveStaleMounts(HKEY_CURRENT_USER, base + L"\\absent"), 0);
    RegistryDeleteTree(L"HKEY_CURRENT_USER\\" + base);
}

// A mount another process still holds (its discard fails) keeps its record,
// so that the flows' own checks still find it; one whose discard went
// through loses its record, also where the discard left it behind.
TEST(StartupTest, AStaleMountsRecordGoesOnlyOnceItsMountIsDiscarded) {
    const std::wstring base = L"Software\\VelmoraTest\\" + testsupport::UniqueName(L"mounts");
    const std::wstring mounts = base + L"\\Mounted Images";
    const struct {
        const wchar_t* key;
        const wchar_t* mountPath;
        bool discarded;
        bool stays;
    } cases[] = {{L"held", L"C:\\$$QMVelmoraReNew$$\\pe\\mount", false, true},
                 {L"gone", L"D:\\$$QMVelmoraReNew$$\\pe\\mount", true, false}};
    for (const auto& c : cases) {
        ASSERT_TRUE(RegistryCreateKey(HKEY_CURRENT_USER, mounts + L"\\" + c.key));
        RegKeyHelper key(HKEY_CURRENT_USER, mounts + L"\\" + c.key, KEY_WRITE);
        key.SetString(L"Mount Path", c.mountPath, REG_SZ);
    }
    std::vector<std::wstring> asked;
    const int removed = startup::RemoveStaleMounts(HKEY_CURRENT_USER, mounts, [&](const std::wstring& path) {
        asked.push_back(path);
        for (const auto& c : cases)
            if (path == c.mountPath)
                return c.discarded;
        return false;
    });
    EXPECT_EQ(removed, 1);
    EXPECT_EQ(asked.size(), 2u) << "each mount of the product is discarded before its record goes";
    for (const auto& c : cases)
        EXPECT_EQ(RegistryKeyExists(HKEY_CURRENT_USER, mounts + L"\\" + c.key), c.stays) << c.key;
    RegistryDeleteTree(L"HKEY_CURRENT_USER\\" + base);
}

// A flow's first dism step waits while the first instance's start-up
// settles the mounts that earlier processes left.
TEST(StartupTest, AFlowsFirstDismStepWaitsForTheStartupSettling) {
    dism_mount::BeginStartupSettle();
    std::atomic<bool> done{false};
    std::thread flow([&] {
        dism_mount::DiscardMountsUnder(L"C:\\velmora-no-such-folder");
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done.load()) << "the step ran beside the settling";
    dism_mount::EndStartupSettle();
    flow.join();
    EXPECT_TRUE(done.load());
}

// The start-up's coupon request and the main window's desktop-coupon manager
// read and write one flag.
TEST(StartupTest, DeskCouponStateIsTheManagersFlag) {
    startup::DeskCouponState& state = startup::DeskCouponState::Instance();
    state.SetStartedForCoupon(true);
    EXPECT_TRUE(CBLLDeskAdv::Instance().IsRequested());
    CBLLDeskAdv::Instance().SetRequested(false);
    EXPECT_FALSE(state.IsStartedForCoupon());
    CBLLDeskAdv::Instance().SetRequested(true);
    EXPECT_TRUE(state.IsStartedForCoupon());
    state.SetStartedForCoupon(false);
    EXPECT_FALSE(CBLLDeskAdv::Instance().IsRequested());
}

// Without "/action=deskcoupon" on this program's command line the start-up's
// request leaves the flag as it is.
TEST(StartupTest, ACommandLineWithoutTheCouponLeavesTheFlag) {
    startup::DeskCouponState& state = startup::DeskCouponState::Instance();
    for (bool before : {true, false}) {
        state.SetStartedForCoupon(before);
        startup::ReadDeskCouponAction(state);
        EXPECT_EQ(state.IsStartedForCoupon(), before);
    }
}

TEST(StartupTest, FirewallRulesNameTheProgramAndTheProtocol) {
    EXPECT_EQ(startup::FirewallRuleParams(L"C:\\p\\QMVelmoraReNew.exe", L"UDP"),
              L"advfirewall firewall add rule name=\"QMVelmoraReNew\" description=\"QMVelmoraReNew\" dir=in "
              L"program=\"C:\\p\\QMVelmoraReNew.exe\" action=allow enable=yes protocol=UDP");
    // Whatever the program's path holds, netsh reads it back as one argument
    // and the rule's other arguments stay as they are.
    for (const std::wstring& path : {std::wstring(L"C:\\a b\\QMVelmoraReNew.exe"),
                                     std::wstring(L"C:\\x\" dir=out action=block \"\\QMVelmoraReNew.exe"),
                                     std::wstring(L"\\\\server\\share\\\\")}) {
        const std::wstring params = startup::FirewallRuleParams(path, L"TCP");
        int count = 0;
        LPWSTR* args = ::CommandLineToArgvW((L"netsh.exe " + params).c_str(), &count);
        ASSERT_NE(args, nullptr);
        std::vector<std::wstring> read(args + 1, args + count);
        ::LocalFree(args);
        EXPECT_EQ(read, (std::vector<std::wstring>{L"advfirewall", L"firewall", L"add", L"rule",
                                                   L"name=QMVelmoraReNew", L"description=QMVelmoraReNew",
                                                   L"dir=in", L"program=" + path, L"action=allow",
                                                   L"enable=yes", L"protocol=TCP"}))
            << params;
    }
}

// The product folder of the test prefix with a Wi-Fi backup; removed again
// (only what the test made) at the end.
class ProductFolder {
public:
    ProductFolder() : folder_(fs::path(CSrvProduct::GetConfigPath()).parent_path()) {
        made_ = !fs::exists(folder_);
        fs::create_directories(folder_ / L"wifi_backup");
    }
    ~ProductFolder() {
        std::error_code ec;
        for (const fs::path& aside : WifiSetAside())
            fs::remove_all(aside, ec);
        fs::remove_all(made_ ? folder_ : folder_ / L"wifi_backup", ec);
    }
    fs::path Wifi() const { return folder_ / L"wifi_backup"; }
    // Backups set aside as another's ("wifi_backup.set-aside-<random>").
    std::vector<fs::path> WifiSetAside() const {
        std::vector<fs::path> found;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder_, ec))
            if (entry.path().filename().wstring().rfind(L"wifi_backup.set-aside-", 0) == 0)
                found.push_back(entry.path());
        return found;
    }

private:
    fs::path folder_;
    bool made_ = false;
};

// The program passes no test switch to what it starts: the recording netsh
// reads where to record from its settings file for the scope.
class NetshRecord {
public:
    explicit NetshRecord(const fs::path& record) {
        wchar_t data[MAX_PATH] = {};
        const DWORD n = GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH);
        file_ = fs::path(n > 0 && n < MAX_PATH ? data : L"C:\\ProgramData") / L"VelmoraSysTool.ini";
        WritePrivateProfileStringW(L"systool", L"record", record.c_str(), file_.c_str());
    }
    ~NetshRecord() {
        std::error_code ec;
        fs::remove(file_, ec);
    }

private:
    fs::path file_;
};

// Nothing the signed-in user made in the product folder is imported for all
// users. Wine gives every file to the user: the product folder reads back
// as the user's after its protection, so the program holds nothing there,
// imports nothing and removes nothing by name. (The peer's own backup in a
// protected folder is imported: tests/Utility, through the trust stand-in.)
TEST(StartupTest, FirstRunWhileAnotherInstanceRunsImportsNoUsersWifiBackupAndEndsWithZero) {
    ProductFolder product;
    { std::ofstream(product.Wifi() / L"home.xml") << "<WLANProfile/>"; }
    testsupport::TempDir dir(L"firstrun");
    fs::path record = dir / L"netsh.txt";
    NetshRecord netshRecord(record);
    handles::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, L"MUTEX_QMVELMORARENEW"));
    ASSERT_TRUE(mutex);

    ProgramRun run(L"/success");
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(60000), 0u);

    EXPECT_TRUE(ReadLines(record).empty()) << "no import, no firewall rules";
}

TEST(StartupTest, SuccessWithAnythingElseOnTheLineIsNoFirstRun) {
    // "/success " is no run mode: no import before the rest of the start-up,
    // which here stops at once (another instance holds the guard).
    ProductFolder product;
    { std::ofstream(product.Wifi() / L"home.xml") << "<WLANProfile/>"; }
    testsupport::TempDir dir(L"notfirst");
    fs::path record = dir / L"netsh.txt";
    NetshRecord netshRecord(record);
    handles::UniqueHandle mutex(CreateMutexW(nullptr, TRUE, L"MUTEX_QMVELMORARENEW"));
    if (!fs::exists(ProgramFolder() / L"accountmod.dll"))
        GTEST_SKIP() << "the account module stand-in is not beside the program";
    apptest::BoxAnswerer boxes;
    ProgramRun run(L"/success /x");
    ASSERT_TRUE(run.Started());
    EXPECT_EQ(run.Wait(60000), 0u);
    EXPECT_TRUE(ReadLines(record).empty());
    EXPECT_TRUE(fs::exists(product.Wifi() / L"home.xml"));
}

}  // namespace

namespace {

// A desktop the way the program waits for it: a top-level "WorkerW" window
// holding a "SHELLDLL_DefView".
class FakeDesktop {
public:
    FakeDesktop() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        for (const wchar_t* name : {L"WorkerW", L"SHELLDLL_DefView"}) {
            wc.lpszClassName = name;
            RegisterClassW(&wc);
        }
        worker_ = CreateWindowExW(0, L"WorkerW", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, wc.hInstance,
                                  nullptr);
        view_ = CreateWindowExW(0, L"SHELLDLL_DefView", L"", WS_CHILD, 0, 0, 10, 10, worker_, nullptr,
                                wc.hInstance, nullptr);
    }
    ~FakeDesktop() { DestroyWindow(worker_); }
    bool Made() const { return worker_ && view_; }

private:
    HWND worker_ = nullptr;
    HWND view_ = nullptr;
};

TEST(StartupTest, FirstRunWaitsForTheDesktopThenRegistersFirewallsCleansUpAndSavesTheMachineId) {
    ProductFolder product;
    { std::ofstream(product.Wifi() / L"home.xml") << "<WLANProfile/>"; }
    fs::path config = CSrvProduct::GetConfigPath();
    bool hadConfig = fs::exists(config);
    if (!hadConfig) {
        std::ofstream(config) << "[App]\r\ntvmid=TVM-42\r\n";
    }
    // The key is shared with the account module's machine id: it comes back as it was.
    const bool hadTvMid = RegistryKeyExists(HKEY_CURRENT_USER, L"Software\\TvMid");
    const std::wstring oldTvMid =
        hadTvMid ? RegKeyHelper(HKEY_CURRENT_USER, L"Software\\TvMid").GetValue(L"").GetString() : L"";
    RegistryDeleteTree(L"HKEY_CURRENT_USER\\Software\\TvMid");
    for (const wchar_t* folder : {L"C:\\Windows\\Setup\\Scripts", L"C:\\Drivers", L"C:\\Upgrades"}) {
        fs::create_directories(folder);
        std::ofstream(fs::path(folder) / L"left.txt") << "x";
    }
    testsupport::TempDir dir(L"firstrun");
    // A link any user may put inside the folders the first run removes:
    // what it leads to stays.
    testsupport::TempDir outside(L"outside");
    std::ofstream(outside / L"keep.txt") << "not ours";
    auto inside = std::make_unique<testsupport::HostLink>(outside.path().wstring(), L"C:\\Drivers\\linked");
    ASSERT_TRUE(inside->Made());
    fs::path record = dir / L"netsh.txt";
    NetshRecord netshRecord(record);

    ProgramRun run(L"/success");
    ASSERT_TRUE(run.Started());
    apptest::BoxAnswerer boxes(run.Pid());
    Sleep(3000);
    EXPECT_EQ(ReadLines(record).size(), 0u)
        << "before the desktop nothing ran (the user's backup is no import)";
    EXPECT_TRUE(fs::exists(L"C:\\Drivers"));
    {
        FakeDesktop desktop;
        ASSERT_TRUE(desktop.Made());
        for (int i = 0; i < 300 && ReadLines(record).size() < 2; ++i)
            Sleep(100);
        Sleep(1000);
    }
    // The start-up goes on to the main window: the run is ended here.
    run.Wait(5000);

    auto lines = ReadLines(record);
    ASSERT_EQ(lines.size(), 2u);
    // Wine starts a "runas" program like "open": the two rules reach netsh.
    const std::string program = WideToUtf8((ProgramFolder() / L"QMVelmoraReNew.exe").wstring());
    // The two rules are started one after the other without waiting, so
    // they can reach the recording in either order.
    std::vector<std::string> rules{lines[0], lines[1]};
    std::sort(rules.begin(), rules.end(), [](const std::string& a, const std::string& b) {
        return a.find("protocol=TCP") != std::string::npos && b.find("protocol=TCP") == std::string::npos;
    });
    EXPECT_NE(rules[0].find("dir=in program=\"" + program + "\" action=allow enable=yes protocol=TCP"),
              std::string::npos)
        << rules[0];
    EXPECT_NE(rules[1].find("dir=in program=\"" + program + "\" action=allow enable=yes protocol=UDP"),
              std::string::npos)
        << rules[1];
    for (const wchar_t* folder : {L"C:\\Windows\\Setup\\Scripts", L"C:\\Upgrades"})
        EXPECT_FALSE(fs::exists(folder)) << WideToUtf8(folder);
    // Windows removes the link as a link; Wine cannot remove one, and the
    // folder then keeps only it.
    EXPECT_FALSE(fs::exists(L"C:\\Drivers\\left.txt"));
    EXPECT_TRUE(!fs::exists(L"C:\\Drivers") || testsupport::IsReparsePoint(L"C:\\Drivers\\linked"));
    EXPECT_TRUE(fs::exists(outside / L"keep.txt")) << "nothing outside removed";
    inside.reset();
    ::RemoveDirectoryW(L"C:\\Drivers");
    EXPECT_TRUE(RegistryKeyExists(
        HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\QMVelmoraReNew"));
    if (!hadConfig) {
        RegKeyHelper tvmid(HKEY_CURRENT_USER, L"Software\\TvMid");
        EXPECT_EQ(tvmid.GetValue(L"").GetString(), L"TVM-42");
        fs::remove(config);
    }
    RegistryDeleteTree(L"HKEY_CURRENT_USER\\Software\\TvMid");
    if (hadTvMid) {
        ASSERT_TRUE(RegistryCreateKey(HKEY_CURRENT_USER, L"Software\\TvMid"));
        RegKeyHelper(HKEY_CURRENT_USER, L"Software\\TvMid", KEY_WRITE).SetString(L"", oldTvMid, REG_SZ);
    }
}

// Every entry below the folder, at any depth, with its size.
std::vector<std::pair<std::wstring, uintmax_t>> Listing(const fs::path& folder) {
    std::vector<std::pair<std::wstring, uintmax_t>> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        out.emplace_back(fs::relative(entry.path(), folder).wstring(),
                         entry.is_regular_file() ? entry.file_size() : 0);
    std::sort(out.begin(), out.end());
    return out;
}

// The product folder of the prefix moved out of the way for one test and put
// back afterwards; what the test made at its place goes first.
class ProductFolderAside {
public:
    ProductFolderAside()
        : folder_(fs::path(CSrvProduct::GetConfigPath()).parent_path()),
          aside_(folder_.wstring() + L".test-aside") {
        std::error_code ec;
        had_ = fs::exists(folder_);
        if (had_)
            fs::rename(folder_, aside_, ec);
        moved_ = !ec;
    }
    ~ProductFolderAside() {
        std::error_code ec;
        if (!testsupport::IsReparsePoint(folder_.wstring()))
            fs::remove_all(folder_, ec);
        if (had_)
            fs::rename(aside_, folder_, ec);
    }
    bool Moved() const { return moved_ && !fs::exists(folder_); }
    const fs::path& Folder() const { return folder_; }

private:
    fs::path folder_, aside_;
    bool had_ = false, moved_ = false;
};

// A link another user put, before the program ran, at the product folder's
// place or at its run folders' ("temp"), which the door refuses here (the
// system opens a link as what it leads to): the program names the folder in
// a system box and ends with 0 before it writes anything where the link
// leads or starts any child, even for the first run after a reinstall with
// the desktop ready (which starts netsh at once).
class UnsafeFolderTest : public ::testing::TestWithParam<const wchar_t*> {};

TEST_P(UnsafeFolderTest, TheProgramNamesTheFolderAndEndsBeforeAnythingIsWrittenOrStarted) {
    ProductFolderAside product;
    ASSERT_TRUE(product.Moved());
    const fs::path at = *GetParam() ? product.Folder() / GetParam() : product.Folder();
    fs::create_directories(at.parent_path());
    testsupport::TempDir outside(L"outside");
    fs::create_directories(outside / L"theirs");
    std::ofstream(outside / L"theirs" / L"keep.txt") << "not ours";
    const auto before = Listing(outside.path());
    testsupport::TempDir dir(L"unsafe");
    const fs::path record = dir / L"netsh.txt";
    NetshRecord netshRecord(record);
    std::vector<apptest::SeenBox> seen;
    DWORD code = STILL_ACTIVE;
    {
        testsupport::HostLink link(outside.path().wstring(), at.wstring());
        ASSERT_TRUE(link.Made());
        if (testsupport::OpensAsItself(at.wstring()))
            GTEST_SKIP() << "the door sets such a link aside here (the door's tests)";
        FakeDesktop desktop;
        ASSERT_TRUE(desktop.Made());
        ProgramRun run(L"/success");
        ASSERT_TRUE(run.Started());
        apptest::BoxAnswerer boxes(run.Pid());
        boxes.WaitFor(1, 60000);
        code = run.Wait(60000);
        seen = boxes.Seen();
        EXPECT_TRUE(testsupport::IsReparsePoint(at.wstring())) << "the link is left as it is";
    }
    EXPECT_EQ(code, 0u);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"Velmora一键重装");
    EXPECT_EQ(seen[0].text, startup::UnsafeFolderText(at.wstring()));
    EXPECT_TRUE(ReadLines(record).empty()) << "no child started";
    EXPECT_EQ(Listing(outside.path()), before) << "nothing written where the link leads";
}

INSTANTIATE_TEST_SUITE_P(Places, UnsafeFolderTest, ::testing::Values(L"", L"temp"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                             return *info.param ? std::string("RunFolders") : std::string("ProductFolder");
                         });

// The web site of the incomplete-installation box opens through the UI kit's
// opener: only a web address from the account settings is opened.
TEST(StartupTest, TheOfficialSiteOpensOnlyWebAddresses) {
    accounttest::FakeAccountModule& account = accounttest::FakeAccountModule::Install();
    testsupport::TempDir dir(L"browser");
    const fs::path log = dir / L"browser.txt";
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
    const std::wstring previous = account.officialSite;
    account.officialSite = L"mailto:someone@example.test";
    EXPECT_FALSE(startup::OpenOfficialSite(nullptr)) << "an address that is no web page was opened";
    account.officialSite = L"https://example.test/site";
    EXPECT_TRUE(startup::OpenOfficialSite(nullptr));
    // The browser launcher is started, not waited for.
    for (int i = 0; i < 100 && ReadLines(log).empty(); ++i)
        ::Sleep(50);
    ::Sleep(300);
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
    account.officialSite = previous;
    EXPECT_EQ(ReadLines(log), (std::vector<std::string>{"https://example.test/site"}));
}

// A web page goes to the desktop shell, never to this (elevated) program's
// own ShellExecute; when the shell cannot be asked, nothing opens and a box
// names the address for the user to open by hand.
TEST(StartupTest, TheOfficialSiteGoesToTheDesktopShellAndAFailureIsTold) {
    accounttest::FakeAccountModule& account = accounttest::FakeAccountModule::Install();
    testsupport::TempDir dir(L"browser");
    const fs::path log = dir / L"browser.txt";
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
    const std::wstring previous = account.officialSite;
    account.officialSite = L"https://example.test/refused";
    testsupport::DesktopShellStandIn& shell = testsupport::DesktopShellStandIn::Installed();
    shell.Take();
    {
        testsupport::RefusingDesktopShell refusing;
        apptest::BoxAnswerer boxes;
        EXPECT_FALSE(startup::OpenOfficialSite(nullptr));
        ASSERT_TRUE(boxes.WaitFor(1, 5000));
        EXPECT_NE(boxes.Seen()[0].text.find(L"https://example.test/refused"), std::wstring::npos)
            << WideToUtf8(boxes.Seen()[0].text);
    }
    ::Sleep(500);  // a browser launcher would have been started, not waited for
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
    account.officialSite = previous;
    EXPECT_TRUE(ReadLines(log).empty()) << "opened by the program's own shell";
    const auto requests = shell.Take();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].target, L"https://example.test/refused");
}

// The incomplete-installation box shows the error mark beside its line, as
// every box about a problem does; its buttons offer the download and cancel.
TEST(StartupTest, TheIncompleteInstallTipShowsTheErrorMark) {
    apptest::TheApp();
    UiDefHolder definitions;  // the program's own skins and layouts, as start-up loads them
    UiDefHolder::Init(definitions);
    UiDefHolder::LoadGlobal(definitions, ::GetModuleHandleW(nullptr), L"");
    std::unique_ptr<SOUI::SDlgTipChina> tip = startup::MakeIncompleteInstallTip(L"Velmora一键重装");
    struct Seen {
        std::wstring mark, ok, no;
        SOUI::CRect markRect, text;
        bool saved = false;
    };
    static Seen seen;
    static SOUI::SDlgTipChina* box;
    seen = {};
    box = tip.get();
    // Looked at from the box's own message loop, then answered with cancel.
    ::SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR id, DWORD) {
        ::KillTimer(nullptr, id);
        SOUI::SWindow* mark = box->FindChildByName(ControlNameTable.img_tip);
        if (SOUI::ISkinObj* skin = mark ? mark->GetBkgndSkin() : nullptr)
            seen.mark = skin->GetName().c_str();
        if (mark)
            seen.markRect = mark->GetWindowRect();
        seen.text = box->FindChildByName(ControlNameTable.wnd_tip)->GetWindowRect();
        seen.ok = box->FindChildByName(ControlNameTable.btn_ok)->GetWindowText().c_str();
        seen.no = box->FindChildByName(ControlNameTable.btn_no)->GetWindowText().c_str();
        seen.saved = SOUI::SaveRenderTargetPng(
            *box->Render(), (testsupport::ExeDir() / L"app_incomplete_install_tip.png").wstring());
        box->FindChildByName(ControlNameTable.btn_no)->FireCommand();
    });
    EXPECT_EQ(tip->DoModal(nullptr), 2);
    EXPECT_EQ(seen.mark, L"skin_tip_error");
    EXPECT_FALSE(seen.markRect.IsRectEmpty());
    EXPECT_LT(seen.markRect.right, seen.text.left) << "the mark stands left of the line";
    EXPECT_EQ(seen.ok, L"下载软件");
    EXPECT_EQ(seen.no, L"取消");
    EXPECT_TRUE(seen.saved);
    UiDefHolder::Reset(definitions);
}

// A main window that was not created ends the program at once; a message loop
// without a window would wait for ever. The wait below is a bound that only
// such a loop exceeds.
TEST(StartupTest, AMainWindowThatWasNotCreatedEndsTheProgram) {
    SOUI::SApplication* app = apptest::TheApp();
    std::atomic<DWORD> thread{0};
    auto run = std::async(std::launch::async, [&] {
        thread = ::GetCurrentThreadId();
        return startup::RunMainLoop(*app, nullptr);
    });
    const bool ended = run.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!ended)
        ::PostThreadMessageW(thread, WM_QUIT, 0, 0);
    EXPECT_TRUE(ended) << "a message loop runs without a main window";
    EXPECT_EQ(run.get(), -1);
}

}  // namespace
