#include "tests/UI/main/MainTestApp.h"

#include <gtest/gtest.h>
#include <ole2.h>

#include <atomic>
#include <memory>
#include <thread>

#include <filesystem>
#include <fstream>

#include "UI/main/CMainDlg.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "UI/udisk/UDiskRenewStartRenewHandler.h"
#include "frame/MainThreadDispatcher.h"
#include "frame/ThreadPool.h"
#include "frame/UiTheme.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/online/RecordFolder.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/TestWindows.h"
#include "uikit/RegisterUiKitListWidgets.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/UiKitMediaWidgets.h"
#include "uikit/SDlgBase.h"
#include "uikit/SMgrTooltip.h"
#include "uikit/SPartCaption.h"
#include "uikit/ThemeStyle.h"

namespace maintest {

SOUI::SApplication* TheApp() {
    static SOUI::SApplication* app = [] {
        ::OleInitialize(nullptr);
        SOUI::SetDefaultUnit(SOUI::unit_dp);
        SetUiThemes(L"default", L"velmora");
        CMainThreadDispatcher::Instance();  // this thread is the UI thread
        souitest::LoadHostFont("/usr/share/fonts/truetype/wqy/wqy-microhei.ttc");
        SOUI::SAutoRefPtr<SOUI::IRenderFactory> rf;
        rf.Attach(new SOUI::SRenderFactory_Gdip());
        auto* a = new SOUI::SApplication(rf, ::GetModuleHandleW(nullptr), L"MainWndTestHost");
        a->RegisterWindowClass<SOUI::SCaptionEx>();
        a->RegisterWindowClass<SOUI::SCtrlPart>();
        a->RegisterWindowClass<SOUI::SWkeWebkit>();
        RegisterUiKitMediaWidgets(a);
        uikit::RegisterUiKitListWidgets(a);
        SOUI::SAutoRefPtr<SOUI::IToolTipFactory> tips;
        tips.Attach(new SOUI::ToolTipFactory());
        a->SetToolTipFactory(tips);
        SOUI::SAutoRefPtr<SOUI::IResProvider> res;
        res.Attach(SOUI::CreateResProvider(SOUI::RES_PE));
        res->Init(0, 0);
        a->AddResProvider(res, nullptr);
        a->LoadUiDef(L"uidef:xml_init");
        pugi::xml_document global;
        if (uikit::LoadXmlResource(L"UIDEFGLOBAL:global_theme_style", global))
            uikit::LoadThemeStyle(global.child("themeStyle"), GetUiTheme(), nullptr);
        account_settings::SetProvider(&Settings());
        // Windows built here start the account session: it takes the fake.
        accounttest::FakeAccountModule::Install();
        return a;
    }();
    return app;
}

namespace {

// A part that cannot load its library shows a system-modal box that waits
// for ever here: a missing file fails the run before any test starts. The
// product folder with its settings file is made in the prefix.
struct FilesBesideProgram : ::testing::Environment {
    void SetUp() override {
        for (const wchar_t* name : kFilesBesideProgram)
            ASSERT_TRUE(std::filesystem::exists(testsupport::ExeDir() / name))
                << "set-up error: " << testing::PrintToString(std::wstring(name))
                << " is missing beside the test program";
        std::error_code ec;
        std::filesystem::create_directories(L"C:\\velmora-test", ec);
        if (!std::filesystem::exists(L"C:\\velmora-test\\config.ini"))
            std::ofstream(std::filesystem::path(L"C:\\velmora-test\\config.ini")) << "[config]\n";
        ASSERT_TRUE(std::filesystem::exists(L"C:\\velmora-test\\config.ini"))
            << "set-up error: no product folder";
    }
};
const auto* const g_filesEnvironment = ::testing::AddGlobalTestEnvironment(new FilesBesideProgram);
const auto* const g_recordFolder =
    ::testing::AddGlobalTestEnvironment(new onlinetest::RecordFolderEnvironment);

bool g_captionStartupQueued = false;

}  // namespace

bool TakeCaptionStartup(HWND w) {
    bool any = false;
    MSG m;
    for (UINT msg : {UM_CAPTION_CONTINUE_STARTUP, UM_COUPON_URL, UM_STARTUP_DONE})
        while (::PeekMessageW(&m, w, msg, msg, PM_REMOVE))
            any = true;
    return any;
}

CMainDlg* MainWindow() {
    static CMainDlg* main = [] {
        TheApp();
        CMainDlg* m = CMainDlg::GetInstance();
        g_captionStartupQueued = TakeCaptionStartup(m->m_hWnd);
        return m;
    }();
    return main;
}

bool CaptionStartupQueued() {
    MainWindow();
    return g_captionStartupQueued;
}

namespace {

// Released by EndUsbMaking: the waiting making body ends.
HANDLE UsbMakingGate() {
    static const HANDLE gate = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return gate;
}

UDiskRenewStartRenewHandler* UsbMakingPage() {
    return MainWindow()->GetUDiskRenewHandler()->GetStartRenewHandler();
}

// Serves the messages sent to this thread until done() holds or `ms` passed;
// posted messages stay queued for the test. Answers done().
bool ServeSentUntil(const std::function<bool()>& done, DWORD ms) {
    const DWORD start = ::GetTickCount();
    while (!done() && ::GetTickCount() - start < ms) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ::Sleep(5);
    }
    return done();
}

constexpr DWORD kUsbFlowWaitMs = 30000;

}  // namespace

