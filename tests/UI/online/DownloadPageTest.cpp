// The download page in the online tab's layout: its rows as timer 58 finds
// the figures (rendered at 100 % and 150 %), the reset of a second start,
// a whole run from the work tab's selection to the start-reinstall page, an
// error reaching the container on the UI thread, and closing during a run.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "BLL/ImageCatalogue.h"
#include "Share/CodePage.h"
#include "Share/PathUtils.h"
#include "UI/common/IPartHost.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewDownloadHandler.h"
#include "frame/RunOnUiThread.h"
#include "net/ServiceConfig.h"
#include "net/XLDownloaderHelper.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/BLL/BllTestUtil.h"
#include "tests/BLL/StoreFixture.h"
#include "tests/UI/online/OnlineTestSupport.h"
#include "tests/net/NetTestServer.h"
#include "tests/net/NetTestUtil.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/ToolRuns.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/UiKitMediaWidgets.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The online tab's layout in a host that serves the page as the main window
// does: timers, WM_TIMER to the page, callables from workers.
class TestHost : public SOUI::SHostWnd, public IPartHost {
public:
    TestHost() : SOUI::SHostWnd(L"LAYOUT:TEST_ONLINE_HOST") { Create(nullptr, WS_POPUP, 0, 0, 0, 900, 520); }
    ~TestHost() override {
        if (m_hWnd)
            DestroyWindow();
    }
    OnlineRenewDownloadHandler* page = nullptr;

    HWND GetMainHwnd() override { return m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return GetRoot(); }
    bool SetMainTimer(UINT_PTR id, UINT ms) override { return ::SetTimer(m_hWnd, id, ms, nullptr) != 0; }
    void KillMainTimer(UINT_PTR id) override {
        ::KillTimer(m_hWnd, id);
        killed.push_back(id);
    }
    bool IsDeferredInitDone() const override { return true; }
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override {
        if (msg == WM_TIMER && page) {
            page->OnTimer(static_cast<UINT_PTR>(wParam));
            if (wParam == OnlineRenewDownloadHandler::kProgressTimer) {
                result = 0;
                return TRUE;
            }
        }
        if (msg == UM_RUN_ON_UI) {
            RunQueuedUiCall(hWnd, msg, wParam);
            result = 0;
            return TRUE;
        }
        return SOUI::SHostWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
    }
    std::vector<UINT_PTR> killed;
};

// The container's side: what the page shows, and the other pages' data.
class FakeOwner : public IOnlineRenewOwner {
public:
    std::vector<std::wstring> shown;
    DWORD thread = 0;
    ResourceMap resources;
    std::wstring workDir, peDir;
    SelectedSystemImageInfo image;

    void ShowDownloadCommonError(const std::wstring& text) override { Record(L"text:" + text); }
    void ShowDownloadNeedSpaceError(const std::wstring& d, const std::wstring& s) override {
        Record(L"space:" + d + L":" + s);
    }
    void ShowError(int kind) override { Record(L"kind:" + std::to_wstring(kind)); }
    ResourceMap GetResources() override { return resources; }
    std::wstring GetWorkDir() override { return workDir; }
    std::wstring GetPeDir() override { return peDir; }
    SelectedSystemImageInfo GetSelectedImage() override { return image; }

private:
    void Record(std::wstring what) {
        shown.push_back(std::move(what));
        thread = ::GetCurrentThreadId();
    }
};

std::wstring Text(TestHost& host, const wchar_t* name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"?";
}

bool Shown(TestHost& host, const wchar_t* name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    return w && w->IsVisible();
}

int Bar(TestHost& host, const wchar_t* name) {
    auto* bar = host.FindChildByName2<SOUI::SProgress>(name);
    return bar ? bar->GetValue() : -1;
}

void Render(TestHost& host, const std::wstring& name) {
    host.UpdateLayout();
    SOUI::SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"online_" + name + L"_100"));
    host.SetScale(150);
    host.UpdateLayout();
    SOUI::SaveRenderTargetPng(*host.Render(), uikittest::PngPath(L"online_" + name + L"_150"));
    host.SetScale(100);
}

// Pumps this thread's messages until done() or the time is up.
bool PumpUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > end)
            return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        uikittest::PumpMessages();
    }
    return true;
}

