// The tool actions on the page against the API stand-in: one task per tool
// however often it is clicked, the installer watched until its second process
// ends, the portable tool opened, web links recorded by the browser stand-in
// and other links refused, incomplete files never run, planted files replaced,
// and the page's end not held up by a stalled transfer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <vector>
#include <filesystem>

#include "Share/CodePage.h"
#include "Share/RegKeyHelper.h"
#include "Share/WinApi.h"
#include "UI/toolbox/ToolFiles.h"
#include "Utility/Processes.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "tests/UI/toolbox/ToolboxPageHost.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"
#include "tests/net/NetTestServer.h"
#include "tests/app/BoxAnswerer.h"
#include "tests/support/DesktopShellStandIn.h"
#include "tests/support/HostLink.h"
#include "tests/support/ProgressWait.h"

namespace {

using toolboxtest::Env;
using toolboxtest::Page;
using toolboxtest::WaitFor;

// Where the catalogue's portable tool is served.
const std::string kToolPath = "/programs/VelmoraDemoTool.exe";

// The value of the demo log's line "<prefix><value>[ <pid>]"; empty when absent.
std::string LoggedValue(const std::vector<std::string>& lines, const std::string& prefix, bool withPid) {
    for (const std::string& l : lines) {
        if (l.rfind(prefix, 0) == 0)
            return withPid ? l.substr(prefix.size(), l.rfind(' ') - prefix.size()) : l.substr(prefix.size());
    }
    return {};
}

size_t CountPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
    size_t n = 0;
    for (const std::string& l : lines)
        n += l.rfind(prefix, 0) == 0;
    return n;
}

// The "action" of every usage event sent for the tool, in order.
std::vector<std::string> Actions(Env& env, int toolId) {
    std::vector<std::string> out;
    for (const std::string& record : env.events.Take()) {
        nlohmann::json j = nlohmann::json::parse(record, nullptr, false);
        if (!j.is_object() || !j.contains("ext_data"))
            continue;
        const nlohmann::json& ext = j["ext_data"];
        if (ext.value("ad_app", "") == std::to_string(toolId)) {
            EXPECT_EQ("ad", ext.value("event_type", ""));
            EXPECT_EQ("MainWnd", j.value("window", ""));
            EXPECT_EQ("process", j.value("type", ""));
            out.push_back(ext.value("action", ""));
        }
    }
    return out;
}

