// Both flows of the real program on the demo machine, driven through the
// main window's controls inside the session run-e2e.sh prepared. Each flow
// runs in a process of its own (the program starts once a process): the
// wrapper picks one with the test filter and checks from Linux what it left.
// The last press of a flow ends the program and with it this process, so
// what the driver saw goes to the result file as it happens.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Share/CodePage.h"
#include "UI/main/CMainDlg.h"
#include "UI/online/OnlineDownloadTask.h"
#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/udisk/UDiskDownloadTask.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "UI/udisk/UDiskRenewSelectWorkHandler.h"
#include "UI/common/HardwareInfoDlg.h"
#include "testworld/demoworld/DemoWorld.h"
#include "shipped/node/NodeTestApi.h"
#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SPanel.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/e2e/FlowDriver.h"
#include "tests/support/FastFlowClock.h"
#include "tests/support/HeldStep.h"
#include "uikit/SDlgWke.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SWkeWebkit.h"

// The flows' fixed pauses and polls run scaled down: the runs check what the
// flows do, not how long they wait. A state the driver must see that lasts
// only a pause (a download page complete, the PC check's rows before the
// checks) is held for it (testsupport::HeldStep) until it has looked.
VELMORA_FAST_FLOW_CLOCK();

namespace {

using std::chrono::seconds;

constexpr const wchar_t* kMainTab = L"tabctrl_main";
constexpr const wchar_t* kOnlineWork = L"tabctrl_page_online_renew_work";
constexpr const wchar_t* kUsbWork = L"tabctrl_page_udisk_renew_work";
constexpr int kOnlineErrorPage = 4;
constexpr int kUsbErrorPage = 3;
// The image percent at which a download page is seen at work: enough of a
// bar to see (the stand-in sends the image slowly until the driver clears it).
constexpr int kImageSeen = 10;

// Writes each test's end to the result file and, once every test has run,
// ends the process with the tests' verdict: the program's own shutdown would
// end it with 0 whatever the tests found.
class ResultListener : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo& info) override {
        e2e::Record(std::string(info.test_suite_name()) + "." + info.name() +
                    (info.result()->Passed() ? " passed" : " failed"));
    }
    void OnTestPartResult(const ::testing::TestPartResult& part) override {
        if (!part.failed())
            return;
        const std::string where =
            std::string(part.file_name() ? part.file_name() : "") + ":" + std::to_string(part.line_number());
        e2e::Record("failure: " + where + ": " + part.summary());
        // The step in a line: the file's name, the line and the summary's
        // last line (the step's own words where it gives them).
        std::string summary = part.summary();
        while (!summary.empty() && (summary.back() == '\n' || summary.back() == ' '))
            summary.pop_back();
        const std::string file = where.substr(where.find_last_of("\\/") + 1);
        e2e::Record("step failed: " + file + ": " + summary.substr(summary.find_last_of('\n') + 1));
        // What the screen showed at the step, and the dialog the driver stood on.
        e2e::SaveFailurePictures();
    }
    void OnTestProgramEnd(const ::testing::UnitTest& unit) override {
        if (started_) {
            // The process ends without the world's end: what the program
            // wrote to FAT drives is written into the disk images first.
            if (demoworld::DemoWorld* demo = demoworld::RunningDemoWorld())
                for (char letter = 'D'; letter <= 'Z'; ++letter)
                    demo->world().FlushDrive(letter);
            fflush(stdout);
            ::TerminateProcess(::GetCurrentProcess(), unit.Passed() ? 0 : 1);
        }
    }

public:
    static bool started_;
};
bool ResultListener::started_ = false;

struct ListenerInstaller {
    ListenerInstaller() { ::testing::UnitTest::GetInstance()->listeners().Append(new ResultListener); }
} installListener;

// The program up, its welcome dialog answered; the online tab shows.
void StartAndWelcome(e2e::FlowDriver& driver) {
    ResultListener::started_ = true;
    ASSERT_TRUE(driver.StartProgram(seconds(120))) << "the main window did not show within 120 s";
    e2e::DialogSeen welcome;
    ASSERT_TRUE(driver.WaitForDialog(&welcome, seconds(60))) << "no welcome dialog within 60 s";
    EXPECT_EQ(welcome.confirm, L"好的");
    ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm", L"welcome"));
    ASSERT_TRUE(driver.WaitFor([](SOUI::SHostWnd&) { return true; }, seconds(5)));
    EXPECT_EQ(driver.TabPage(kMainTab), 0);
}

// The catalogue's default image is proposed on the choose page; false once
// the program has stood still for the limit.
bool WaitForProposal(const e2e::FlowDriver& driver, const wchar_t* button, seconds stall) {
    return driver.WaitWhileMoving(
        [button](SOUI::SHostWnd& host) {
            SOUI::SWindow* text = host.FindChildByName(L"text_select_system");
            SOUI::SWindow* b = host.FindChildByName(button);
            return text && !text->GetWindowText().IsEmpty() && b && !b->IsDisabled(TRUE);
        },
        nullptr, stall);
}

// A figure a page shows as text ("37" or "37%"), or -1.
int FigureOf(const std::wstring& text) {
    try {
        return text.empty() ? -1 : std::stoi(text);
    } catch (const std::exception&) {
        return -1;
    }
}

// The figure of the shown control of that name, or -1.
int ShownFigure(SOUI::SHostWnd& host, const wchar_t* name) {
    SOUI::SWindow* w = e2e::FindShown(host.GetRoot(), name);
    return w ? FigureOf(w->GetWindowText().c_str()) : -1;
}

std::wstring ShownText(SOUI::SHostWnd& host, const wchar_t* name) {
    SOUI::SWindow* w = e2e::FindShown(host.GetRoot(), name);
    return w ? std::wstring(w->GetWindowText().c_str()) : std::wstring();
}