// The page, noting the task context of every preparation it starts.
class NotingPage : public OnlineRenewDownloadHandler {
public:
    using OnlineRenewDownloadHandler::OnlineRenewDownloadHandler;
    // A slow step still held lets go before the page waits for its tasks.
    ~NotingPage() override { EndSlowStep(); }
    void PrepareBootFiles(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
                          const std::shared_ptr<task_scheduler::Context>& context) override {
        size_t count = 0;
        {
            std::lock_guard<std::mutex> hold(lock_);
            contexts_.push_back(context);
            count = contexts_.size();
        }
        // A step of the preparation that takes its time and does not look
        // at the cancel (a dism mount), as the test asks for it: it lasts
        // until the test ends it, however slowly the machine runs the rest.
        if (slowStep && slowStep(count)) {
            std::unique_lock<std::mutex> hold(lock_);
            slowStepEnds_.wait(hold, [this] { return slowStepEnded_; });
        }
        OnlineRenewDownloadHandler::PrepareBootFiles(done, inputs, context);
    }
    // Which preparations (1: the first) begin with the slow step.
    std::function<bool(size_t)> slowStep;
    // Ends the slow step (of this preparation and every later one).
    void EndSlowStep() {
        std::lock_guard<std::mutex> hold(lock_);
        slowStepEnded_ = true;
        slowStepEnds_.notify_all();
    }
    std::vector<std::shared_ptr<task_scheduler::Context>> Contexts() const {
        std::lock_guard<std::mutex> hold(lock_);
        return contexts_;
    }

private:
    mutable std::mutex lock_;
    std::condition_variable slowStepEnds_;
    bool slowStepEnded_ = false;
    std::vector<std::shared_ptr<task_scheduler::Context>> contexts_;
};

class DownloadPageTest : public ::testing::Test {
protected:
    DownloadPageTest() {
        // The program registers its widgets at start-up; the test application does it here.
        static const bool registered = [] {
            SOUI::SApplication* app = uikittest::TheApp();
            RegisterUiKitMediaWidgets(app);
            // The busy indicators' icon font, as the program loads it.
            HMODULE self = ::GetModuleHandleW(nullptr);
            if (HRSRC font = ::FindResourceW(self, MAKEINTRESOURCEW(200), L"RESDATA"))
                app->AddFontFromMemory(::LockResource(::LoadResource(self, font)),
                                       ::SizeofResource(self, font));
            return true;
        }();
        (void)registered;
    }
    void SetUp() override {
        host = std::make_unique<TestHost>();
        page = std::make_unique<NotingPage>(&owner);
        host->page = page.get();
        page->Init(host.get(), host->GetRoot());
        host->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_root")->SetCurSel(1);
        workTab = host->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
        ASSERT_NE(workTab, nullptr);
        owner.image.system_name = "Windows 10";
        owner.image.mirror.mirror_name = "专业版 22H2";
    }
    void TearDown() override {
        host->page = nullptr;
        page.reset();
        host.reset();
    }
    FakeOwner owner;
    std::unique_ptr<TestHost> host;
    std::unique_ptr<NotingPage> page;
    SOUI::STabCtrl* workTab = nullptr;
};

TEST_F(DownloadPageTest, RowsFollowTheFigures) {
    // A start with nothing to download: the task ends at once on an empty work folder.
    page->OnStart();
    EXPECT_EQ(Text(*host, L"text_dst_system"), L"Windows 10 专业版 22H2");
    workTab->SetCurSel(2);
    page->Figures().resourcesPercent = 63;
    page->Figures().resourcesCount = 4;
    page->OnTimer(58);
    EXPECT_TRUE(Shown(*host, L"textanimate_download_file"));
    EXPECT_FALSE(Shown(*host, L"icon_success_download_file"));
    EXPECT_FALSE(Shown(*host, L"textanimate_download_system"));
    EXPECT_EQ(Text(*host, L"text_download_file_percent"), L"63");
    EXPECT_EQ(Text(*host, L"text_download_file_count"), L"4");
    EXPECT_EQ(Bar(*host, L"pg_download_file"), 63);
    Render(*host, L"download_resources");

    page->Figures().resourcesPercent = 100;
    page->Figures().imagePercent = 40;
    page->OnTimer(58);
    EXPECT_FALSE(Shown(*host, L"textanimate_download_file"));
    EXPECT_TRUE(Shown(*host, L"icon_success_download_file"));
    EXPECT_TRUE(Shown(*host, L"textanimate_download_system"));
    EXPECT_FALSE(Shown(*host, L"icon_success_download_system"));
    EXPECT_EQ(Text(*host, L"text_download_system_percent"), L"40");
    EXPECT_EQ(Bar(*host, L"pg_download_system"), 40);
    EXPECT_TRUE(host->killed.empty());
    EXPECT_FALSE(page->IsMsgHandled());
    Render(*host, L"download_image");

    page->Figures().imagePercent = 100;
    page->Figures().imageCount = 1;
    page->OnTimer(58);
    EXPECT_TRUE(Shown(*host, L"icon_success_download_system"));
    EXPECT_EQ(Text(*host, L"text_download_system_count"), L"1");
    EXPECT_EQ(host->killed, (std::vector<UINT_PTR>{58}));
    Render(*host, L"download_done");
}

