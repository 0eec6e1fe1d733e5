// The start-up continuation: the window shows, timer 60 initialises the
// download SDK once and opens the welcome notice, a later start-up message
// only shows the window; the "Toolbox" setting; the "/success" start on the
// toolbox tab; the enhanced-WinPE value at start; the adapter report; the
// system facts of the choose-image page, which the window does not wait for;
// the work the program's start holds back until the window shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <json/json.h>

#include "BLL/CBLLRegedit.h"
#include "BLL/WindowsIdentity.h"
#include "Share/Handles.h"
#include "Share/PathUtils.h"
#include "Share/RegKeyHelper.h"
#include "Share/ToolRecord.h"
#include "UI/common/WelcomeDlg.h"
#include "UI/main/CMainDlg.h"
#include "UI/main/StoppingBox.h"
#include "frame/FirstWindow.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/MainThreadDispatcher.h"
#include "hwinfo/DeviceSource.h"
#include "net/StatEventReport.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/hwinfo/WmiFake.h"
#include "tests/support/StartProcess.h"
#include "tests/support/TestFileTrust.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;

namespace {

CMainDlg* Main() {
    return maintest::MainWindow();
}

// A main window of its own, for start conditions the shared one has passed.
class FreshMainDlg : public CMainDlg {
public:
    FreshMainDlg() {
        CreateMainWindow();
        maintest::TakeCaptionStartup(m_hWnd);
    }
    ~FreshMainDlg() override { CMainThreadDispatcher::Instance().SetWindow(CMainDlg::GetInstance()->m_hWnd); }
};

// WMI answering the choose-image page's caption query, and whether it was asked.
struct CaptionQuery : wmifake::Connector {
    const std::wstring query = L"SELECT Caption FROM Win32_OperatingSystem";
    CaptionQuery() {
        machine.tables[query] = {{{L"Caption", wmifake::Text(L"Microsoft Windows 10 专业版")}}};
    }
    bool Asked() {
        std::lock_guard<std::mutex> lock(machine.mutex);
        return std::find(machine.queries.begin(), machine.queries.end(), query) != machine.queries.end();
    }
};

struct RecordingChannel : IUsageReportChannel {
    RecordingChannel() { usage_report::SetChannel(this); }
    ~RecordingChannel() override { usage_report::SetChannel(nullptr); }
    void Send(IEventReportParams*, const std::wstring& kind, const std::string& json) override {
        kinds.push_back(kind);
        Json::Value v;
        Json::Reader().parse(json, v);
        records.push_back(v);
    }
    std::vector<std::wstring> kinds;
    std::vector<Json::Value> records;
};

struct FakeAdapters : IHwDeviceSource {
    FakeAdapters() { previous = SetHwDeviceSource(this); }
    ~FakeAdapters() override { SetHwDeviceSource(previous); }
    DWORD ListDevices(const GUID*, DWORD, std::vector<HwDeviceRecord>& out) override {
        if (error)
            return error;
        out = devices;
        return 0;
    }
    static HwDeviceRecord Adapter(const std::wstring& id, const std::wstring& desc,
                                  std::vector<std::wstring> hw) {
        HwDeviceRecord r;
        r.classGuid = kNetClassGuid;
        r.instanceIdRead = true;
        r.instanceId = id;
        r.statusRead = true;
        r.description = desc;
        r.hardwareIdState = HwDeviceRecord::MultiSz::Read;
        r.hardwareIds = std::move(hw);
        return r;
    }
    IHwDeviceSource* previous = nullptr;
    DWORD error = 0;
    std::vector<HwDeviceRecord> devices;
};

// Sends the start-up message and runs the loop for a while, answering boxes.
std::vector<maintest::BoxSeen> StartupDone(HWND w, const std::wstring& press = L"btn_confirm") {
    return maintest::AnswerBoxes(
        [&] {
            ::PostMessageW(w, UM_STARTUP_DONE, 0, 0);
            DWORD end = ::GetTickCount() + 400;
            while (::GetTickCount() < end ||
                   (!CMainDlg::GetInstance()->IsDeferredInitDone() && ::GetTickCount() < end + 5000)) {
                maintest::PumpMessages();
                ::Sleep(10);
            }
        },
        [&](const maintest::BoxSeen&) { return press; });
}

}  // namespace

