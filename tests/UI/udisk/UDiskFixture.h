#pragma once
// The USB container on its own layout in a test host: a part host that keeps
// the timers it is asked for, clicks as the window kit delivers them, and
// renderings of the pages.
#include <map>
#include <memory>
#include <string>

#include "UI/common/IPartHost.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "shipped/soui/SHostWnd.h"
#include "shipped/soui/STabCtrl.h"

namespace udisktest {

class TestPartHost : public IPartHost {
public:
    explicit TestPartHost(SOUI::SHostWnd& host) : host_(host) {}
    HWND GetMainHwnd() override { return host_.m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return host_.GetRoot(); }
    bool SetMainTimer(UINT_PTR id, UINT ms) override {
        timers[id] = ms;
        ++timerSets[id];
        return true;
    }
    void KillMainTimer(UINT_PTR id) override { timers.erase(id); }
    bool IsDeferredInitDone() const override { return deferredDone; }

    std::map<UINT_PTR, UINT> timers;
    std::map<UINT_PTR, int> timerSets;
    bool deferredDone = false;

private:
    SOUI::SHostWnd& host_;
};

// A host that serves the hand-offs to the UI thread and passes the messages
// it does not take to the container, as the main window does.
class RoutingHost : public SOUI::SHostWnd {
public:
    using SOUI::SHostWnd::SHostWnd;
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0) override;
    UDiskRenewHandler* container = nullptr;
};

class UDiskFixture {
public:
    // Builds the host and the container's layout; InitPage is left to the test.
    UDiskFixture();
    ~UDiskFixture();

    SOUI::SWindow* Find(const wchar_t* name);
    SOUI::STabCtrl* WorkTab();
    BOOL Click(SOUI::SWindow* sender, const wchar_t* name);
    BOOL Click(const wchar_t* name) { return Click(Find(name), name); }
    BOOL Message(UINT msg, WPARAM wp, LPARAM lp, LRESULT* result = nullptr);
    bool Visible(const wchar_t* name);
    // Renders the host at 100 % and 150 % as udisk_<name>_<scale>.png.
    bool Render(const std::wstring& name);
    // Renders the topmost modal dialog the same way.
    static bool RenderTop(const std::wstring& name);

    std::unique_ptr<RoutingHost> host;
    std::unique_ptr<TestPartHost> part;
    std::unique_ptr<UDiskRenewHandler> container;
};

}  // namespace udisktest