TEST_F(DownloadPageTest, OtherTimersLeaveThePageAlone) {
    workTab->SetCurSel(2);
    page->Figures().resourcesPercent = 30;
    page->OnTimer(59);
    EXPECT_EQ(Text(*host, L"text_download_file_percent"), L"0");
    EXPECT_FALSE(page->IsMsgHandled());
}

TEST_F(DownloadPageTest, ASecondStartResetsTheRows) {
    workTab->SetCurSel(2);
    page->Figures().resourcesPercent = 100;
    page->Figures().imagePercent = 100;
    page->OnTimer(58);
    ASSERT_TRUE(Shown(*host, L"icon_success_download_file"));
    host->FindChildByName(OnlineRenewDownloadHandler::kPreparationLine)->SetAttribute(L"visible", L"1");
    page->OnStart();
    EXPECT_EQ(page->Figures().resourcesPercent, 0);
    EXPECT_FALSE(Shown(*host, L"icon_success_download_file"));
    EXPECT_FALSE(Shown(*host, L"icon_success_download_system"));
    EXPECT_FALSE(Shown(*host, L"textanimate_download_file"));
    EXPECT_EQ(Text(*host, L"text_download_file_percent"), L"0");
    EXPECT_EQ(Bar(*host, L"pg_download_system"), 0);
    EXPECT_FALSE(Shown(*host, OnlineRenewDownloadHandler::kPreparationLine));
}

// A whole run against the stand-ins.
class DownloadPageRunTest : public DownloadPageTest {
protected:
    // Scaled less than the rest of the program: with the download SDK's state
    // polled every millisecond, the SDK stand-in's hand-over of the finished
    // image (a rename) now and then meets a sharing violation and the image
    // comes over HTTP instead.
    testsupport::ScopedFlowDivisor tenTimesFaster_{10};
    onlinetest::ScopedSettings settings;
    nettest::ScopedIdentity identity;
    onlinetest::ScopedServiceIni service{onlinetest::ProbeUrl(true)};
    testsupport::TempDir work{L"w"};
    testsupport::TempDir pe{L"p"};
    testsupport::TempDir program{L"prog"};
    testsupport::TempDir scratch{L"s"};