TEST(MainStartup, ShowsInitialisesOnceAndWelcomesOnce) {
    CMainDlg* m = Main();
    maintest::Settings().values[L"app_id_xl"] = L"velmora-test";
    GlobalParamsMgr::Instance().SetRunMode(L"");
    ASSERT_FALSE(::IsWindowVisible(m->m_hWnd));
    EXPECT_FALSE(m->IsDeferredInitDone());
    auto boxes = StartupDone(m->m_hWnd);
    EXPECT_TRUE(::IsWindowVisible(m->m_hWnd));
    EXPECT_TRUE(m->IsDeferredInitDone());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].layout, L"LAYOUT:XML_DLG_WELCOME");
    EXPECT_EQ(boxes[0].title, L"提醒");
    EXPECT_EQ(boxes[0].confirm, L"好的");

    // The caption part hands a second instance's start over with the same
    // message: the window shows again, nothing else runs twice.
    ::ShowWindow(m->m_hWnd, SW_HIDE);
    boxes = StartupDone(m->m_hWnd);
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(::IsWindowVisible(m->m_hWnd));
    ::ShowWindow(m->m_hWnd, SW_HIDE);
}

// An earlier process of the program was killed while its tool ran (the
// tool outlives it): the start shows the stopping box naming the tool until
// it has ended, and only then goes on (the deferred start-up, the welcome
// notice), so that no run begins beside it.
TEST(MainStartup, TheStartWaitsUnderTheStoppingBoxForAToolAnEarlierProcessLeftRunning) {
    maintest::TheApp();
    Main();
    GlobalParamsMgr::Instance().SetRunMode(L"");
    // Wine keeps no owners: the test's own folder counts as the program's.
    testsupport::ScopedTestTrust trust;
    testsupport::TempDir dir(L"runstate");
    tool_record::SetFolder(dir.path().wstring());
    // The tool: a process that runs until the test ends it (held at its start).
    const std::wstring cmd = SystemFilePath(L"cmd.exe");
    std::wstring line = L"cmd.exe";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(testsupport::StartProcess(cmd.c_str(), line.data(), FALSE,
                                          CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    ::CloseHandle(pi.hThread);
    handles::UniqueHandle tool(pi.hProcess);
    const tool_record::Identity id = tool_record::IdentityOf(tool.get());
    wchar_t hex[17] = {};
    swprintf(hex, 17, L"%016llx", static_cast<unsigned long long>(id.created));
    std::ofstream(dir / (std::to_wstring(id.processId) + L"-" + hex + L".tool"), std::ios::binary)
        << "7z.exe\n\n";

    auto m = std::make_unique<FreshMainDlg>();
    bool stoppingSeen = false, startedUnderBox = true, toolRanUnderBox = false;
    auto boxes = maintest::AnswerBoxes(
        [&] {
            ::PostMessageW(m->m_hWnd, UM_STARTUP_DONE, 0, 0);
            const ULONGLONG end = ::GetTickCount64() + 60000;
            while (!m->IsDeferredInitDone() && ::GetTickCount64() < end) {
                maintest::PumpMessages();
                ::Sleep(10);
            }
        },
        [&](const maintest::BoxSeen& box) -> std::wstring {
            if (box.body.rfind(stopping_box::kStoppingText, 0) != 0)
                return L"btn_confirm";
            if (!stoppingSeen) {
                stoppingSeen = true;
                startedUnderBox = m->IsDeferredInitDone();
                toolRanUnderBox = ::WaitForSingleObject(tool.get(), 0) == WAIT_TIMEOUT;
                ::TerminateProcess(tool.get(), 0);
            }
            return L"";
        });
    tool_record::SetFolder(L"");
    EXPECT_TRUE(stoppingSeen) << "the start did not wait for the tool";
    EXPECT_TRUE(toolRanUnderBox);
    EXPECT_FALSE(startedUnderBox) << "the start went on beside the tool";
    EXPECT_TRUE(m->IsDeferredInitDone());
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].body, L"正在停止，请稍候…\n正在等待 7z.exe 结束\n");
    EXPECT_EQ(boxes[1].layout, L"LAYOUT:XML_DLG_WELCOME");
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << "the ended tool stays on record";
}

TEST(MainStartup, ToolboxSettingHidesTheToolboxButton) {
    CMainDlg* m = Main();
    struct Case {
        const wchar_t* value;
        bool shown;
    } cases[] = {{L"0", false}, {L"0x", false}, {L"01", false}, {L"", true}, {L"1", true}, {L"10", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.value)));
        maintest::Settings().values[L"Toolbox"] = c.value;
        StartupDone(m->m_hWnd);
        EXPECT_EQ(m->FindChildByName(L"btn_navigation_toolbox")->IsVisible() != FALSE, c.shown);
    }
    maintest::Settings().values.erase(L"Toolbox");
    StartupDone(m->m_hWnd);
    ::ShowWindow(m->m_hWnd, SW_HIDE);
}