// Empties the toolbox folder and removes it. A tool that has just run may
// hold its file a little longer (its process still ending): waits for that.
// Fails once a file stays in use while no demo tool gets on for 60 s.
::testing::AssertionResult RemoveToolFolder() {
    const std::wstring folder = GetToolFolder();
    return testsupport::WaitWhileGettingOn(
        [&](DWORD slice) {
            return WaitFor(
                [&] {
                    toolboxtest::ClearToolFolder();
                    return ::RemoveDirectoryW(folder.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
                },
                static_cast<int>(slice));
        },
        [] {
            return testsupport::ProcessSignsOf({L"VelmoraDemoTool.exe", L"VelmoraDemoSetup.exe"});
        },
        60000, "the toolbox folder's removal");
}

class ToolActions : public ::testing::Test {
protected:
    void SetUp() override {
        // No tool of an earlier test may be found installed.
        EXPECT_TRUE(RemoveToolFolder()) << "a file of the toolbox folder stays in use";
        toolboxtest::RemoveDemoInstall();
    }
    void TearDown() override {
        // A tool the test's page opened last may still be starting: it must
        // find the demo settings (env_, removed after this) to log and end,
        // or it shows a note that nobody closes and holds its file and the
        // test program's output. Its file can go once it has ended.
        EXPECT_TRUE(RemoveToolFolder()) << "a tool the test opened still runs";
        toolboxtest::RemoveDemoInstall();
    }
    // Waits until the action task of the tool has sent its usage event.
    ::testing::AssertionResult WaitEvents(size_t n) {
        return WhileToolsGetOn("the usage event", [&] {
            std::lock_guard<std::mutex> guard(env_.events.lock);
            return env_.events.records.size() >= n;
        });
    }
    // Waits until `done` holds while a tool's download, start or run gets on
    // (a tool's start under Wine takes seconds on a loaded machine): the demo
    // tools' processes use processor time, the toolbox folder or the demo
    // log grows, an event arrives. Fails once all that stood still for 60 s.
    ::testing::AssertionResult WhileToolsGetOn(const std::string& what, const std::function<bool()>& done) {
        const auto signs = [this] {
            size_t events = 0;
            {
                std::lock_guard<std::mutex> guard(env_.events.lock);
                events = env_.events.records.size();
            }
            return "demo log " + std::to_string(env_.DemoLog().size()) + " lines, events " +
                   std::to_string(events) + ", toolbox folder " +
                   testsupport::FolderSignsOf(GetToolFolder()) + ", " +
                   testsupport::ProcessSignsOf({L"VelmoraDemoTool.exe", L"VelmoraDemoSetup.exe"});
        };
        return testsupport::WaitWhileGettingOn(
            [&](DWORD slice) { return WaitFor(done, static_cast<int>(slice)); }, signs, 60000, what);
    }
    Env env_;
};

TEST_F(ToolActions, PortableToolDownloadsOnceAndOpensThenOpensAsInstalled) {
    Page page;
    ASSERT_TRUE(page.WaitShown());
    SOUI::SWindow* tile = page.TilesOfTool(201).at(0);
    const size_t before = env_.Stats(kToolPath).size();
    page.Click(tile);
    page.Click(tile);  // refused: the first click's task is alive
    ASSERT_TRUE(WaitEvents(1));
    ASSERT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") >= 1; }));
    WaitFor([] { return false; }, 500);
    EXPECT_EQ((std::vector<std::string>{"3"}), Actions(env_, 201));
    EXPECT_EQ(1u, CountPrefix(env_.DemoLog(), "tool "));
    // It ran with the program's rights: a TEMP of its own run inside the
    // toolbox folder and the system's folders as its PATH; its TEMP goes once
    // it has ended.
    const std::vector<std::string> log = env_.DemoLog();
    const std::string temp = LoggedValue(log, "tool-env temp=", false);
    EXPECT_EQ(temp.rfind(WideToUtf8(GetToolFolder()) + "\\temp-", 0), 0u) << temp;
    EXPECT_EQ(LoggedValue(log, "tool-env tmp=", false), temp);
    EXPECT_EQ(LoggedValue(log, "tool-env path=", false), WideToUtf8(Utility::SystemFoldersPath()));
    EXPECT_TRUE(WhileToolsGetOn("the end of the tool's run", [&] {
        return !std::filesystem::exists(std::filesystem::u8path(temp));
    })) << temp;
    // One probe and one transfer: the second click started nothing.
    EXPECT_EQ(before + 2, env_.Stats(kToolPath).size());
    for (SOUI::SWindow* w : page.TilesOfTool(201)) {
        EXPECT_EQ(0, page.ProgressOf(w));
        EXPECT_FALSE(w->IsDisabled());
    }
    page.Hover(tile);
    EXPECT_EQ(L"打开", page.ButtonOf(tile)->GetWindowText(TRUE));
    page.Leave(tile);

    page.Click(tile);
    ASSERT_TRUE(WaitEvents(1));
    ASSERT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") >= 2; }));
    EXPECT_EQ((std::vector<std::string>{"4"}), Actions(env_, 201));
}

TEST_F(ToolActions, DownloadProgressShowsOnEveryWindowOfTheTool) {
    Page page;
    ASSERT_TRUE(page.WaitShown());
    // 16 KiB pieces 60 ms apart: a transfer of a few seconds.
    env_.ArmFault(kToolPath, "trickle=60");
    SOUI::SWindow* tile = page.TilesOfTool(201).at(0);
    SOUI::SWindow* banner = page.Banner(2);
    ASSERT_EQ(201, banner->GetID());
    int seenTile = 0, seenBanner = 0;
    page.Click(banner);
    const bool sawBoth = WaitFor(
        [&] {
            seenTile = page.ProgressOf(tile);
            seenBanner = page.ProgressOf(banner);
            return seenTile > 0 && seenBanner > 0;
        },
        20000);
    EXPECT_TRUE(sawBoth) << seenTile << " " << seenBanner;
    EXPECT_EQ(seenTile, seenBanner);
    EXPECT_TRUE(page.Render(L"downloading_100"));
    page.Hover(tile);
    EXPECT_FALSE(page.ButtonOf(tile)->IsVisible());  // no button while it downloads
    ASSERT_TRUE(WaitEvents(1));
    env_.ArmFault(kToolPath, "clear=1");
    EXPECT_EQ(0, page.ProgressOf(tile));
    EXPECT_EQ(0, page.ProgressOf(banner));
    EXPECT_EQ((std::vector<std::string>{"3"}), Actions(env_, 201));
}

TEST_F(ToolActions, InstallerKeepsInstallingUntilItsSecondProcessEndsThenOpensAsInstalled) {
    const std::wstring release = testsupport::UniqueName(L"VelmoraDemoRelease");
    HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, release.c_str());
    ASSERT_NE(nullptr, event);
    ::WritePrivateProfileStringW(L"demo", L"release", release.c_str(),
                                 toolboxtest::DemoSettingsPath().c_str());
    ::WritePrivateProfileStringW(L"demo", L"linger_ms", L"30000", toolboxtest::DemoSettingsPath().c_str());
    Page page;
    ASSERT_TRUE(page.WaitShown());
    const std::vector<SOUI::SWindow*> tiles = page.TilesOfTool(102);
    ASSERT_EQ(1u, tiles.size());
    SOUI::SWindow* tile = tiles[0];
    page.Hover(tile);
    EXPECT_EQ(L"添加", page.ButtonOf(tile)->GetWindowText(TRUE));
    page.Click(page.ButtonOf(tile));
    ASSERT_TRUE(WhileToolsGetOn("the installer's second process",
                                [&] { return CountPrefix(env_.DemoLog(), "linger-start") == 1; }))
        << ::testing::PrintToString(env_.DemoLog()) << ::testing::PrintToString(env_.events.records);
    // The installer itself has ended; its second process keeps the tile busy.
    ASSERT_TRUE(WaitFor([&] { return CountPrefix(env_.DemoLog(), "installed") == 1; }, 1000));
    // It ran elevated with a temporary folder of its own inside the toolbox
    // folder, made with the toolbox's access list, not the user's TEMP.
    int told = 0;
    for (const std::string& line : env_.DemoLog()) {
        if (line.rfind("installed temp=", 0) != 0)
            continue;
        ++told;
        const std::string temp = line.substr(15, line.rfind(' ') - 15);
        const std::string expected = WideToUtf8(GetToolFolder()) + "\\temp-";
        EXPECT_EQ(temp.rfind(expected, 0), 0u) << temp;
        EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(temp))) << temp;
    }
    EXPECT_EQ(told, 1);
    const std::string runTemp = LoggedValue(env_.DemoLog(), "installed temp=", true);
    EXPECT_EQ(LoggedValue(env_.DemoLog(), "setup-env tmp=", true), runTemp);
    EXPECT_EQ(LoggedValue(env_.DemoLog(), "setup-env path=", true), WideToUtf8(Utility::SystemFoldersPath()));
    WaitFor([] { return false; }, 1500);
    EXPECT_TRUE(tile->IsDisabled());
    EXPECT_TRUE(page.ButtonOf(tile)->IsVisible());
    EXPECT_EQ(L"安装中", page.ButtonOf(tile)->GetWindowText(TRUE));
    EXPECT_TRUE(page.Render(L"installer_running_100"));
    page.Leave(tile);
    EXPECT_TRUE(page.ButtonOf(tile)->IsVisible());
    page.Click(tile);  // refused while the action lives
    EXPECT_TRUE(env_.events.Take().empty());

    EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::u8path(runTemp))) << "gone while it installs";
    ::SetEvent(event);
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ((std::vector<std::string>{"2"}), Actions(env_, 102));
    // Once no process of the installer runs, its TEMP is gone.
    EXPECT_TRUE(WhileToolsGetOn("the end of the tool's run", [&] {
        return !std::filesystem::exists(std::filesystem::u8path(runTemp));
    })) << runTemp;
    EXPECT_FALSE(tile->IsDisabled());
    EXPECT_FALSE(page.ButtonOf(tile)->IsVisible());
    EXPECT_EQ(1u, CountPrefix(env_.DemoLog(), "linger-end"));

    page.Hover(tile);
    EXPECT_EQ(L"打开", page.ButtonOf(tile)->GetWindowText(TRUE));
    EXPECT_TRUE(page.Render(L"installed_hover_100"));
    page.host.SetScale(150);
    EXPECT_TRUE(page.Render(L"installed_hover_150"));
    page.host.SetScale(100);
    page.Leave(tile);
    // The installed program is opened by the desktop shell, as the signed-in user.
    testsupport::DesktopShellStandIn::Installed().Take();
    page.Click(tile);
    ASSERT_TRUE(WaitEvents(1));
    ASSERT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
    EXPECT_EQ((std::vector<std::string>{"4"}), Actions(env_, 102));
    EXPECT_EQ(1u, CountPrefix(env_.DemoLog(), "installed"));  // not run again
    const auto opened = testsupport::DesktopShellStandIn::Installed().Take();
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(L"VelmoraDemoTool.exe", std::filesystem::path(opened[0].target).filename().wstring());
    ::CloseHandle(event);
}