// For FlowDriver::ShotWhen: 1 once the download page of that work tab shows
// both rows complete, -1 when the tab has moved on, 0 meanwhile.
int DownloadDone(SOUI::SHostWnd& host, const wchar_t* workTab, int downloadPage) {
    auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(workTab));
    if (tab == nullptr || tab->GetCurSel() != downloadPage)
        return -1;
    return ShownFigure(host, L"text_download_file_percent") == 100 &&
                   ShownFigure(host, L"text_download_system_percent") == 100
               ? 1
               : 0;
}

bool Contains(const std::wstring& text, const std::wstring& part) {
    return text.find(part) != std::wstring::npos;
}

// The environment test's rows that have passed.
int PassedChecks(SOUI::SHostWnd& host) {
    int passed = 0;
    for (const wchar_t* row : {L"icon_success_env_one", L"icon_success_env_two", L"icon_success_env_three",
                               L"icon_success_env_four"})
        passed += e2e::FindShown(host.GetRoot(), row) != nullptr ? 1 : 0;
    return passed;
}

// What the flows show of their progress, for the waits that fail only when a
// flow stands still: the tabs' pages, the running dialog, the rows' statuses
// and figures (not the busy indicators, which move while nothing else does).
std::wstring FlowProgress(SOUI::SHostWnd& host) {
    std::wstring state;
    for (const wchar_t* tabName : {kMainTab, kOnlineWork, kUsbWork}) {
        auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(tabName));
        state += std::to_wstring(tab ? tab->GetCurSel() : -1) + L",";
    }
    state += e2e::FlowDriver::DialogLayout() + L"|" + std::to_wstring(PassedChecks(host));
    for (const wchar_t* name :
         {L"text_env_one_status", L"text_env_two_status", L"text_env_three_status", L"text_env_four_status",
          L"text_download_file_count", L"text_download_file_percent", L"text_download_system_count",
          L"text_download_system_percent", L"text_install_status", L"text_install_progress"})
        state += L"|" + ShownText(host, name);
    return state;
}

// The image chooser opened from the choose page shows the catalogue's images
// and is closed again.
void LookAtTheImageChooser(const e2e::FlowDriver& driver) {
    ASSERT_TRUE(driver.Press(L"btn_select_system"));
    e2e::DialogSeen chooser;
    ASSERT_TRUE(driver.WaitForDialog(&chooser, seconds(30))) << "the image chooser did not open";
    EXPECT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd&) {
            return e2e::FindShown(e2e::FlowDriver::DialogRoot(), L"text_display_name") != nullptr;
        },
        seconds(60)))
        << "the image chooser showed no image within 60 s";
    ASSERT_TRUE(driver.WaitForDialog(&chooser, seconds(5)));
    e2e::Record("online: image chooser " + WideToUtf8(chooser.layout));
    EXPECT_TRUE(Contains(chooser.texts, L"专业版")) << WideToUtf8(chooser.texts);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_cancel", L"online-image-chooser"));
}

// The hardware-information dialog with the machine's facts. The online tab's
// dashboard, whose page opens it, is not switched on in this program: the
// driver opens it as that page's script call does.
void LookAtTheHardwareDialog(const e2e::FlowDriver& driver) {
    driver.Post([] { OpenHardwareInfoDlg(); });
    ASSERT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd&) { return e2e::FlowDriver::DialogLayout() == L"LAYOUT:XML_DLG_HARDWARE_INFO"; },
        seconds(30)))
        << "the hardware-information dialog did not open";
    // Its own text: the facts loaded, the running Windows named.
    EXPECT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd&) {
            SOUI::SWindow* version = e2e::FindShown(e2e::FlowDriver::DialogRoot(), L"text_system_version");
            return version != nullptr && !version->GetWindowText().IsEmpty();
        },
        nullptr, seconds(120)))
        << "the hardware facts were not shown, and the program stood still for 120 s";
    e2e::DialogSeen seen;
    ASSERT_TRUE(driver.WaitForDialog(&seen, seconds(5)));
    std::wstring version;
    driver.OnUi([&](SOUI::SHostWnd&) {
        if (SOUI::SWindow* w = e2e::FindShown(e2e::FlowDriver::DialogRoot(), L"text_system_version"))
            version = w->GetWindowText().c_str();
    });
    e2e::Record("online: hardware information " + WideToUtf8(version));
    EXPECT_TRUE(Contains(seen.texts, L"配置详情")) << WideToUtf8(seen.texts);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_back", L"online-hardware-info"));
}

template <class T>
T NodeExport(const char* name) {
    HMODULE node = ::GetModuleHandleW(L"node.dll");
    FARPROC p = node ? ::GetProcAddress(node, name) : nullptr;
    return reinterpret_cast<T>(reinterpret_cast<void*>(p));
}

// What a web view shows (its title and address), as the web engine knows it.
NodeViewInfo ViewOf(wkeWebView view) {
    NodeViewInfo info{};
    if (auto get = NodeExport<NodeTestGetViewInfoFn>("nodeTestGetViewInfo"); get && view)
        get(view, &info);
    return info;
}

