#pragma once
// A test main window for the online container: the test layout with the
// program's online page, callables of workers run on its thread, and a
// start-up flag the test sets; and fixtures with the container in it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "UI/common/IPartHost.h"
#include "UI/online/OnlineRenewHandler.h"
#include "frame/RunOnUiThread.h"
#include "shipped/soui/SHostWnd.h"
#include "tests/uikit/UiKitTestApp.h"

namespace onlinetest {

// A main window for the container: runs callables of workers and says when
// its start-up is done.
class PageHost : public SOUI::SHostWnd, public IPartHost {
public:
    PageHost() : SOUI::SHostWnd(L"LAYOUT:TEST_ONLINE_CONTAINER") {}
    HWND GetMainHwnd() override { return m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return GetRoot(); }
    bool SetMainTimer(UINT_PTR, UINT) override { return true; }
    void KillMainTimer(UINT_PTR) override {}
    bool IsDeferredInitDone() const override { return started.load(); }

    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override {
        if (msg == UM_RUN_ON_UI) {
            RunQueuedUiCall(hWnd, msg, wParam);
            result = 0;
            return TRUE;
        }
        return SOUI::SHostWnd::ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
    }

    std::atomic<bool> started{false};
};

// Builds the window (width by height) with the program's online page in it.
bool CreatePageHost(PageHost& host, int width, int height);

// Runs the thread's messages until ready answers true or the time is up.
inline bool PumpUntil(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
        uikittest::PumpMessages();
        if (ready())
            return true;
        ::Sleep(10);
    }
    return ready();
}

// The program's online container in a 900 by 660 test main window, made for
// each test and destroyed after it.
class ContainerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Renders the window at 100 % and 150 % as <name>_<scale>.png, then goes
    // back to 100 %.
    void RenderScales(const std::wstring& name);

    std::unique_ptr<PageHost> host_;
    std::unique_ptr<OnlineRenewHandler> container_;
};

// The online container in a window that can show web views (our web
// engine): the error page's panels, what they read, the work page on show,
// and renderings named <pngPrefix><name>_<scale>.png.
class ContainerPageTest : public ContainerFixture {
protected:
    explicit ContainerPageTest(std::wstring pngPrefix) : pngPrefix_(std::move(pngPrefix)) {}
    void SetUp() override;

    // The error page's panel of that name.
    SOUI::SWindow* Panel(const wchar_t* name);
    // Every text of the window and its children, joined: what the user reads.
    static std::wstring AllText(SOUI::SWindow* w);
    // The online page's work page on show (4: the error page).
    int WorkPage();
    // Renders the window at 100 % and 150 %, then goes back to 100 %.
    void Render(const std::wstring& name) { RenderScales(pngPrefix_ + name); }

private:
    std::wstring pngPrefix_;
};

}  // namespace onlinetest