std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ToolActions, WebLinksGoToTheBrowserAndOtherLinksNowhere) {
    wchar_t sys[MAX_PATH] = {};
    ::GetSystemDirectoryW(sys, MAX_PATH);
    ASSERT_TRUE(::CopyFileW((testsupport::ExeDir() / L"winebrowser.exe").c_str(),
                            (std::wstring(sys) + L"\\winebrowser.exe").c_str(), FALSE));
    testsupport::TempDir dir(L"browser");
    const std::filesystem::path log = dir / L"opened.txt";
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", log.c_str());
    testsupport::DesktopShellStandIn::Installed().Take();
    Page page;
    ASSERT_TRUE(page.WaitShown());
    page.Click(page.TilesOfTool(103).at(0));  // "C:\Windows\System32\winver.exe"
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ((std::vector<std::string>{"1"}), Actions(env_, 103));
    page.Click(page.TilesOfTool(104).at(0));
    ASSERT_TRUE(WaitEvents(1));
    EXPECT_EQ((std::vector<std::string>{"1"}), Actions(env_, 104));
    ASSERT_TRUE(WaitFor([&] { return !ReadAll(log).empty(); }, 20000));
    WaitFor([] { return false; }, 500);
    EXPECT_EQ(nettest::HttpsUrl("/pages/home.html?from=toolbox") + "\n", ReadAll(log));
    ::SetEnvironmentVariableW(L"VELMORA_BROWSER_LOG", nullptr);
    // Handed to the desktop shell, not opened by this program's own shell.
    const auto opened = testsupport::DesktopShellStandIn::Installed().Take();
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(Utf8ToWide(nettest::HttpsUrl("/pages/home.html?from=toolbox")), opened[0].target);
}