    void SetUp() override {
        DownloadPageTest::SetUp();
        ASSERT_TRUE(XLDownloaderHelper::Init());
        for (const wchar_t* sub : {L"pe", L"image", L"main", L"config", L"driver", L"guid", L"upgrades"})
            fs::create_directories(work / sub);
        owner.workDir = work.path().wstring();
        owner.peDir = pe.path().wstring();
        page->SetProgramDir(program.path().wstring());
        page->SetProductDir(program.path().wstring());
        fs::create_directories(program / L"x64");
        fs::copy_file(onlinetest::WinPeProgram(), program / L"x64" / L"QMDuvEzoduPE.exe");
        fs::copy_file(onlinetest::SevenZipExe(), program / L"7z.exe");
        wchar_t path[32768] = {};
        ::GetEnvironmentVariableW(L"PATH", path, 32768);
        oldPath = path;
        ::SetEnvironmentVariableW(L"PATH", (program.path().wstring() + L";" + oldPath).c_str());

        owner.image.system_val = "win11";
        owner.image.mirror.arch = "amdx64";
        owner.image.mirror.mirror_index = 1;
        owner.image.mirror.mirror_version = 22631;
        owner.image.mirror.mirror_suffix = "iso";
        const uint64_t size = 250000;
        owner.image.mirror.mirror_size = size;
        owner.image.mirror.mirror_md5 = onlinetest::Md5Of(nettest::PatternBytes(0, size));
        owner.image.mirror.mirror_url =
            nettest::HttpUrl("/file/" + std::to_string(size) + nettest::UniquePath("img") + "{sp}/w.iso");

        ResourceFileInfo boot;
        boot.url = nettest::HttpUrl("/file/900" + nettest::UniquePath("boot"));
        boot.file_name = "boot.sdi";
        boot.file_size = 900;
        boot.file_md5 = onlinetest::Md5Of(nettest::PatternBytes(0, 900));
        owner.resources["boot"] = boot;
        // The WinPE package: a real WIM, served as the body of its URL.
        const fs::path tree = scratch / L"tree";
        onlinetest::WriteFile(tree / L"Windows" / L"System32" / L"pecmd.ini", "EXEC QMPE.exe\r\n");
        const fs::path wim = scratch / L"pe.wim";
        ASSERT_EQ(onlinetest::RunProgram(L"\"" + onlinetest::SevenZipExe().wstring() + L"\" a -twim \"" +
                                         wim.wstring() + L"\" \"" + (tree / L"Windows").wstring() + L"\""),
                  0);
        const std::string bytes = onlinetest::ReadFile(wim);
        static const char kHex[] = "0123456789abcdef";
        std::string hex;
        for (unsigned char c : bytes) {
            hex += kHex[c >> 4];
            hex += kHex[c & 15];
        }
        ResourceFileInfo package;
        package.url = nettest::HttpUrl("/drv/" + hex + nettest::UniquePath("pe"));
        package.file_name = "QMWinPE_Plus_online.wim";
        package.file_size = bytes.size();
        package.file_md5 = onlinetest::Md5Of(bytes);
        owner.resources[online_boot_entry::PePackageName()] = package;
    }
    void TearDown() override {
        ::SetEnvironmentVariableW(L"PATH", oldPath.c_str());
        DownloadPageTest::TearDown();
    }
    std::wstring oldPath;
};

TEST_F(DownloadPageRunTest, FromTheTabSelectionToTheStartReinstallPage) {
    blltest::BcdStore store;
    settings.settings.onlineMode = L"2";
    workTab->SetCurSel(2);
    EXPECT_EQ(host->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status")->GetCurSel(), 2);
    ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(240)));
    EXPECT_EQ(workTab->GetCurSel(), 3);
    EXPECT_TRUE(owner.shown.empty()) << (owner.shown.empty() ? "" : WideToUtf8(owner.shown[0]));
    PumpUntil([&] { return !host->killed.empty(); }, std::chrono::seconds(5));
    EXPECT_EQ(Text(*host, L"text_download_system_percent"), L"100");
    EXPECT_EQ(Text(*host, L"text_download_file_count"), L"2");
    EXPECT_EQ(page->GetBootCommands().size(), 12u);
    EXPECT_NE(store.Text().find("description=Qamor Windows PE"), std::string::npos);
    EXPECT_TRUE(fs::exists(pe / L"QMWinPE_Plus_online.wim"));
    EXPECT_EQ(service.Reports(),
              (std::vector<std::pair<std::string, int>>{{"http", 200}, {"http", 200}, {"xl", 8}}));
}

// The image is in while 7-Zip still prepares the WinPE image (the recording
// stand-in as "7z.exe", held until the test lets it go): the image row keeps
// its busy indicator below 100 and the line under the rows says what runs.
// The line is hidden while the image downloads; once 7-Zip is let go the
// flow leaves the page.
TEST_F(DownloadPageRunTest, WhileAHeldSevenZipPreparesTheLineSaysSo) {
    ASSERT_TRUE(::CopyFileW(SystemFilePath(L"shutdown.exe").c_str(), (program / L"7z.exe").c_str(), FALSE));
    const fs::path record = scratch / L"tools.txt";
    const fs::path release = scratch / L"release";
    blltest::ScopedEnv runs(L"VELMORA_TOOLS_RECORD", record.wstring());
    blltest::ScopedEnv hold(L"VELMORA_TOOLS_HOLD", release.wstring());
    settings.settings.onlineMode = L"3";
    workTab->SetCurSel(2);
    EXPECT_FALSE(Shown(*host, OnlineRenewDownloadHandler::kPreparationLine));
    ASSERT_TRUE(PumpUntil([&] { return Shown(*host, OnlineRenewDownloadHandler::kPreparationLine); },
                          std::chrono::seconds(180)))
        << (owner.shown.empty() ? "" : WideToUtf8(owner.shown[0]));
    // Some ticks of the rows' timer.
    PumpUntil([] { return false; }, std::chrono::seconds(1));
    EXPECT_EQ(Text(*host, OnlineRenewDownloadHandler::kPreparationLine),
              OnlineRenewDownloadHandler::kPreparationText);
    EXPECT_EQ(workTab->GetCurSel(), 2);
    EXPECT_TRUE(owner.shown.empty());
    // The preparation is still in a 7-Zip step, which nothing has let go.
    const std::vector<testsupport::ToolRun> held = testsupport::ReadToolRuns(record);
    ASSERT_FALSE(held.empty()) << "no 7-Zip step has started";
    EXPECT_EQ(held.back().at(0), L"7z");
    EXPECT_TRUE(Shown(*host, L"textanimate_download_system"));
    EXPECT_FALSE(Shown(*host, L"icon_success_download_system"));
    EXPECT_NE(Text(*host, L"text_download_system_percent"), L"100");
    Render(*host, L"download_preparing");

    onlinetest::WriteFile(release, "");
    EXPECT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(120)));
}

