/*
 * Builds a hidden-free test bench for the USB pages: a popup host loads the page's layout, and a
 * UDiskRenewHandler is attached to it. Messages sent to the host window pass through RoutingHost,
 * while Click and Message call the handler directly. A test must call InitPage itself before it
 * expects events to be handled. The host's pointer to the handler is set last and cleared first,
 * so messages reach the handler only while it exists.
 */
#include "tests/UI/udisk/UDiskFixture.h"

#include <gtest/gtest.h>

#include "UI/common/UiTextCall.h"
#include "frame/RunOnUiThread.h"
#include "shipped/soui/SApplication.h"
#include "tests/UI/main/MainTestApp.h"
#include "tests/shipped/soui/RenderToPng.h"
#include "tests/support/TestSupport.h"
#include "uikit/RegisterUiKitListWidgets.h"
#include "tests/support/FastFlowClock.h"

// The USB flows' pauses and polls run scaled down in the programs that
// share this fixture.
VELMORA_FAST_FLOW_CLOCK();

namespace udisktest {

BOOL RoutingHost::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                       DWORD mapId) {
    // Queued calls are taken before the container sees anything, so a worker's hand-off also runs
    // while no container is attached.
    if (msg == UM_RUN_ON_UI || msg == UM_RUN_ON_UI_TEXT) {
        RunQueuedUiCall(hWnd, msg, wParam);
        result = 0;
        return TRUE;
    }
    // The pointer is null while the window is created and destroyed; what the container leaves
    // unhandled goes on to the base class.
    if (container && (msg == WM_TIMER || msg == WM_DEVICECHANGE || msg == 0x8007) &&
        container->ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId))
        return TRUE;
    return SOUI::SHostWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
}

UDiskFixture::UDiskFixture() {
    // A function-local static makes the registration run once per process, however many fixtures
    // are built; the comma expression only supplies a value to store.
    static bool registered = (uikit::RegisterUiKitListWidgets(maintest::TheApp()), true);
    (void)registered;
    host = std::make_unique<RoutingHost>(L"LAYOUT:TEST_UDISK_CONTAINER");
    EXPECT_TRUE(host->Create(nullptr, WS_POPUP, 0, 0, 0, 874, 544));
    pugi::xml_document page;
    EXPECT_TRUE(
        SOUI::SApplication::getSingletonPtr()->LoadXmlDocument(page, L"LAYOUT", L"XML_PAGE_UDISK_RENEW"));
    if (SOUI::SWindow* udisk = host->GetRoot()->FindChildByName(L"page_udisk_renew"))
        udisk->CreateChildren(page.child("include"));
    host->UpdateLayout();
    part = std::make_unique<TestPartHost>(*host);
    container = std::make_unique<UDiskRenewHandler>();
    host->container = container.get();
}

UDiskFixture::~UDiskFixture() {
    // Detached before the handler is destroyed, because DestroyWindow below still sends messages
    // through RoutingHost.
    host->container = nullptr;
    container.reset();
    host->DestroyWindow();
}

// Searches below the USB page only, since the host can hold a control of the same name outside it.
SOUI::SWindow* UDiskFixture::Find(const wchar_t* name) {
    SOUI::SWindow* page = host->GetRoot()->FindChildByName(L"page_udisk_renew");
    return page ? page->FindChildByName(name) : nullptr;
}

SOUI::STabCtrl* UDiskFixture::WorkTab() {
    return host->GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work");
}

BOOL UDiskFixture::Click(SOUI::SWindow* sender, const wchar_t* name) {
    SOUI::EventCmd e(sender);
    e.nameFrom = name;
    return container->_HandleEvent(&e);
}

BOOL UDiskFixture::Message(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result) {
    LRESULT r = 0;
    const BOOL handled = container->ProcessWindowMessage(host->m_hWnd, msg, wp, lp, r);
    if (result)
        *result = r;
    return handled;
}

bool UDiskFixture::Visible(const wchar_t* name) {
    SOUI::SWindow* w = Find(name);
    return w && w->IsVisible(TRUE);
}

bool UDiskFixture::Render(const std::wstring& name) {
    bool ok = true;
    for (int scale : {100, 150}) {
        host->SetScale(scale);
        host->UpdateLayout();
        // The rendering stands left of the && so that the second scale is still drawn after the
        // first one failed.
        ok = souitest::RenderHostToPng(
                 *host, (testsupport::ExeDir() / (L"udisk_" + name + L"_" + std::to_wstring(scale) + L".png"))
                            .wstring()) &&
             ok;
    }
    host->SetScale(100);
    host->UpdateLayout();
    return ok;
}

}  // namespace udisktest

namespace udisktest {

bool UDiskFixture::RenderTop(const std::wstring& name) {
    SOUI::SHostWnd* top = maintest::TopDialog();
    if (!top)
        return false;
    bool ok = true;
    for (int scale : {100, 150}) {
        top->SetScale(scale);
        top->UpdateLayout();
        ok = souitest::RenderHostToPng(
                 *top, (testsupport::ExeDir() / (L"udisk_" + name + L"_" + std::to_wstring(scale) + L".png"))
                           .wstring()) &&
             ok;
    }
    top->SetScale(100);
    return ok;
}

}  // namespace udisktest