ToolInfo Portable(const std::string& url) {
    ToolInfo tool;
    tool.id = 555;
    tool.tool_name = "demo";
    tool.click_type = kToolClickPortable;
    tool.click_url = url;
    return tool;
}

TEST_F(ToolActions, OnlyACompleteDownloadIsRun) {
    ToolboxHandler handler;
    for (const char* query : {"wronglen=4096", "nolen=1"}) {
        SCOPED_TRACE(query);
        const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe", query));
        toolbox_actions::DoToolAction(handler, tool, nullptr);
        EXPECT_FALSE(Utility::FileExistsNoRedirect(GetToolLocalPath(tool)));
    }
    // http is never fetched, so nothing of it can run either.
    const ToolInfo plain = Portable(nettest::HttpUrl("/" + env_.PathOf("programs/VelmoraDemoTool.exe")));
    toolbox_actions::DoToolAction(handler, plain, nullptr);
    EXPECT_TRUE(nettest::AllRequests("/" + env_.PathOf("programs/VelmoraDemoTool.exe")).empty());
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool "));
    // The same tool from a complete transfer runs.
    const ToolInfo good = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    toolbox_actions::DoToolAction(handler, good, nullptr);
    EXPECT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
}

TEST_F(ToolActions, PlantedFileIsReplacedBeforeAnythingRuns) {
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    ASSERT_TRUE(toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare));
    const std::wstring local = GetToolLocalPath(tool);
    std::ofstream(std::filesystem::path(local), std::ios::binary) << "MZ planted";
    env_.trust.PlantFile(local);
    ToolboxHandler handler;
    EXPECT_FALSE(handler.IsInstalled(tool));
    toolbox_actions::DoToolAction(handler, tool, nullptr);
    EXPECT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
    EXPECT_NE("MZ planted", ReadAll(local).substr(0, 10));
    EXPECT_GT(Utility::GetFileSize64(local), 10000u);
}

// Folders left beside the toolbox folder when it was set aside.
std::vector<std::filesystem::path> SetAside() {
    std::vector<std::filesystem::path> out;
    const std::filesystem::path folder(GetToolFolder());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder.parent_path(), ec))
        if (entry.path().filename().wstring().rfind(folder.filename().wstring() + L".set-aside-", 0) == 0)
            out.push_back(entry.path());
    return out;
}