TEST_F(DownloadPageRunTest, InModeThreeTheLinesWaitForTheNextPage) {
    blltest::BcdStore store;
    const std::string before = store.Text();
    settings.settings.onlineMode = L"3";
    workTab->SetCurSel(2);
    ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(240)));
    EXPECT_TRUE(owner.shown.empty());
    EXPECT_EQ(store.Text(), before);
    const auto lines = page->GetBootCommands();
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[11].rfind("bcdedit /bootsequence {", 0), 0u);
}

TEST_F(DownloadPageRunTest, WhenTheSdkFailsTheImageComesOverHttp) {
    settings.settings.onlineMode = L"3";
    const std::string url = owner.image.mirror.mirror_url;
    const std::string path = url.substr(url.find('/', url.find("//") + 2));
    const size_t mark = path.find("{sp}");
    const std::string sdkPath =
        path.substr(0, mark) + WideToUtf8(GetDownloadRoutePath()) + path.substr(mark + 4);
    const std::string httpPath = path.substr(0, mark) + path.substr(mark + 4);
    nettest::Control("/_fault?path=" + sdkPath + "&cut=1000&cutcount=-1");
    nettest::Control("/_fault?path=" + httpPath + "&trickle=400");
    workTab->SetCurSel(2);
    // The image row follows the plain transfer, below 100 until the task ends.
    auto percent = [&] { return std::stoi(WideToUtf8(Text(*host, L"text_download_system_percent"))); };
    ASSERT_TRUE(PumpUntil([&] { return percent() >= 10 && percent() <= 98; }, std::chrono::seconds(180)));
    EXPECT_EQ(Bar(*host, L"pg_download_system"), percent());
    EXPECT_TRUE(Shown(*host, L"textanimate_download_system"));
    Render(*host, L"download_image_http");
    ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(120)));
    EXPECT_TRUE(owner.shown.empty()) << (owner.shown.empty() ? "" : WideToUtf8(owner.shown[0]));
    EXPECT_EQ(service.Reports(), (std::vector<std::pair<std::string, int>>(3, {"http", 200})));
    EXPECT_EQ(onlinetest::ReadFile(work / L"image" / Utf8ToWide(owner.image.mirror.mirror_md5 + ".iso")),
              nettest::PatternBytes(0, 250000));
    nettest::Control("/_fault?path=" + httpPath + "&clear=1");
}

TEST_F(DownloadPageRunTest, AnErrorReachesTheContainerOnItsThread) {
    owner.resources["unknown"] = owner.resources["boot"];
    workTab->SetCurSel(2);
    ASSERT_TRUE(PumpUntil([&] { return !owner.shown.empty(); }, std::chrono::seconds(120)));
    EXPECT_EQ(owner.shown, (std::vector<std::wstring>{L"text:必要文件下载失败，请重试"}));
    EXPECT_EQ(owner.thread, ::GetCurrentThreadId());
    EXPECT_EQ(workTab->GetCurSel(), 2);
}

