#pragma once
// A host window for the toolbox page in tests: the page inside the layout the
// main window gives it, the host interface the page reaches the window
// through, and the UI-thread calls of RunOnUiThread.
#include <memory>

#include "UI/common/IPartHost.h"
#include "UI/toolbox/ToolboxHandler.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/SProgress.h"

namespace toolboxtest {

class PageHost : public SOUI::SHostWnd, public IPartHost {
public:
    PageHost();
    ~PageHost() override;

    HWND GetMainHwnd() override { return m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return GetRoot(); }
    bool SetMainTimer(UINT_PTR id, UINT elapseMs) override;
    void KillMainTimer(UINT_PTR id) override;
    bool IsDeferredInitDone() const override { return true; }

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD msgMapId = 0) override;
};

// The page with its handler, created and bound (the first load starts).
struct Page {
    Page();
    ~Page();
    PageHost host;
    std::unique_ptr<ToolboxHandler> handler;

    SOUI::SWindow* Find(const wchar_t* name) { return host.FindChildByName(name); }
    // Tiles of a group's grid, in order.
    std::vector<SOUI::SWindow*> TilesOf(int groupId);
    // Every tile (image button) of the tool.
    std::vector<SOUI::SWindow*> TilesOfTool(int toolId);
    SOUI::SWindow* Banner(int i);
    std::wstring TextOf(SOUI::SWindow* w, const wchar_t* child);
    int ProgressOf(SOUI::SWindow* w);
    SOUI::SWindow* ButtonOf(SOUI::SWindow* w) { return w->FindChildByName(L"btn_open"); }
    // Fires the window's command (a click) and hover/leave events.
    void Click(SOUI::SWindow* w);
    void Hover(SOUI::SWindow* w);
    void Leave(SOUI::SWindow* w);
    // Waits until the list is shown (banners visible and groups made).
    bool WaitShown(int ms = 20000);
    bool WaitFailed(int ms = 20000);
    // Waits a while for the icons of banners and tiles to arrive (for pictures).
    void WaitLogos(int ms = 5000);
    bool Render(const std::wstring& name);
};

}  // namespace toolboxtest