TEST(MainStartup, WelcomeNoticeEndsWithEitherButton) {
    maintest::TheApp();
    for (auto [button, code] : {std::pair{L"btn_confirm", 1}, std::pair{L"btn_close", 8}}) {
        WelcomeDlg dlg;
        INT_PTR got = 0;
        maintest::AnswerBoxes([&] { got = dlg.DoModal(nullptr); },
                              [&](const maintest::BoxSeen&) { return button; });
        EXPECT_EQ(got, code) << testing::PrintToString(std::wstring(button));
    }
}

TEST(MainStartup, SuccessRunOpensOnTheToolboxTabWhenTheSettingSaysSo) {
    maintest::TheApp();
    Main();
    struct Case {
        const wchar_t* runMode;
        const wchar_t* toolbox;
        int tab;
    } cases[] = {
        {L"/success", L"1", 2}, {L"/success", L"1x", 2}, {L"/success", L"0", 0},
        {L"/success", L"", 0},  {L"", L"1", 0},          {L"/failed1", L"1", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.runMode) + L" " + c.toolbox));
        GlobalParamsMgr::Instance().SetRunMode(c.runMode);
        maintest::Settings().values[L"Toolbox"] = c.toolbox;
        auto m = std::make_unique<FreshMainDlg>();
        EXPECT_EQ(m->GetCurrentTab(), c.tab);
        const wchar_t* nav[] = {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew",
                                L"btn_navigation_toolbox"};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(m->FindChildByName(nav[i])->IsChecked() != FALSE, i == c.tab) << i;
    }
    GlobalParamsMgr::Instance().SetRunMode(L"");
    maintest::Settings().values.erase(L"Toolbox");
}

TEST(MainStartup, EnhancedWinPeValueIsCreatedAsZeroOnlyWhenMissing) {
    maintest::TheApp();
    Main();
    std::wstring saved = CBLLRegedit::ProductKeyPath();
    CBLLRegedit::ProductKeyPath() =
        L"HKEY_CURRENT_USER\\Software\\" + testsupport::UniqueName(L"VelmoraStart");
    { FreshMainDlg m; }
    EXPECT_TRUE(CBLLRegedit::HasEnablePePlus());
    EXPECT_FALSE(CBLLRegedit::IsEnablePePlus());
    for (bool existing : {true, false}) {
        CBLLRegedit::SetEnablePePlus(existing);
        { FreshMainDlg m; }
        EXPECT_EQ(CBLLRegedit::IsEnablePePlus(), existing);
    }
    RegistryDeleteTree(CBLLRegedit::ProductKeyPath());
    CBLLRegedit::ProductKeyPath() = saved;
}

TEST(MainStartup, NetworkAdaptersAreReported) {
    CMainDlg* m = Main();
    RecordingChannel channel;
    FakeAdapters adapters;
    adapters.devices = {
        FakeAdapters::Adapter(L"PCI\\VEN_8086&DEV_15B8\\3&11583659&0&FE", L"Intel(R) Ethernet Connection",
                              {L"PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043", L"PCI\\VEN_8086&DEV_15B8"}),
        FakeAdapters::Adapter(L"ROOT\\NET\\0000", L"Virtual adapter", {L"root\\virtual"}),
        FakeAdapters::Adapter(L"usb\\VID_0BDA&PID_8153\\000001", L"Realtek USB GbE", {}),
    };
    m->ReportNetworkAdapters();
    ASSERT_EQ(channel.records.size(), 1u);
    const Json::Value& r = channel.records[0];
    EXPECT_EQ(channel.kinds[0], L"1");
    EXPECT_EQ(r["window"].asString(), "MainWnd");
    EXPECT_EQ(r["button"].asString(), "");
    EXPECT_EQ(r["type"].asString(), "user_device");
    const Json::Value& ext = r["ext_data"];
    EXPECT_EQ(ext["network_1"].asString(), "Intel(R) Ethernet Connection");
    EXPECT_EQ(ext["network_1_Id"].asString(), "PCI\\VEN_8086&DEV_15B8&SUBSYS_86721043");
    EXPECT_EQ(ext["network_2"].asString(), "Realtek USB GbE");
    EXPECT_FALSE(ext.isMember("network_2_Id")) << "an adapter without hardware ids reports none";
    EXPECT_FALSE(ext.isMember("network_3"));
    EXPECT_EQ(ext["event_type"].asString(), "device");

    // No adapter, or a list that cannot be read: nothing is reported.
    adapters.devices.clear();
    m->ReportNetworkAdapters();
    adapters.error = ERROR_ACCESS_DENIED;
    m->ReportNetworkAdapters();
    EXPECT_EQ(channel.records.size(), 1u);
}

