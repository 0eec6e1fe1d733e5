// A start in the run mode "/success": the deferred start-up shows the
// reinstall-result dialog instead of the welcome notice; the program quits
// after it exactly when the advertisement page did not load (the API
// stand-in serves the page; a closed port refuses it).
#include <gtest/gtest.h>

#include <memory>

#include "Share/CodePage.h"
#include "UI/main/CMainDlg.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/MainThreadDispatcher.h"
#include "hwinfo/DeviceSource.h"
#include "net/DownloadServiceHosts.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/support/TestSupport.h"
#include "tests/uikit/WebTestEngine.h"

using namespace SOUI;

namespace {

class FreshMainDlg : public CMainDlg {
public:
    FreshMainDlg() {
        CreateMainWindow();
        maintest::TakeCaptionStartup(m_hWnd);
    }
};

struct OneAdapter : IHwDeviceSource {
    OneAdapter() { previous = SetHwDeviceSource(this); }
    ~OneAdapter() override { SetHwDeviceSource(previous); }
    DWORD ListDevices(const GUID*, DWORD, std::vector<HwDeviceRecord>& out) override {
        HwDeviceRecord r;
        r.instanceIdRead = r.statusRead = true;
        r.instanceId = L"PCI\\VEN_10EC&DEV_8168\\1";
        r.description = L"Realtek PCIe GbE";
        out.push_back(r);
        return 0;
    }
    IHwDeviceSource* previous = nullptr;
};

// Runs the start of a fresh window; answers the result dialog with its
// button once the advertisement has settled. True when WM_QUIT was posted.
// `ownsAccount`: whether the window is the account module's owner afterwards.
bool RunSuccessStart(std::vector<std::wstring>& layouts, bool& adShown, bool* ownsAccount = nullptr) {
    auto m = std::make_unique<FreshMainDlg>();
    bool quit = false;
    adShown = false;
    auto boxes = maintest::AnswerBoxes(
        [&] {
            ::PostMessageW(m->m_hWnd, UM_STARTUP_DONE, 0, 0);
            DWORD end = ::GetTickCount() + 20000;
            while (::GetTickCount() < end && !m->IsDeferredInitDone()) {
                if (testsupport::DispatchPending())
                    quit = true;
                ::Sleep(10);
            }
            MSG msg;
            while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                quit = quit || msg.message == WM_QUIT;
        },
        [&](const maintest::BoxSeen&) -> std::wstring {
            SHostDialog* top = maintest::TopDialog();
            SWindow* ad = top->FindChildByName(L"ui_ad");
            SWindow* pictures = top->FindChildByName(L"btn_ad1");
            if (!ad || !pictures)
                return L"btn_confirm";
            if (!ad->IsVisible() && !pictures->IsVisible())
                return L"";  // still loading
            adShown = ad->IsVisible();
            return L"btn_ok";
        });
    for (const auto& b : boxes)
        layouts.push_back(b.layout);
    if (ownsAccount)
        *ownsAccount = accounttest::FakeAccountModule::Install().owner == m->m_hWnd;
    CMainThreadDispatcher::Instance().SetWindow(CMainDlg::GetInstance()->m_hWnd);
    return quit;
}

}  // namespace

TEST(SuccessRun, QuitsExactlyWhenTheAdvertisementDidNotLoad) {
    maintest::MainWindow();
    webtest::UseNodeEngine();
    accounttest::FakeAccountModule::Install();
    OneAdapter adapter;
    GlobalParamsMgr::Instance().SetRunMode(L"/success");
    maintest::Settings().values[L"app_id_xl"] = L"velmora-test";
    service_hosts::SetApiHost(WideToUtf8(webtest::HttpBase()));

    std::vector<std::wstring> layouts;
    bool adShown = false, ownsAccount = false;
    EXPECT_FALSE(RunSuccessStart(layouts, adShown, &ownsAccount)) << "the page loaded: the program stays";
    EXPECT_TRUE(adShown);
    // The program stays: the account module's notifications (a sign-in) go
    // to the main window again, not to the closed result dialog.
    EXPECT_TRUE(ownsAccount);
    EXPECT_EQ(layouts, std::vector<std::wstring>{L"LAYOUT:XML_DLG_SUCCESS"}) << "no welcome notice";

    // The advertisement host refuses the connection: the page fails, the
    // pictures show, and the program ends after the dialog.
    service_hosts::SetApiHost("http://127.0.0.1:" + std::to_string(webtest::ClosedPort()));
    layouts.clear();
    EXPECT_TRUE(RunSuccessStart(layouts, adShown));
    EXPECT_FALSE(adShown);
    service_hosts::SetApiHost("");
    GlobalParamsMgr::Instance().SetRunMode(L"");
}