// The login web dialog: the caption's login page opened as the account pages
// ask for it, and its QQ sign-in chosen as the page's button does (the call
// the page makes), which opens the dialog over the login page.
void LookAtTheLoginDialog(const e2e::FlowDriver& driver) {
    ::PostMessageW(driver.MainWindow(), UM_WKE_USER_LOGIN, 0, 0);
    std::string pageUrl;
    ASSERT_TRUE(driver.WaitFor(
        [&](SOUI::SHostWnd&) {
            auto* page = dynamic_cast<SOUI::SDlgWke*>(
                e2e::FlowDriver::DialogRoot() ? e2e::FlowDriver::DialogRoot()->GetContainer() : nullptr);
            const NodeViewInfo info = ViewOf(page ? page->GetWebView() : nullptr);
            pageUrl = info.url;
            return std::wstring(info.title) == L"登录" && !info.loading;
        },
        seconds(60)))
        << "the login page did not load";
    const size_t host = pageUrl.find('/', pageUrl.find("//") + 2);
    const std::string qq = pageUrl.substr(0, host) + "/account/qqlogin";
    int called = 0;
    driver.OnUi([&](SOUI::SHostWnd&) {
        auto* page = dynamic_cast<SOUI::SDlgWke*>(e2e::FlowDriver::DialogRoot()->GetContainer());
        auto call = NodeExport<NodeTestCallFunctionFn>("nodeTestCallFunction");
        wchar_t answer[64] = {};
        if (page && call)
            called = call(page->GetWebView(), ("jsQQLoginClick(\"" + qq + "\")").c_str(), answer, 64);
    });
    ASSERT_NE(called, 0) << "the login page's QQ sign-in could not be called";
    // Its own text: the dialog's title and the sign-in page loaded in it.
    ASSERT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd&) {
            SOUI::SWindow* root = e2e::FlowDriver::DialogRoot();
            if (e2e::FlowDriver::DialogLayout() != L"LAYOUTGLOBAL:XML_DLG_QQ_LOGIN" || !root)
                return false;
            auto* view = dynamic_cast<SOUI::SWkeWebkit*>(e2e::FindShown(root, L"wke_login"));
            SOUI::SWindow* title = e2e::FindShown(root, L"text_title");
            return view && title && title->GetWindowText() == L"Velmora一键重装" &&
                   std::wstring(ViewOf(view->GetWebView()).title) == L"QQ登录";
        },
        seconds(60)))
        << "the QQ sign-in page did not show in the login dialog";
    e2e::Record("online: login dialog over the login page");
    ASSERT_TRUE(driver.AnswerDialog(L"btn_close", L"login-dialog"));
    ASSERT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd&) { return e2e::FlowDriver::DialogLayout() == L"LAYOUTGLOBAL:XML_WKEDLG"; },
        seconds(10)));
    ASSERT_TRUE(driver.AnswerDialog(L"btn_close", L"login-page"));
}

// Whether the wrapper still has the stand-in send the image slowly: the first
// pass through the downloads is seen at work and clears it.
bool g_imageSlow = true;

// From the choose page through the environment test and its confirmation
// to the end of the downloads and the WinPE preparation: `page` is the work
// page the flow ends on (3 the restart page, 4 the error page). `shot`
// names the pass ("online" the last). The first pass saves the pages at
// work, the last the download page complete.
void ThroughTheDownloads(const e2e::FlowDriver& driver, const std::wstring& shot, int& page) {
    page = -1;
    const bool atWork = g_imageSlow;
    // Mid-way the flow is held before the checks: the rows before the last
    // have passed and the last waits for them.
    std::optional<testsupport::HeldStep> beforeChecks;
    if (atWork)
        beforeChecks.emplace(OnlineRenewEnvTestHandler::kBeforeChecksStep);
    ASSERT_TRUE(driver.Press(L"btn_renew"));
    ASSERT_TRUE(driver.WaitForPage(kOnlineWork, 1, seconds(10))) << "the environment test did not show";
    if (atWork) {
        EXPECT_TRUE(driver.WaitWhileMoving(
            [](SOUI::SHostWnd& host) {
                const int passed = PassedChecks(host);
                return passed >= 1 && passed < 4;
            },
            FlowProgress, seconds(120)))
            << "the environment test was not seen mid-way";
        EXPECT_TRUE(driver.Shot(L"online-1-environment-test-at-work"));
        beforeChecks.reset();
    }

    // The environment test passes and the confirmation opens (or the error
    // page shows, which ends the run at once).
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kOnlineWork));
            return (tab && tab->GetCurSel() == kOnlineErrorPage) || e2e::FlowDriver::DialogShown();
        },
        FlowProgress, seconds(180)))
        << "neither a confirmation nor the error page, and no progress for 180 s";
    // A reinstall an earlier run on this machine left for the next restart is
    // withdrawn only once the user agrees: the box says so before the test
    // takes its entry out, and the test goes on to its confirmation.
    e2e::DialogSeen earlier;
    if (driver.TabPage(kOnlineWork) != kOnlineErrorPage && driver.WaitForDialog(&earlier, seconds(5)) &&
        Contains(earlier.texts, L"之前设置的系统重装将被取消")) {
        e2e::Record("online: the earlier run's reinstall withdrawn");
        ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm"));
        ASSERT_TRUE(driver.WaitWhileMoving(
            [](SOUI::SHostWnd& host) {
                auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kOnlineWork));
                return (tab && tab->GetCurSel() == kOnlineErrorPage) || e2e::FlowDriver::DialogShown();
            },
            FlowProgress, seconds(180)))
            << "neither a confirmation nor the error page, and no progress for 180 s";
    }
    if (driver.TabPage(kOnlineWork) == kOnlineErrorPage) {
        driver.Shot(shot + L"-4-error");
        FAIL() << "the environment test ended on the error page";
    }
    // Its end: every check passed, under the confirmation.
    int passed = 0;
    driver.OnUi([&](SOUI::SHostWnd& host) { passed = PassedChecks(host); });
    EXPECT_EQ(passed, 4);
    if (atWork) {
        EXPECT_TRUE(driver.Shot(L"online-1-environment-test-passed"));
    }
    e2e::DialogSeen confirm;
    ASSERT_TRUE(driver.WaitForDialog(&confirm, seconds(5)));
    e2e::Record("online: confirmation " + WideToUtf8(confirm.layout));
    // The confirm button counts down while it is locked (as it opened: the
    // count-down runs on the flows' scaled clock).
    EXPECT_TRUE(Contains(confirm.confirmAtOpening, L"继续重装(")) << WideToUtf8(confirm.confirmAtOpening);
    // Agreed, and confirmed once its count-down has let the button go.
    ASSERT_TRUE(driver.AnswerDialog(L"chk_protocol", atWork ? L"online-confirmation" : L"", false));
    ASSERT_TRUE(driver.WaitForDialogControl(L"btn_confirm", seconds(30))) << "the confirmation stays locked";
    // The pass pictured complete is held there until the picture is taken:
    // the page shows both rows complete only for the pause before the next page.
    std::optional<testsupport::HeldStep> complete;
    if (shot == L"online")
        complete.emplace(online_download::kDownloadDoneStep);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm"));

    ASSERT_TRUE(driver.WaitForPage(kOnlineWork, 2, seconds(30))) << "the download page did not show";
    // At work: the resources are in and part of the image has come (the
    // wrapper has the stand-in send the image slowly until it is cleared).
    if (atWork) {
        EXPECT_TRUE(driver.WaitWhileMoving(
            [](SOUI::SHostWnd& host) {
                return e2e::FindShown(host.GetRoot(), L"icon_success_download_file") != nullptr &&
                       ShownFigure(host, L"text_download_system_percent") >= kImageSeen;
            },
            FlowProgress, seconds(300)))
            << "the image download was not seen at work, and no progress for 300 s";
        std::wstring percent;
        driver.OnUi(
            [&](SOUI::SHostWnd& host) { percent = ShownText(host, L"text_download_system_percent"); });
        e2e::Record("online: the image at " + WideToUtf8(percent) + "%");
        EXPECT_GT(FigureOf(percent), 0);
        EXPECT_TRUE(driver.Shot(L"online-2-download-at-work"));
        ASSERT_TRUE(e2e::AskStandIn(L"VELMORA_E2E_IMAGE_CLEAR")) << "the slow images could not be cleared";
        g_imageSlow = false;
    }
    // Its end: both rows complete, for the moment before the next page.
    if (complete) {
        EXPECT_TRUE(driver.ShotWhen([](SOUI::SHostWnd& host) { return DownloadDone(host, kOnlineWork, 2); },
                                    L"online-2-download-done", seconds(600), FlowProgress))
            << "the download page was not seen complete (held there: "
            << (complete->Arrivals() > 0 ? "yes" : "no") << ")";
        complete.reset();
    }
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kOnlineWork));
            return tab && tab->GetCurSel() >= 3;
        },
        FlowProgress, seconds(600)))
        << "downloads and preparation did not end, and made no progress for 600 s";
    page = driver.TabPage(kOnlineWork);
}