void EndUsbMaking() {
    UDiskRenewStartRenewHandler* making = UsbMakingPage();
    ::SetEvent(UsbMakingGate());
    const bool ended = ServeSentUntil([making] { return !making->IsTaskRunning(); }, kUsbFlowWaitMs);
    ::ResetEvent(UsbMakingGate());
    making->SetMakeTaskBody(nullptr);
    EXPECT_TRUE(ended) << "the USB making task has ended";
}

void PlaceUsbFlow(int page, bool makingFinished) {
    SOUI::STabCtrl* work = MainWindow()->GetUDiskRenewHandler()->GetWorkTab();
    ASSERT_NE(work, nullptr);
    // A download the flow's download page started ends by moving the flow on
    // (to the making or the error page): let it, before the flow is placed.
    if (work->GetCurSel() == UDiskRenewHandler::kDownload && page != UDiskRenewHandler::kDownload) {
        EXPECT_TRUE(ServeSentUntil([work] { return work->GetCurSel() != UDiskRenewHandler::kDownload; },
                                   kUsbFlowWaitMs))
            << "the USB flow's download has ended";
    }
    EndUsbMaking();
    UDiskRenewStartRenewHandler* making = UsbMakingPage();
    if (page != UDiskRenewHandler::kStartRenew) {
        work->SetCurSel(page);
        return;
    }
    if (makingFinished) {
        making->SetMakeTaskBody([](const UDiskMakeInputs&, const std::shared_ptr<task_scheduler::Context>&,
                                   IUDiskMakeSite& site) {
            site.ShowFinish();
            return 0;
        });
    } else {
        making->SetMakeTaskBody([](const UDiskMakeInputs&,
                                   const std::shared_ptr<task_scheduler::Context>& context, IUDiskMakeSite&) {
            while (::WaitForSingleObject(UsbMakingGate(), 20) == WAIT_TIMEOUT &&
                   !task_scheduler::IsCancelled(context))
                continue;
            return 0;
        });
    }
    // Selecting the page starts its task; a page already selected is started
    // again the same way.
    if (work->GetCurSel() == page)
        making->OnStart();
    else
        work->SetCurSel(page);
    const int32_t wanted =
        makingFinished ? UDiskRenewStartRenewHandler::kFinished : UDiskRenewStartRenewHandler::kMaking;
    EXPECT_TRUE(
        ServeSentUntil([making, wanted] { return making->IsTaskFinished() == wanted; }, kUsbFlowWaitMs))
        << "the USB making page got to state " << wanted;
}

std::wstring PngPath(const std::wstring& name) {
    return (testsupport::ExeDir() / (L"main_" + name + L".png")).wstring();
}

void PumpMessages() {
    uikittest::PumpMessages();
}

void PostTask(std::function<void()> fn) {
    uikittest::PostTask(std::move(fn));
}

std::wstring FakeSettings::GetValue(const std::wstring& key) const {
    auto it = values.find(key);
    return it == values.end() ? std::wstring() : it->second;
}

FakeSettings& Settings() {
    static FakeSettings s;
    return s;
}