// A record without an MD5 matches no file, whatever its size: the image of
// the stand-in's catalogue (its answer under "/emptymd5/") and a WinPE
// package listed without one are not taken. The run ends on the error page,
// the log says why, and nothing is made to boot.
TEST_F(DownloadPageRunTest, ARecordWithoutAnMd5EndsOnTheErrorPageAndBootsNothing) {
    blltest::BcdStore store;
    const std::string before = store.Text();
    settings.settings.onlineMode = L"2";
    ::WritePrivateProfileStringW(L"service", L"api_host", Utf8ToWide(nettest::HttpUrl("/emptymd5/")).c_str(),
                                 service_config::GetConfigPath().c_str());
    const std::vector<SystemImageGroup> groups = BLLUtil::GetMirrorList();
    ASSERT_EQ(groups.size(), 1u);
    ASSERT_EQ(groups[0].data.size(), 1u);
    ASSERT_EQ(groups[0].data[0].mirror_md5, "");
    const SelectedSystemImageInfo image = owner.image;
    const ResourceFileInfo package = owner.resources.at(online_boot_entry::PePackageName());
    const struct {
        const char* what;
        std::function<void()> arrange;
        std::wstring shown;
    } cases[] = {
        {"the catalogue's image", [&] { owner.image.mirror = groups[0].data[0]; },
         L"text:系统镜像下载失败，请重试"},
        {"the WinPE package", [&] { owner.resources[online_boot_entry::PePackageName()].file_md5.clear(); },
         L"text:必要文件下载失败，请重试"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        owner.image = image;
        owner.resources[online_boot_entry::PePackageName()] = package;
        owner.shown.clear();
        c.arrange();
        onlinetest::ScopedFileLog log;
        workTab->SetCurSel(4);
        workTab->SetCurSel(2);
        ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                              std::chrono::seconds(240)));
        EXPECT_EQ(owner.shown, std::vector<std::wstring>{c.shown});
        EXPECT_NE(workTab->GetCurSel(), 3);
        EXPECT_TRUE(page->GetBootCommands().empty());
        EXPECT_EQ(store.Text(), before) << "a boot entry was made";
        EXPECT_TRUE(log.HasError(WideToUtf8(L"原因=记录的MD5无效"))) << log.Text();
        EXPECT_FALSE(fs::exists(work / L"image" / L".iso"));
    }
}

TEST_F(DownloadPageRunTest, ClosingDuringTheRunEndsItWithoutAnError) {
    owner.image.mirror.mirror_url += "?slow=2000";
    workTab->SetCurSel(2);
    // Wait until the resources are done and the image and the preparation run.
    ASSERT_TRUE(
        PumpUntil([&] { return page->Figures().resourcesPercent.load() == 100; }, std::chrono::seconds(120)));
    PumpUntil([] { return false; }, std::chrono::seconds(2));
    const auto start = Clock::now();
    host->page = nullptr;
    page.reset();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(60));
    EXPECT_TRUE(owner.shown.empty());
}

// A retry starts a new run only once the run before it has ended: the first
// run's image stalls, and the retry's own run goes through to the end.
TEST_F(DownloadPageRunTest, ARetryEndsTheRunBeforeIt) {
    blltest::BcdStore store;
    settings.settings.onlineMode = L"2";
    const std::string fast = owner.image.mirror.mirror_url;
    owner.image.mirror.mirror_url += "?slow=60000";
    workTab->SetCurSel(2);
    ASSERT_TRUE(
        PumpUntil([&] { return page->Contexts().size() == 1 && page->Figures().resourcesPercent == 100; },
                  std::chrono::seconds(120)));
    const std::shared_ptr<task_scheduler::Context> first = page->Contexts()[0];

    owner.image.mirror.mirror_url = fast;
    workTab->SetCurSel(4);
    workTab->SetCurSel(2);  // the retry
    EXPECT_EQ(first->command.load(), task_scheduler::kCommandCancel);
    // Its body has returned by now; the pool marks it at once.
    EXPECT_TRUE(PumpUntil([&] { return first->state.load() == task_scheduler::kStateFinished; },
                          std::chrono::seconds(5)))
        << "the first run still runs beside the retry";

    ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(240)));
    EXPECT_TRUE(owner.shown.empty()) << (owner.shown.empty() ? "" : WideToUtf8(owner.shown[0]));
    EXPECT_EQ(workTab->GetCurSel(), 3);
    // One run's work: one pair of entries, one marker.
    const std::string text = store.Text();
    size_t pairs = 0;
    for (size_t at = text.find("description=Qamor Windows PE"); at != std::string::npos;
         at = text.find("description=Qamor Windows PE", at + 1))
        ++pairs;
    EXPECT_EQ(pairs, 1u) << text;
    EXPECT_EQ(std::distance(fs::directory_iterator(work / L"guid"), fs::directory_iterator()), 1);
}