std::wstring EnvironmentText(const wchar_t* name) {
    wchar_t value[1024] = {};
    const DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
    return n > 0 && n < 1024 ? std::wstring(value, n) : std::wstring();
}

// The folder of the run's state (where the result file is).
std::wstring StateFolder() {
    const std::wstring results = EnvironmentText(L"VELMORA_E2E_RESULTS");
    return results.substr(0, results.find_last_of(L'\\'));
}

// The mount or staging folders the WinPE preparation left in the work
// folder's "pe" (named by a GUID), on whichever drive holds it, in the order
// the folder lists them.
std::vector<std::wstring> MountFolders() {
    std::vector<std::wstring> found;
    for (wchar_t letter = L'D'; letter <= L'Z'; ++letter) {
        const std::wstring pe = std::wstring(1, letter) + L":\\$$QMVelmoraReNew$$\\pe\\";
        WIN32_FIND_DATAW data;
        HANDLE find = ::FindFirstFileW((pe + L"{*").c_str(), &data);
        if (find == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                found.push_back(pe + data.cFileName);
        } while (::FindNextFileW(find, &data));
        ::FindClose(find);
    }
    return found;
}

// The mounts dism lists for the product's folders.
std::vector<std::wstring> MountRecords() {
    std::vector<std::wstring> found;
    HKEY mounts = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\WIMMount\\Mounted Images", 0,
                        KEY_READ | KEY_WOW64_64KEY, &mounts) != ERROR_SUCCESS)
        return found;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD size = 256;
        if (::RegEnumKeyExW(mounts, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        wchar_t path[1024] = {};
        DWORD bytes = sizeof(path) - sizeof(wchar_t);
        if (::RegGetValueW(mounts, name, L"Mount Path", RRF_RT_REG_SZ, nullptr, path, &bytes) ==
                ERROR_SUCCESS &&
            std::wstring(path).find(L"QMVelmoraReNew") != std::wstring::npos)
            found.push_back(path);
    }
    ::RegCloseKey(mounts);
    return found;
}

// From the error page back to the choose page, with the image still chosen.
void BackHome(const e2e::FlowDriver& driver, const wchar_t* panel) {
    ASSERT_TRUE(driver.PressIn(panel, L"btn_error_back_home"));
    ASSERT_TRUE(driver.WaitForPage(kOnlineWork, 0, seconds(10))) << "back home did not show the choose page";
    ASSERT_TRUE(WaitForProposal(driver, L"btn_renew", seconds(30)));
}

// A pass that ends on the download error page: what it says.
std::wstring DownloadError(const e2e::FlowDriver& driver) {
    return driver.TextWithin(L"wnd_download_error_common", L"text_common_error");
}

// For FlowDriver::ShotWhen: 1 once the download error page shows its own
// text, 0 before.
std::function<int(SOUI::SHostWnd&)> ErrorPageSays(std::wstring error) {
    return [error](SOUI::SHostWnd& host) {
        SOUI::SWindow* panel = e2e::FindShown(host.GetRoot(), L"wnd_download_error_common");
        SOUI::SWindow* text = panel ? e2e::FindShown(panel, L"text_common_error") : nullptr;
        return text && std::wstring(text->GetWindowText().c_str()) == error ? 1 : 0;
    };
}