namespace {

SOUI::SDlgBase* FindModalDialog() {
    struct Search {
        SOUI::SDlgBase* found = nullptr;
    } search;
    ::EnumThreadWindows(
        ::GetCurrentThreadId(),
        [](HWND h, LPARAM l) -> BOOL {
            auto* native = static_cast<SOUI::SNativeWnd*>(::GetPropW(h, L"SOUI.SNativeWnd"));
            auto* dlg = dynamic_cast<SOUI::SDlgBase*>(native);
            // The last one found in z-order from the top is the newest.
            if (dlg && dlg->IsInModalLoop() && !reinterpret_cast<Search*>(l)->found)
                reinterpret_cast<Search*>(l)->found = dlg;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

std::wstring TextOf(SOUI::SHostWnd* host, const wchar_t* name) {
    SOUI::SWindow* w = host->FindChildByName(name);
    return w ? std::wstring(w->GetWindowText()) : std::wstring();
}

struct Answerer {
    std::function<std::wstring(const BoxSeen&)> press;
    std::vector<BoxSeen> seen;
    SOUI::SDlgBase* last = nullptr;
    HWND lastHwnd = nullptr;  // a new box may reuse the freed object's address
};
Answerer* g_answerer = nullptr;

void AnswerTick() {
    if (!g_answerer)
        return;
    SOUI::SDlgBase* dlg = FindModalDialog();
    if (!dlg)
        return;
    dlg->UpdateLayout();
    BoxSeen box;
    box.layout = dlg->GetLayoutName();
    box.title = TextOf(dlg, L"text_title");
    box.confirm = TextOf(dlg, L"btn_confirm");
    box.cancel = TextOf(dlg, L"btn_cancel");
    box.body = TextOf(dlg, L"text_content");
    if (SOUI::SWindow* c = dlg->FindChildByName(L"btn_cancel"))
        box.cancelVisible = c->IsVisible();
    if (auto* mark = dynamic_cast<SOUI::SImageWnd*>(dlg->FindChildByName(L"img_tip"));
        mark && mark->GetSkin())
        box.mark = mark->GetSkin()->GetName().c_str();
    if (SOUI::SWindow* m = dlg->FindChildByName(L"dlg_main")) {
        box.width = m->GetWindowRect().Width();
        box.height = m->GetWindowRect().Height();
    }
    if (dlg != g_answerer->last || dlg->m_hWnd != g_answerer->lastHwnd)
        g_answerer->seen.push_back(box);
    g_answerer->last = dlg;
    g_answerer->lastHwnd = dlg->m_hWnd;
    std::wstring button = g_answerer->press(box);
    if (button.empty())
        return;
    g_answerer->last = nullptr;
    if (SOUI::SWindow* b = dlg->FindChildByName(button.c_str()))
        b->FireCommand();
}

}  // namespace

SOUI::SHostDialog* TopDialog() {
    return FindModalDialog();
}

std::vector<BoxSeen> AnswerBoxes(const std::function<void()>& action,
                                 const std::function<std::wstring(const BoxSeen&)>& press) {
    Answerer a{press, {}, nullptr, nullptr};
    Answerer* saved = g_answerer;
    g_answerer = &a;
    // A worker posts the ticks: posted messages reach the running loop even
    // when a busy window (a web view) keeps timer messages from coming.
    PostTask([] {});  // the runner window belongs to this thread
    auto running = std::make_shared<std::atomic<bool>>(true);
    auto pending = std::make_shared<std::atomic<int>>(0);
    std::thread ticker([running, pending] {
        while (running->load()) {
            if (pending->load() == 0) {
                ++*pending;
                PostTask([pending] {
                    --*pending;
                    AnswerTick();
                });
            }
            ::Sleep(30);
        }
    });
    action();
    running->store(false);
    ticker.join();
    // The tick still queued (at most one) runs here and finds this answerer
    // gone: no tick outlives the call.
    g_answerer = saved;
    while (pending->load() > 0) {
        MSG m;
        // An empty queue: the tick was taken out unrun (an action that
        // empties the queue itself), and nothing of it is left.
        if (!::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            break;
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
    return a.seen;
}

std::vector<BoxSeen> ConfirmBoxes(const std::function<void()>& action) {
    return AnswerBoxes(action, [](const BoxSeen& b) -> std::wstring {
        return b.confirm.empty() ? L"btn_close" : L"btn_confirm";
    });
}

}  // namespace maintest