// A retry while the run before is still in a step that does not look at
// the cancel (a dism mount, a folder copy): the window goes on painting and
// taking input (its rows at work), and the retry's own run begins once the
// run before has ended, then goes through to the end.
TEST_F(DownloadPageRunTest, ARetryDuringASlowStepKeepsTheWindowGoing) {
    blltest::BcdStore store;
    settings.settings.onlineMode = L"2";
    page->slowStep = [](size_t n) { return n == 1; };
    workTab->SetCurSel(2);
    ASSERT_TRUE(PumpUntil([&] { return page->Contexts().size() == 1; }, std::chrono::seconds(120)));
    const std::shared_ptr<task_scheduler::Context> first = page->Contexts()[0];

    workTab->SetCurSel(4);
    const auto retried = Clock::now();
    workTab->SetCurSel(2);  // the retry
    EXPECT_LT(Clock::now() - retried, std::chrono::milliseconds(1000)) << "the retry held the window";
    EXPECT_EQ(first->command.load(), task_scheduler::kCommandCancel);
    EXPECT_TRUE(page->IsWaitingForPreviousRun());
    // Timers and painting go on meanwhile: the rows show their work.
    EXPECT_TRUE(
        PumpUntil([&] { return Shown(*host, L"textanimate_download_file"); }, std::chrono::seconds(3)));
    EXPECT_EQ(first->state.load(), task_scheduler::kStateRunning) << "the slow step was to be still running";
    EXPECT_EQ(page->Contexts().size(), 1u) << "the retry's run began beside the run before";
    Render(*host, L"download_waiting_for_previous_run");
    page->EndSlowStep();

    ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(240)));
    EXPECT_TRUE(owner.shown.empty()) << (owner.shown.empty() ? "" : WideToUtf8(owner.shown[0]));
    EXPECT_EQ(page->Contexts().size(), 2u);
    EXPECT_FALSE(page->IsWaitingForPreviousRun());
    const std::string text = store.Text();
    size_t pairs = 0;
    for (size_t at = text.find("description=Qamor Windows PE"); at != std::string::npos;
         at = text.find("description=Qamor Windows PE", at + 1))
        ++pairs;
    EXPECT_EQ(pairs, 1u) << "the stopped run changed the boot store too: " << text;
}

// A run before that does not end within the limit: the error page says so
// and the new run does not begin beside it; the retry after it has ended
// goes through.
TEST_F(DownloadPageRunTest, ARunBeforeThatDoesNotEndInTimeIsSaid) {
    settings.settings.onlineMode = L"3";
    page->SetStopWaitLimit(std::chrono::milliseconds(1500));
    page->slowStep = [](size_t n) { return n == 1; };
    workTab->SetCurSel(2);
    ASSERT_TRUE(PumpUntil([&] { return page->Contexts().size() == 1; }, std::chrono::seconds(120)));
    const std::shared_ptr<task_scheduler::Context> first = page->Contexts()[0];
    workTab->SetCurSel(4);
    const auto retried = Clock::now();
    workTab->SetCurSel(2);
    ASSERT_TRUE(PumpUntil([&] { return !owner.shown.empty(); }, std::chrono::seconds(10)));
    EXPECT_GE(Clock::now() - retried, std::chrono::milliseconds(1400));
    EXPECT_EQ(owner.shown, (std::vector<std::wstring>{std::wstring(L"text:") +
                                                      OnlineRenewDownloadHandler::kPreviousRunText}));
    EXPECT_FALSE(page->IsWaitingForPreviousRun());
    EXPECT_EQ(page->Contexts().size(), 1u) << "a run began beside the one that had not ended";
    // The retry once the run before has ended.
    page->EndSlowStep();
    ASSERT_TRUE(PumpUntil([&] { return first->state.load() == task_scheduler::kStateFinished; },
                          std::chrono::seconds(30)));
    owner.shown.clear();
    workTab->SetCurSel(4);
    workTab->SetCurSel(2);
    ASSERT_TRUE(PumpUntil([&] { return workTab->GetCurSel() == 3 || !owner.shown.empty(); },
                          std::chrono::seconds(240)));
    EXPECT_TRUE(owner.shown.empty()) << (owner.shown.empty() ? "" : WideToUtf8(owner.shown[0]));
    EXPECT_EQ(page->Contexts().size(), 2u);
}

}  // namespace
