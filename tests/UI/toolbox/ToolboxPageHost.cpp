/*
 * Runs the toolbox page in a real host window, so that tests can drive it without the main window.
 * Page creates the window, then the handler bound to it, and its helpers find tiles, fire events
 * on them and read back what they show. The waits go through WaitFor, which pumps messages, since
 * calls queued for the UI thread only run while that thread dispatches them. They must therefore
 * be made on the thread that created the window.
 */
#include "tests/UI/toolbox/ToolboxPageHost.h"

#include <functional>

#include "frame/RunOnUiThread.h"
#include "shipped/soui/SRender.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"
#include "tests/net/NetTestServer.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SImageWndEx.h"
#include "uikit/UiKitMediaWidgets.h"

namespace toolboxtest {

namespace {

void EnsureApp() {
    static bool ready = [] {
        SOUI::SApplication* app = uikittest::TheApp();
        RegisterUiKitMediaWidgets(app);
        return true;
    }();
    (void)ready;
}

}  // namespace

PageHost::PageHost() : SOUI::SHostWnd(L"LAYOUT:TEST_TOOLBOX_HOST") {}

PageHost::~PageHost() {
    if (m_hWnd)
        DestroyWindow();
}

bool PageHost::SetMainTimer(UINT_PTR id, UINT elapseMs) {
    return ::SetTimer(m_hWnd, id, elapseMs, nullptr) != 0;
}

void PageHost::KillMainTimer(UINT_PTR id) {
    ::KillTimer(m_hWnd, id);
}

BOOL PageHost::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD msgMapId) {
    // Calls queued by RunOnUiThread arrive as this message and have to be run here, before the
    // toolkit's own handling.
    if (uMsg == UM_RUN_ON_UI) {
        RunQueuedUiCall(hWnd, uMsg, wParam);
        lResult = 0;
        return TRUE;
    }
    return SOUI::SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, msgMapId);
}

Page::Page() {
    // The order matters: the widget classes are registered before Create builds the layout, and
    // the CA file is set before InitPage starts the first load over HTTPS.
    EnsureApp();
    SOUI::SImageWndEx::SetLoadCaFile(nettest::Server().caFile);
    host.Create(nullptr);
    handler = std::make_unique<ToolboxHandler>();
    handler->InitPage(&host);
}

Page::~Page() {
    // The handler was given a pointer to host, so it goes before the window does.
    handler.reset();
    host.DestroyWindow();
}

std::vector<SOUI::SWindow*> Page::TilesOf(int groupId) {
    std::vector<SOUI::SWindow*> out;
    // The grids are children of the groups, directly under the body.
    SOUI::SWindow* body = Find(L"wnd_adv_body");
    // The depth of 2 reaches body, group, grid and no further. A tile with id 1889 inside grid
    // 1888 lies one level deeper, so it is not mistaken for group 1889.
    SOUI::SWindow* grid = body ? body->FindChildByID(groupId, 2) : nullptr;
    for (int i = 0; grid && i < grid->GetChildrenCount(); ++i)
        out.push_back(grid->GetChild(i));
    return out;
}

std::vector<SOUI::SWindow*> Page::TilesOfTool(int toolId) {
    std::vector<SOUI::SWindow*> out;
    SOUI::SWindow* body = Find(L"wnd_adv_body");
    std::function<void(SOUI::SWindow*)> walk = [&](SOUI::SWindow* w) {
        for (int i = 0; i < w->GetChildrenCount(); ++i) {
            SOUI::SWindow* c = w->GetChild(i);
            // A banner carries its tool's id too; the btn_open child is what tells a tile from it.
            if (c->IsClass(L"imgbtn") && c->GetID() == toolId && c->FindChildByName(L"btn_open"))
                out.push_back(c);
            walk(c);
        }
    };
    if (body)
        walk(body);
    return out;
}

SOUI::SWindow* Page::Banner(int i) {
    return Find((L"wnd_adv_top" + std::to_wstring(i)).c_str());
}

std::wstring Page::TextOf(SOUI::SWindow* w, const wchar_t* child) {
    SOUI::SWindow* c = w ? w->FindChildByName(child) : nullptr;
    return c ? c->GetWindowText(TRUE) : L"<none>";
}

int Page::ProgressOf(SOUI::SWindow* w) {
    auto* p = dynamic_cast<SOUI::SProgress*>(w->FindChildByName(L"pg_download"));
    return p ? p->GetValue() : -1;
}

void Page::Click(SOUI::SWindow* w) {
    w->FireCommand();
}

void Page::Hover(SOUI::SWindow* w) {
    w->OnMouseHover(0, SOUI::CPoint(1, 1));
}

void Page::Leave(SOUI::SWindow* w) {
    w->OnMouseLeave();
}

bool Page::WaitShown(int ms) {
    return WaitFor(
        [this] {
            SOUI::SWindow* top = Find(L"wnd_adv_top");
            return top && top->IsVisible() && host.FindChildByID(ToolboxHandler::kFirstGroupId);
        },
        ms);
}

bool Page::WaitFailed(int ms) {
    return WaitFor(
        [this] {
            SOUI::SWindow* status = Find(L"wnd_status");
            // A visible status with this text does not count as a failure. A test that waits for a
            // second failure writes it back first, so the old message cannot end the wait at once.
            return status && status->IsVisible() && Find(L"text_status")->GetWindowText(TRUE) != L"暂无内容";
        },
        ms);
}

void Page::WaitLogos(int ms) {
    // Images without a URL count as loaded. The result of the wait is dropped, so an icon that
    // never arrives costs only the time limit.
    std::function<bool(SOUI::SWindow*)> allLoaded = [&](SOUI::SWindow* w) {
        if (auto* img = dynamic_cast<SOUI::SImageWndEx*>(w)) {
            if (!img->GetUrl().empty() && !img->GetFetchedBitmap())
                return false;
        }
        for (int i = 0; i < w->GetChildrenCount(); ++i)
            if (!allLoaded(w->GetChild(i)))
                return false;
        return true;
    };
    WaitFor([&] { return allLoaded(host.GetRoot()); }, ms);
}

bool Page::Render(const std::wstring& name) {
    host.UpdateLayout();
    SOUI::SRenderTarget* rt = host.Render();
    return rt && SOUI::SaveRenderTargetPng(*rt, uikittest::PngPath(L"toolbox_" + name));
}

}  // namespace toolboxtest