void RemoveSetAside() {
    std::error_code ec;
    for (const auto& path : SetAside()) {
        // A link goes as a link; a folder with what it holds.
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
            ::RemoveDirectoryW(path.c_str());
        else
            std::filesystem::remove_all(path, ec);
    }
}

TEST_F(ToolActions, AToolboxFolderNotMadeByTheProgramIsSetAsideAndNothingInItRuns) {
    RemoveSetAside();
    const std::wstring folder = GetToolFolder();
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    const std::wstring local = GetToolLocalPath(tool);
    // Another program made the folder (with access for everybody) and left a "tool".
    ASSERT_TRUE(RemoveToolFolder());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    std::ofstream(std::filesystem::path(local), std::ios::binary) << "MZ planted";
    env_.trust.planted.push_back(folder);
    env_.trust.planted.push_back(local);

    ASSERT_TRUE(toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare));
    EXPECT_FALSE(Utility::FileExistsNoRedirect(local)) << "the planted file is gone from the folder";
    const auto aside = SetAside();
    ASSERT_EQ(1u, aside.size());
    EXPECT_EQ("MZ planted", ReadAll((aside[0] / std::filesystem::path(local).filename()).wstring()));
    env_.trust.planted.clear();
    // The new folder is the program's own: used again as it is.
    ASSERT_TRUE(toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare));
    EXPECT_EQ(1u, SetAside().size());

    ToolboxHandler handler;
    toolbox_actions::DoToolAction(handler, tool, nullptr);
    EXPECT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
    EXPECT_GT(Utility::GetFileSize64(local), 10000u);
    RemoveSetAside();
}

// A symbolic link made on the Linux side: Wine shows it as a reparse point,
// as Windows shows a junction.
TEST_F(ToolActions, ALinkInPlaceOfTheToolboxFolderIsRefusedNotFollowed) {
    const std::wstring folder = GetToolFolder();
    testsupport::TempDir elsewhere{L"linked"};
    ASSERT_TRUE(RemoveToolFolder());
    testsupport::HostLink link(elsewhere.path().wstring(), folder);
    ASSERT_TRUE(link.Made());

    EXPECT_FALSE(toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare));
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    ToolboxHandler handler;
    toolbox_actions::DoToolAction(handler, tool, nullptr);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "something went where the link points";
    EXPECT_TRUE(testsupport::IsReparsePoint(folder)) << "left as it is";
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool "));
}

// Where the link can be moved as itself (Windows; here the host's rename of
// the link), one link does not turn the toolbox off: it is set aside, the
// folder made anew, and the tool downloaded and started there; nothing goes
// where the link leads.
TEST_F(ToolActions, ALinkInPlaceOfTheToolboxFolderIsSetAsideAndTheToolRuns) {
    RemoveSetAside();
    const std::wstring folder = GetToolFolder();
    testsupport::TempDir elsewhere{L"linked"};
    ASSERT_TRUE(RemoveToolFolder());
    testsupport::ScopedHostLinkMover mover;
    {
        testsupport::HostLink link(elsewhere.path().wstring(), folder);
        ASSERT_TRUE(link.Made());
        const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
        ToolboxHandler handler;
        toolbox_actions::DoToolAction(handler, tool, nullptr);
        EXPECT_TRUE(
            WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
    }
    EXPECT_EQ(mover.moves, 1);
    EXPECT_FALSE(testsupport::IsReparsePoint(folder)) << "made anew";
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path())) << "something went where the link points";
    const std::vector<std::filesystem::path> aside = SetAside();
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_TRUE(testsupport::IsReparsePoint(aside[0].wstring())) << "the link itself, moved";
    testsupport::RunHostTool(L"rm", testsupport::HostName(aside[0].wstring()));
}

// A started tool's TEMP is removed with what it holds, a link in it as the
// link it is: what the link leads to is never entered.
TEST(RunTemp, IsRemovedWithoutEnteringALinkInIt) {
    testsupport::TempDir outside{L"outside"};
    std::ofstream(outside / L"keep.txt") << "keep";
    testsupport::TempDir base{L"runtemp"};
    const std::filesystem::path temp = base / L"temp-run";
    std::filesystem::create_directories(temp / L"unpacked");
    std::ofstream(temp / L"unpacked" / L"setup.tmp") << "unpacked";
    testsupport::HostLink link(outside.path().wstring(), (temp / L"unpacked" / L"link").wstring());
    ASSERT_TRUE(link.Made());
    { toolbox_files::RunTemp run(temp.wstring()); }
    // Wine cannot remove a host's link: that stays, what the run left goes.
    EXPECT_FALSE(std::filesystem::exists(temp / L"unpacked" / L"setup.tmp"));
    EXPECT_TRUE(std::filesystem::exists(outside / L"keep.txt")) << "removed through the link";
}