// Two passes that fail, each followed by the way back: the third change of
// the boot store, then a dism mount (dism mode: 7-Zip out of the program
// folder). Each leaves nothing behind.
void FaultPasses(const e2e::FlowDriver& driver) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring folder = self;
    folder = folder.substr(0, folder.find_last_of(L'\\'));
    const std::wstring sevenZip = folder + L"\\7z.exe", away = folder + L"\\7z.exe.away";

    // 1. The third store-changing bcdedit run fails: what the run made is
    // taken out again (the wrapper checks the store after the last pass).
    // The image is complete and reported by the end of this pass: the task
    // waits for it before the boot entry.
    const std::wstring fault = StateFolder() + L"\\bcd-fault.txt";
    if (FILE* f = _wfopen(fault.c_str(), L"wb")) {
        fputs("3", f);
        fclose(f);
    }
    ::SetEnvironmentVariableW(L"VELMORA_BCD_FAULT", fault.c_str());
    int page = -1;
    ThroughTheDownloads(driver, L"online-fault-bcdedit", page);
    ::SetEnvironmentVariableW(L"VELMORA_BCD_FAULT", nullptr);
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(page, kOnlineErrorPage) << "a failing bcdedit line did not end on the error page";
    const std::wstring bcdError = DownloadError(driver);
    e2e::Record("online: bcdedit fault: " + WideToUtf8(bcdError));
    EXPECT_EQ(bcdError, L"BCDEdit命令执行失败");
    EXPECT_TRUE(
        driver.ShotWhen(ErrorPageSays(L"BCDEdit命令执行失败"), L"online-fault-bcdedit-error", seconds(10)));
    BackHome(driver, L"wnd_download_error_common");
    if (::testing::Test::HasFatalFailure())
        return;

    // 2. The mount fails: the preparation stops, and neither its mount
    // folder nor dism's record of the mount stays (the staging folder of the
    // first pass, made with 7-Zip, is there before and after).
    const std::vector<std::wstring> folders = MountFolders();
    ASSERT_TRUE(::MoveFileW(sevenZip.c_str(), away.c_str()));
    ::SetEnvironmentVariableW(L"VELMORA_DISM_MOUNT_FAULT", L"5");
    ThroughTheDownloads(driver, L"online-fault-dism", page);
    ::SetEnvironmentVariableW(L"VELMORA_DISM_MOUNT_FAULT", nullptr);
    ::MoveFileW(away.c_str(), sevenZip.c_str());
    if (::testing::Test::HasFatalFailure())
        return;
    ASSERT_EQ(page, kOnlineErrorPage) << "a failing dism mount did not end on the error page";
    const std::wstring dismError = DownloadError(driver);
    e2e::Record("online: dism mount fault: " + WideToUtf8(dismError));
    EXPECT_EQ(dismError, L"修改PE内部数据失败！");
    // The page shows its own text before its picture.
    EXPECT_TRUE(
        driver.ShotWhen(ErrorPageSays(L"修改PE内部数据失败！"), L"online-fault-dism-error", seconds(10)));
    EXPECT_EQ(MountFolders(), folders) << "the failed mount's folder stays";
    EXPECT_EQ(MountRecords(), std::vector<std::wstring>{}) << "dism still lists the failed mount";
    BackHome(driver, L"wnd_download_error_common");
}

TEST(OnlineFlow, FromTheProposedImageToTheRestart) {
    e2e::FlowDriver driver;
    StartAndWelcome(driver);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(WaitForProposal(driver, L"btn_renew", seconds(120)))
        << "no image proposed on the choose page, and the program stood still for 120 s";
    e2e::Record("online: proposed " + WideToUtf8(driver.Text(L"text_select_system")));
    EXPECT_TRUE(driver.Shot(L"online-0-choose-image"));
    LookAtTheImageChooser(driver);
    if (HasFatalFailure())
        return;
    LookAtTheHardwareDialog(driver);
    if (HasFatalFailure())
        return;
    LookAtTheLoginDialog(driver);
    if (HasFatalFailure())
        return;

    if (!EnvironmentText(L"VELMORA_E2E_FAULT_PASSES").empty()) {
        FaultPasses(driver);
        if (HasFatalFailure())
            return;
    }

    int page = -1;
    ThroughTheDownloads(driver, L"online", page);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(page, 3) << "the flow ended on the error page: " << WideToUtf8(DownloadError(driver));
    EXPECT_TRUE(driver.Shot(L"online-3-start-reinstall"));
    ASSERT_FALSE(HasFailure());
    // Mode 1 has made the boot entries by now; mode 3 makes them when the
    // restart is pressed. The wrapper holds the record against the mode.
    e2e::Record(std::string("online: boot entries before the restart: ") +
                (e2e::WaitForToolRun(L"bcdedit /bootsequence", seconds(0)) ? "yes" : "no"));
    e2e::Record("online: restart pressed");
    ASSERT_TRUE(driver.Press(L"btn_restart"));
    // The restart goes to the shutdown tool a few seconds later.
    EXPECT_TRUE(e2e::WaitForToolRun(L"bcdedit /bootsequence", seconds(60)));
    EXPECT_TRUE(e2e::WaitForToolRun(L"shutdown /r /f /t 0", seconds(60)))
        << "no restart was asked of the shutdown tool within 60 s";
}

