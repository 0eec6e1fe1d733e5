#pragma once
// Root page 0 of the online container: a local web page with live charts of
// the processor, graphics, memory, disk and network load, a pulsing button
// that leads to the main page, and a link from the page to the hardware
// dialog. A background task takes the monitor's figures every 4 s and hands
// them to the page's script functions.
//
// The program never binds this page to its windows, loads its web page or
// starts its task: the container shows its main page. Once bound
// (BindWindows), InitWebPage and StartMonitor switch it on.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "Share/WinApi.h"
#include "hwinfo/CSystemMonitor.h"
#include "shipped/node/WkeTypes.h"

namespace SOUI {
class EventArgs;
class SWindow;
class SWkeWebkit;
}  // namespace SOUI
namespace task_scheduler {
class ThreadPool;
}
class OnlineRenewHandler;

class OnlineRenewDashboardHandler {
public:
    static constexpr UINT_PTR kPulseTimer = 63;
    static constexpr UINT kPulsePeriodMs = 4000;
    static constexpr DWORD kFiguresPeriodMs = 4000;

    explicit OnlineRenewDashboardHandler(OnlineRenewHandler& container);
    virtual ~OnlineRenewDashboardHandler();
    OnlineRenewDashboardHandler(const OnlineRenewDashboardHandler&) = delete;
    OnlineRenewDashboardHandler& operator=(const OnlineRenewDashboardHandler&) = delete;

    // The event map: "btn_ai_renew" clicks, hovers and leaves from inside the
    // bound root window.
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);

    // The window that owns timer 63 (and receives the figures step) and the
    // page's root window.
    void BindWindows(HWND host, SOUI::SWindow* root);

    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }
    // WM_TIMER through the container's message map: leaves the message
    // unhandled; timer 63 starts the button's animation.
    void OnTimer(UINT_PTR id);

    void OnBtnAiRenew();
    void OnBtnAiRenewHover();
    void OnBtnAiRenewLeave();

    // Finds "ui_html", binds "jsDashboardClick" and loads html\index.html
    // beside the program.
    void InitWebPage();
    void LoadWebPage(const std::wstring& path);
    bool OnWebNotify(SOUI::EventArgs* e);
    static jsValue OnJsDashboardClick(jsExecState es, void* param);

    // Sets timer 63 and starts the figures task.
    void StartMonitor();
    // Hands one set of figures to the page (UI thread).
    void PushFigures();
    // The update flag follows the root tab: true on page 0.
    bool OnTabSelChanged(SOUI::EventArgs* e);

    bool IsUpdating() const { return updating_.load(); }
    const std::string& GetTaskId() const { return taskId_; }
    SOUI::SWkeWebkit* GetWebView() const { return webView_; }
    // Where PushFigures takes its snapshot (the monitor by default; tests
    // feed figures of their own).
    void SetSnapshotSource(std::function<void(SystemSnapshot&)> source) {
        snapshotSource_ = std::move(source);
    }

private:
    SOUI::SWindow* Find(const wchar_t* name) const;
    bool InRoot(SOUI::EventArgs* e) const;

    int msgHandled_ = 0;
    HWND host_ = nullptr;
    SOUI::SWindow* root_ = nullptr;
    OnlineRenewHandler& container_;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
    SOUI::SWkeWebkit* webView_ = nullptr;
    std::unique_ptr<CSystemMonitor> monitor_;
    std::string taskId_;
    std::atomic<bool> updating_{true};
    std::atomic<bool> closing_{false};
    std::function<void(SystemSnapshot&)> snapshotSource_;
};