// The choose-image page reads its facts (the Windows caption through WMI,
// the disks) beside the UI thread: while WMI holds its answer the main window
// is built and shows, the panel as it is before any facts; once the answer
// comes the page shows it.
TEST(MainStartup, HeldSystemFactsDoNotHoldTheWindow) {
    maintest::TheApp();
    Main();
    CaptionQuery wmi;
    auto asked = [&] { return wmi.Asked(); };
    wmi.machine.held = true;
    BLLUtil::ForgetKeptWindowsFacts();
    // A build that waits for the facts is let go, late, so that the test ends.
    std::atomic<bool> built{false}, releasedLate{false};
    std::thread guard([&] {
        for (int waited = 0; !built.load() && waited < 20000; waited += 10)
            ::Sleep(10);
        if (!built.load()) {
            releasedLate = true;
            wmi.machine.held = false;
        }
    });
    auto m = std::make_unique<FreshMainDlg>();
    built = true;
    guard.join();
    ASSERT_FALSE(releasedLate.load()) << "the main window was built only once WMI answered";
    SWindow* page = m->FindChildByName(L"page_online_renew");
    ASSERT_NE(page, nullptr);
    auto text = [&](const wchar_t* name) {
        return std::wstring(page->FindChildByName(name)->GetWindowText().c_str());
    };
    // The caption's start-up shows the window (the boxes the start-up opens
    // after it are confirmed).
    bool shownWhileHeld = false;
    std::wstring heldCaption = L"?", heldStyle = L"?";
    maintest::ConfirmBoxes([&] {
        ::PostMessageW(m->m_hWnd, UM_CAPTION_CONTINUE_STARTUP, 0, 0);
        DWORD end = ::GetTickCount() + 30000;
        while ((!::IsWindowVisible(m->m_hWnd) || !asked()) && ::GetTickCount() < end) {
            maintest::PumpMessages();
            ::Sleep(10);
        }
        shownWhileHeld = ::IsWindowVisible(m->m_hWnd) && asked() && wmi.machine.held.load();
        heldCaption = text(L"text_system");
        heldStyle = text(L"text_parition_type");
        wmi.machine.held = false;
        end = ::GetTickCount() + 30000;
        while (text(L"text_system").empty() && ::GetTickCount() < end) {
            maintest::PumpMessages();
            ::Sleep(10);
        }
    });
    EXPECT_TRUE(shownWhileHeld) << "the window did not show while WMI held the caption";
    // While held the panel is as the layout has it: no facts.
    EXPECT_EQ(heldCaption, L"");
    EXPECT_EQ(heldStyle, L"");
    EXPECT_EQ(text(L"text_system"), L"Windows 10 专业版");
    EXPECT_FALSE(text(L"text_system_letter").empty());
    EXPECT_FALSE(text(L"text_parition_type").empty());
    ::ShowWindow(m->m_hWnd, SW_HIDE);
    m.reset();
    BLLUtil::ForgetKeptWindowsFacts();
}

// While the program's start holds back the work that loads many libraries,
// the window is built without it: the system facts are read, and the window
// takes drops, once it has shown.
TEST(MainStartup, WorkThatLoadsLibrariesWaitsUntilTheWindowShows) {
    maintest::TheApp();
    Main();
    CaptionQuery wmi;
    auto asked = [&] { return wmi.Asked(); };
    BLLUtil::ForgetKeptWindowsFacts();
    first_window::Hold();
    auto m = std::make_unique<FreshMainDlg>();
    auto takesDrops = [&] {
        const HRESULT hr = ::RegisterDragDrop(m->m_hWnd, m->GetDropTarget());
        if (SUCCEEDED(hr))
            ::RevokeDragDrop(m->m_hWnd);
        return hr == DRAGDROP_E_ALREADYREGISTERED;
    };
    for (int i = 0; i < 20; ++i) {  // the facts' pool has its chance
        maintest::PumpMessages();
        ::Sleep(10);
    }
    EXPECT_FALSE(asked()) << "the facts were read before the window showed";
    EXPECT_FALSE(takesDrops()) << "registered as a drop target before the window showed";
    maintest::ConfirmBoxes([&] {
        ::PostMessageW(m->m_hWnd, UM_CAPTION_CONTINUE_STARTUP, 0, 0);
        for (DWORD end = ::GetTickCount() + 30000; (!asked() || !takesDrops()) && ::GetTickCount() < end;) {
            maintest::PumpMessages();
            ::Sleep(10);
        }
    });
    EXPECT_FALSE(first_window::IsHeld());
    EXPECT_TRUE(asked());
    EXPECT_TRUE(takesDrops());
    first_window::Shown();
    ::ShowWindow(m->m_hWnd, SW_HIDE);
    m.reset();
    BLLUtil::ForgetKeptWindowsFacts();
}