// The demo tool as built: a real program that logs its start.
std::filesystem::path DemoToolExe() {
    return testsupport::ExeDir().parent_path().parent_path() / L"demo-tools" / L"VelmoraDemoTool.exe";
}

// On the installed-tool path (the presence test, the hover's button text and
// the open of a tool found on the PC) the folder is checked as on the
// download path: a folder of another owner is refused and nothing in it
// runs, however sound its files look; nothing is changed there either.
TEST_F(ToolActions, OnTheInstalledPathAFolderNotMadeByTheProgramIsRefusedAndNothingRuns) {
    const std::wstring folder = GetToolFolder();
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    const std::wstring local = GetToolLocalPath(tool);
    ASSERT_TRUE(RemoveToolFolder());
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(::CopyFileW(DemoToolExe().c_str(), local.c_str(), FALSE));
    env_.trust.planted.push_back(folder);
    ToolboxHandler handler;
    EXPECT_FALSE(handler.IsInstalled(tool));
    handler.OpenInstalled(tool);
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool "));
    EXPECT_TRUE(Utility::FileExistsNoRedirect(local)) << "left as it is";
    EXPECT_TRUE(SetAside().empty());
}

// A junction (here a Linux symbolic link) in place of the folder, met on the
// installed-tool path: not followed, nothing runs from where it leads.
TEST_F(ToolActions, OnTheInstalledPathALinkInPlaceOfTheFolderIsRefusedAndNothingRuns) {
    const std::wstring folder = GetToolFolder();
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    testsupport::TempDir elsewhere{L"linked"};
    ASSERT_TRUE(
        ::CopyFileW(DemoToolExe().c_str(), (elsewhere / GetToolFileName(tool.click_url)).c_str(), FALSE));
    ASSERT_TRUE(RemoveToolFolder());
    testsupport::HostLink link(elsewhere.path().wstring(), folder);
    ASSERT_TRUE(link.Made());

    ToolboxHandler handler;
    EXPECT_FALSE(handler.IsInstalled(tool));
    handler.OpenInstalled(tool);
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool "));
    EXPECT_TRUE(testsupport::IsReparsePoint(folder)) << "left as it is";
}

// While another process has the tool file open for writing or deleting, it
// could change or swap it: the file is not taken as present and not started.
// Let go, it starts.
TEST_F(ToolActions, AToolFileAnotherProcessHoldsForWritingOrDeletingIsNotStarted) {
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    ASSERT_TRUE(toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kPrepare));
    const std::wstring local = GetToolLocalPath(tool);
    ASSERT_TRUE(::CopyFileW(DemoToolExe().c_str(), local.c_str(), FALSE));
    ToolboxHandler handler;
    for (const wchar_t* right : {L"write", L"delete"}) {
        SCOPED_TRACE(WideToUtf8(right));
        toolboxtest::FileHolder holder(local, right);
        ASSERT_TRUE(holder.Holding());
        EXPECT_FALSE(handler.IsInstalled(tool));
        handler.OpenInstalled(tool);
        const toolbox_files::ToolFolder folder =
            toolbox_files::OpenToolFolder(toolbox_files::FolderUse::kExisting);
        ASSERT_TRUE(folder);
        EXPECT_FALSE(toolbox_files::StartToolFile(folder, GetToolFileName(tool.click_url), {},
                                                  toolbox_files::ToolStart::kProgram));
    }
    WaitFor([] { return false; }, 1000);
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool "));
    EXPECT_TRUE(handler.IsInstalled(tool));
    handler.OpenInstalled(tool);
    EXPECT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
}