// Presses "制作U盘启动盘" and confirms; the format dialog prepares the disk and
// its result box is confirmed; ends with the page that follows on show (the
// download page, or the error page). The first run saves the dialogs' pictures.
void MakeUpToTheDownloadPage(e2e::FlowDriver& driver, bool shots) {
    ASSERT_TRUE(driver.Press(L"btn_make_boot_udisk"));
    e2e::DialogSeen format;
    ASSERT_TRUE(driver.WaitForDialog(&format, seconds(30))) << "no format confirmation";
    e2e::Record("usb: format dialog " + WideToUtf8(format.layout));
    ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm", shots ? L"usb-make-confirmation" : L""));

    // The format dialog runs the whole preparation, then a box tells how it
    // went (or the error page shows).
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kUsbWork));
            const std::wstring dialog = e2e::FlowDriver::DialogLayout();
            return (!dialog.empty() && dialog != L"LAYOUT:XML_FORMAT_TIP") || (tab && tab->GetCurSel() != 0);
        },
        FlowProgress, seconds(300)))
        << "the disk was not prepared, and no progress for 300 s";
    if (driver.TabPage(kUsbWork) == 0) {
        e2e::DialogSeen result;
        ASSERT_TRUE(driver.WaitForDialog(&result, seconds(5)));
        e2e::Record("usb: after formatting " + WideToUtf8(result.layout) + " " + WideToUtf8(result.body));
        // The box says the same after the cancel's restore: that this one is
        // the preparation the flow tells, which now holds the letters of the
        // disk's new WinPE and main partitions for the making.
        char pe = 0, main = 0;
        driver.OnUi([&](SOUI::SHostWnd&) {
            UDiskRenewSelectWorkHandler* page =
                CMainDlg::GetInstance()->GetUDiskRenewHandler()->GetSelectWorkHandler();
            pe = page->GetPeLetter();
            main = page->GetMainLetter();
        });
        e2e::Record(std::string("usb: prepared for making, WinPE ") + pe + ":, main " + main + ":");
        EXPECT_TRUE(pe != UDiskRenewSelectWorkHandler::kNoLetter &&
                    main != UDiskRenewSelectWorkHandler::kNoLetter)
            << "the box came, but the flow holds no partitions for the making";
        EXPECT_NE(result.body.find(L"格式化成功！"), std::wstring::npos) << WideToUtf8(result.body);
        ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm", shots ? L"usb-disk-prepared" : L""));
    }

    ASSERT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kUsbWork));
            return tab && tab->GetCurSel() != 0;
        },
        seconds(60)))
        << "no page followed the preparation within 60 s";
}