// A program an Uninstall key names (any unelevated process may write the
// key) is handed to the desktop shell, which opens it with the signed-in
// user's rights and shows the consent prompt should it ask for more; the
// program never starts it itself. When the shell cannot be asked nothing
// runs and the user is told which program did not open.
TEST_F(ToolActions, AProgramAnUninstallKeyNamesIsOpenedByTheDesktopShell) {
    testsupport::TempDir dir(L"named");
    const std::filesystem::path program = dir / L"Named.exe";
    ASSERT_TRUE(::CopyFileW(DemoToolExe().c_str(), program.c_str(), FALSE));
    const std::wstring name = testsupport::UniqueName(L"VelmoraNamed");
    const std::wstring key = std::wstring(toolbox_files::kUninstallRoots[1]) + L"\\" + name;
    {
        const std::wstring sub = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + name;
        handles::UniqueHKey written;
        ASSERT_EQ(ERROR_SUCCESS,
                  ::RegCreateKeyExW(HKEY_CURRENT_USER, sub.c_str(), 0, nullptr, 0,
                                    KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, written.put(), nullptr));
        const std::wstring icon = program.wstring();
        ::RegSetValueExW(written.get(), L"DisplayIcon", 0, REG_SZ,
                         reinterpret_cast<const BYTE*>(icon.c_str()),
                         static_cast<DWORD>((icon.size() + 1) * sizeof(wchar_t)));
    }
    ToolInfo tool;
    tool.id = 777;
    tool.tool_name = "named";
    tool.click_type = kToolClickInstaller;
    tool.click_url = env_.ProgramUrl("VelmoraDemoSetup.exe");
    tool.config = WideToUtf8(name);
    ToolboxHandler handler;
    testsupport::DesktopShellStandIn& shell = testsupport::DesktopShellStandIn::Installed();
    shell.Take();
    ASSERT_TRUE(handler.IsInstalled(tool));
    {
        testsupport::RefusingDesktopShell refusing;
        apptest::BoxAnswerer boxes;
        handler.OpenInstalled(tool);
        ASSERT_TRUE(boxes.WaitFor(1, 5000));
        EXPECT_NE(boxes.Seen()[0].text.find(program.wstring()), std::wstring::npos)
            << WideToUtf8(boxes.Seen()[0].text);
    }
    WaitFor([] { return false; }, 1500);
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool ")) << "started without the desktop shell";
    EXPECT_EQ(1u, shell.Take().size());

    EXPECT_EQ(0, toolbox_actions::RunToolTask(handler, tool, nullptr, nullptr));
    EXPECT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
    EXPECT_EQ((std::vector<std::string>{"4"}), Actions(env_, 777));
    const auto opened = shell.Take();
    ASSERT_EQ(1u, opened.size());
    EXPECT_EQ(program.wstring(), opened[0].target);
    RegistryDeleteTree(key);
    WaitFor([] { return false; }, 500);  // the tool ends before its folder goes
}

TEST_F(ToolActions, AToolOfTheFormerTemporaryFolderIsNotReused) {
    const ToolInfo tool = Portable(env_.ProgramUrl("VelmoraDemoTool.exe"));
    const std::filesystem::path former = std::filesystem::path(Utility::GetProductTempDir()) / L"toolbox" /
                                         std::filesystem::path(GetToolLocalPath(tool)).filename();
    std::filesystem::create_directories(former.parent_path());
    std::ofstream(former, std::ios::binary) << "MZ former";
    ToolboxHandler handler;
    EXPECT_FALSE(handler.IsInstalled(tool));
    const size_t before = env_.Stats(env_.PathOf("programs/VelmoraDemoTool.exe")).size();
    toolbox_actions::DoToolAction(handler, tool, nullptr);
    EXPECT_TRUE(
        WhileToolsGetOn("the tool's start", [&] { return CountPrefix(env_.DemoLog(), "tool ") == 1; }));
    EXPECT_EQ(before + 2, env_.Stats(env_.PathOf("programs/VelmoraDemoTool.exe")).size()) << "fetched anew";
    std::error_code ec;
    std::filesystem::remove(former, ec);
}

TEST_F(ToolActions, PageEndsSoonDuringAStalledTransfer) {
    Page page;
    ASSERT_TRUE(page.WaitShown());
    env_.ArmFault(kToolPath, "trickle=60000");
    page.Click(page.TilesOfTool(201).at(0));
    WaitFor([] { return false; }, 1500);
    const auto start = std::chrono::steady_clock::now();
    page.handler.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    env_.ArmFault(kToolPath, "clear=1");
    EXPECT_LT(took, std::chrono::seconds(5));
    EXPECT_EQ(0u, CountPrefix(env_.DemoLog(), "tool "));
}

}  // namespace