// The first shown window under root with that text, or null.
SOUI::SWindow* ShownWithText(SOUI::SWindow* root, const wchar_t* text) {
    if (root == nullptr || !root->IsVisible(TRUE))
        return nullptr;
    if (root->GetWindowText() == text)
        return root;
    for (SOUI::SWindow* c = root->GetWindow(SOUI::GSW_FIRSTCHILD); c != nullptr;
         c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
        if (SOUI::SWindow* found = ShownWithText(c, text))
            return found;
    return nullptr;
}

bool Shown(SOUI::SHostWnd& host, const wchar_t* name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    return w != nullptr && w->IsVisible(TRUE);
}

TEST(UsbFlow, FromThePluggedDiskToTheFinishedDisk) {
    e2e::FlowDriver driver;
    StartAndWelcome(driver);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(driver.Press(L"btn_navigation_udisk_renew"));
    ASSERT_TRUE(driver.WaitForPage(kMainTab, 1, seconds(10))) << "the USB tab did not show";
    ASSERT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd& host) {
            auto* list = dynamic_cast<SOUI::SComboBase*>(host.FindChildByName(L"cbx_select_udisk"));
            return list && list->GetCount() > 0 && list->GetCurSel() >= 0;
        },
        seconds(60)))
        << "the plugged USB disk was not listed within 60 s";
    std::wstring listed;
    driver.OnUi([&](SOUI::SHostWnd& host) {
        auto* list = dynamic_cast<SOUI::SComboBase*>(host.FindChildByName(L"cbx_select_udisk"));
        listed = list->GetLBText(list->GetCurSel()).c_str();
    });
    e2e::Record("usb: listed " + WideToUtf8(listed));
    ASSERT_TRUE(WaitForProposal(driver, L"btn_make_boot_udisk", seconds(120)))
        << "no image proposed for the USB disk, and the program stood still for 120 s";
    e2e::Record("usb: proposed " + WideToUtf8(driver.Text(L"text_select_system")));
    EXPECT_TRUE(driver.Shot(L"usb-0-choose-disk"));

    // The boot-key table, from the choose page.
    ASSERT_TRUE(driver.Press(L"btn_boot_keys"));
    e2e::DialogSeen keys;
    ASSERT_TRUE(driver.WaitForDialog(&keys, seconds(30))) << "the boot-key table did not open";
    e2e::Record("usb: boot-key table " + WideToUtf8(keys.layout));
    EXPECT_TRUE(Contains(keys.texts, L"F12")) << WideToUtf8(keys.texts);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_close", L"usb-boot-key-table"));

    // The boot-menu dialog, from the choose page: the PC's boot entries listed.
    ASSERT_TRUE(driver.Press(L"btn_bcdedit"));
    std::wstring entry;
    ASSERT_TRUE(driver.WaitFor(
        [&](SOUI::SHostWnd&) {
            SOUI::SWindow* root = e2e::FlowDriver::DialogRoot();
            auto* list =
                root && e2e::FlowDriver::DialogLayout() == L"LAYOUT:XML_DLG_BCD_MENU"
                    ? dynamic_cast<SOUI::SComboBase*>(root->FindChildByName(L"cbx_bcdmenu_select_system"))
                    : nullptr;
            if (!list || list->GetCount() == 0 || list->GetCurSel() < 0)
                return false;
            entry = list->GetLBText(list->GetCurSel()).c_str();
            return true;
        },
        seconds(60)))
        << "the boot-menu dialog did not list the boot entries";
    e2e::DialogSeen menu;
    ASSERT_TRUE(driver.WaitForDialog(&menu, seconds(5)));
    e2e::Record("usb: boot menu " + WideToUtf8(entry));
    EXPECT_TRUE(Contains(menu.texts, L"启动菜单管理")) << WideToUtf8(menu.texts);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_cancel", L"usb-boot-menu"));

    // A first run, cancelled while the image comes: the wrapper has the
    // stand-in send the images slowly until the faults are changed below.
    MakeUpToTheDownloadPage(driver, true);
    if (HasFatalFailure())
        return;
    ASSERT_EQ(driver.TabPage(kUsbWork), 1) << "the download page did not show";
    // The resources are in and part of the image has come (the online flow's
    // download page has rows of the same names).
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            SOUI::SWindow* page = host.FindChildByName(L"page_udisk_renew_download");
            auto shown = [page](const wchar_t* name) {
                SOUI::SWindow* w = page ? page->FindChildByName(name) : nullptr;
                return w != nullptr && w->IsVisible(TRUE);
            };
            SOUI::SWindow* percent = page ? page->FindChildByName(L"text_download_system_percent") : nullptr;
            return shown(L"icon_success_download_file") && shown(L"textanimate_download_system") && percent &&
                   FigureOf(percent->GetWindowText().c_str()) >= kImageSeen;
        },
        FlowProgress, seconds(300)))
        << "the image download did not begin, and no progress for 300 s (page " << driver.TabPage(kUsbWork)
        << ")";
    std::wstring percent;
    driver.OnUi([&](SOUI::SHostWnd& host) {
        if (SOUI::SWindow* page = host.FindChildByName(L"page_udisk_renew_download"))
            percent = page->FindChildByName(L"text_download_system_percent")->GetWindowText().c_str();
    });
    e2e::Record("usb: cancelling with the image at " + WideToUtf8(percent) + "%");
    EXPECT_GT(FigureOf(percent), 0);
    EXPECT_TRUE(driver.Shot(L"usb-1-download-at-work"));
    // Closing the program while it works asks first; kept open.
    ASSERT_TRUE(driver.Press(L"btn_close"));
    e2e::DialogSeen close;
    ASSERT_TRUE(driver.WaitForDialog(&close, seconds(30))) << "no close question";
    EXPECT_TRUE(Contains(close.texts, L"是否关闭软件，停止重装？")) << WideToUtf8(close.texts);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_cancel", L"usb-close-question"));
    EXPECT_EQ(driver.TabPage(kUsbWork), 1);
    ASSERT_TRUE(driver.Press(L"btn_cancel_make"));
    e2e::DialogSeen confirm;
    ASSERT_TRUE(driver.WaitForDialog(&confirm, seconds(30))) << "no cancel confirmation";
    EXPECT_NE(confirm.body.find(L"确定执行该操作吗?"), std::wstring::npos) << WideToUtf8(confirm.body);
    ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm", L"usb-cancel"));
    // The disk is prepared anew; a box tells how it went.
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd&) {
            const std::wstring dialog = e2e::FlowDriver::DialogLayout();
            return !dialog.empty() && dialog != L"LAYOUT:XML_FORMAT_TIP";
        },
        FlowProgress, seconds(300)))
        << "the disk was not prepared anew, and no progress for 300 s";
    e2e::DialogSeen restored;
    ASSERT_TRUE(driver.WaitForDialog(&restored, seconds(5)));
    e2e::Record("usb: after the cancel " + WideToUtf8(restored.body));
    EXPECT_NE(restored.body.find(L"格式化成功！"), std::wstring::npos) << WideToUtf8(restored.body);
    // The box reads as the preparation's did: the flow tells that this one is
    // the restore, with the cancelled run's page left for the choose page.
    EXPECT_EQ(driver.TabPage(kUsbWork), 0)
        << "the restore's box came while the flow was not back at its start";
    ASSERT_TRUE(driver.AnswerDialog(L"btn_confirm", L"usb-restored"));
    ASSERT_EQ(driver.TabPage(kUsbWork), 0) << "the cancel did not lead back to the choose-disk page";

    // A second run, whose image comes with every byte changed: its download
    // fails on the error page.
    ASSERT_TRUE(e2e::AskStandIn(L"VELMORA_E2E_IMAGE_WRONG")) << "the wrong images could not be armed";
    ASSERT_TRUE(WaitForProposal(driver, L"btn_make_boot_udisk", seconds(60)))
        << "the make button did not come back, and the program stood still for 60 s";
    e2e::Record("usb: second run");
    MakeUpToTheDownloadPage(driver, false);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kUsbWork));
            return tab && tab->GetCurSel() == kUsbErrorPage;
        },
        FlowProgress, seconds(600)))
        << "the failed download did not end on the error page, and no progress for 600 s (page "
        << driver.TabPage(kUsbWork) << ")";
    std::wstring error;
    driver.OnUi([&](SOUI::SHostWnd& host) { error = ShownText(host, L"text_common_error"); });
    e2e::Record("usb: error page " + WideToUtf8(error));
    EXPECT_EQ(error, L"系统镜像下载失败，请重试");
    EXPECT_TRUE(driver.Shot(L"usb-3-error-download-failed"));
    ASSERT_TRUE(e2e::AskStandIn(L"VELMORA_E2E_IMAGE_CLEAR")) << "the wrong images could not be cleared";
    ASSERT_TRUE(driver.Press(L"btn_error_back_home"));
    ASSERT_TRUE(driver.WaitForPage(kUsbWork, 0, seconds(10)))
        << "回到首页 did not lead to the choose-disk page";

    // The third run, in the same program, makes the disk.
    ASSERT_TRUE(WaitForProposal(driver, L"btn_make_boot_udisk", seconds(60)))
        << "the make button did not come back, and the program stood still for 60 s";
    e2e::Record("usb: third run");
    // Pictured complete: the download page is held there before the making
    // until the picture is taken.
    std::optional<testsupport::HeldStep> complete(std::in_place, udisk_download::kDownloadDoneStep);
    MakeUpToTheDownloadPage(driver, false);
    if (HasFatalFailure())
        return;
    ASSERT_NE(driver.TabPage(kUsbWork), kUsbErrorPage) << "preparing the disk ended on the error page";
    EXPECT_TRUE(driver.ShotWhen([](SOUI::SHostWnd& host) { return DownloadDone(host, kUsbWork, 1); },
                                L"usb-1-download-done", seconds(600), FlowProgress))
        << "the download page was not seen complete (held there: "
        << (complete->Arrivals() > 0 ? "yes" : "no") << ")";
    complete.reset();
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            auto* tab = dynamic_cast<SOUI::STabCtrl*>(host.FindChildByName(kUsbWork));
            return tab && tab->GetCurSel() == 2;
        },
        FlowProgress, seconds(600)))
        << "the making page did not show, and no progress for 600 s";
    // Mid-way: the making counts up.
    EXPECT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            const int made = ShownFigure(host, L"text_install_progress");
            return made > 0 && made < 100;
        },
        FlowProgress, seconds(300)))
        << "the making page was not seen at work";
    // A little further when it gets there soon, so that the ring shows it.
    driver.WaitFor(
        [](SOUI::SHostWnd& host) {
            const int made = ShownFigure(host, L"text_install_progress");
            return made < 0 || made >= kImageSeen;
        },
        seconds(20));
    std::wstring made;
    driver.OnUi([&](SOUI::SHostWnd& host) { made = ShownText(host, L"text_install_progress"); });
    e2e::Record("usb: making at " + WideToUtf8(made) + "%");
    EXPECT_GT(FigureOf(made), 0) << "the making page ended before its picture";
    EXPECT_TRUE(driver.Shot(L"usb-2-making-at-work"));
    // The making page ends on its success panel, or on one of its error panels.
    ASSERT_TRUE(driver.WaitWhileMoving(
        [](SOUI::SHostWnd& host) {
            return Shown(host, L"wnd_udisk_finish") || Shown(host, L"wnd_udisk_error") ||
                   Shown(host, L"wnd_udisk_missing_error");
        },
        FlowProgress, seconds(600)))
        << "the disk was not finished, and no progress for 600 s (page " << driver.TabPage(kUsbWork) << ")";
    bool finished = false;
    driver.OnUi([&](SOUI::SHostWnd& host) { finished = Shown(host, L"wnd_udisk_finish"); });
    e2e::Record(std::string("usb: ") + (finished ? "finished" : "ended on an error panel"));
    EXPECT_TRUE(driver.Shot(finished ? L"usb-3-finished" : L"usb-3-making-error"));
    EXPECT_TRUE(finished) << "the making page shows an error";

    // The toolbox with the stand-in's tools.
    ASSERT_TRUE(driver.Press(L"btn_navigation_toolbox"));
    ASSERT_TRUE(driver.WaitForPage(kMainTab, 2, seconds(10))) << "the toolbox did not show";
    EXPECT_TRUE(driver.WaitFor(
        [](SOUI::SHostWnd& host) {
            return Contains(e2e::ShownTexts(e2e::FindShown(host.GetRoot(), L"scrollview")), L"驱动安装");
        },
        seconds(60)))
        << "the toolbox showed no tools within 60 s";
    // And the tiles' logos, so that the picture shows them.
    std::function<bool(SOUI::SWindow*)> logosIn = [&logosIn](SOUI::SWindow* w) {
        if (w->IsClass(SOUI::SImageWndEx::GetClassName())) {
            auto* logo = static_cast<SOUI::SImageWndEx*>(w);
            if (!logo->GetUrl().empty() && !logo->GetFetchedBitmap())
                return false;
        }
        for (int i = 0; i < w->GetChildrenCount(); ++i)
            if (!logosIn(w->GetChild(i)))
                return false;
        return true;
    };
    EXPECT_TRUE(driver.WaitFor(
        [&logosIn](SOUI::SHostWnd& host) {
            SOUI::SWindow* tools = e2e::FindShown(host.GetRoot(), L"scrollview");
            return tools != nullptr && logosIn(tools);
        },
        seconds(60)))
        << "the toolbox's logos did not all arrive within 60 s";
    EXPECT_TRUE(driver.Shot(L"toolbox"));
    // The page is taller than the window: its end, with the last section in view.
    int arranged = 0, inView = 0;  // at the window's scale, then at each picture's
    EXPECT_TRUE(driver.Shot(L"toolbox-end", [&](SOUI::SHostWnd& host) {
        ++arranged;
        auto* tools = dynamic_cast<SOUI::SScrollView*>(e2e::FindShown(host.GetRoot(), L"scrollview"));
        if (tools == nullptr)
            return;
        tools->SetViewOrigin(SOUI::CPoint(0, tools->GetViewSize().cy));
        SOUI::SWindow* title = ShownWithText(tools, L"帮助与服务");
        SOUI::CRect seen;
        if (title && seen.IntersectRect(title->GetWindowRect(), tools->GetClientRect()) &&
            seen == title->GetWindowRect())
            ++inView;
    }));
    // Arranged once for the look, and again for each picture when pictures are kept.
    EXPECT_TRUE(arranged >= 1 && inView == arranged)
        << "the toolbox's last section is in view in " << inView << " of " << arranged << " arrangements";
}

}  // namespace
