/*
 * Feeds a local web page with hardware figures and animates the button that leads to the main
 * page. InitWebPage finds the web control and loads the page; StartMonitor sets the pulse timer
 * and starts a pool task that sends a step to the UI thread each period. That step calls
 * PushFigures unless the page is closing or another root tab is selected, so the script engine is
 * entered on the UI thread. BindWindows has to come first, because the controls are looked up
 * under its root and the timer belongs to its host window.
 */
#include "UI/online/OnlineRenewDashboardHandler.h"

#include <chrono>
#include <thread>

#include "Share/CodePage.h"
#include "UI/online/DashboardFigures.h"
#include "UI/online/OnlineRenewHandler.h"
#include "Utility/Folders.h"
#include "frame/RunOnUiThread.h"
#include "frame/ThreadPool.h"
#include "UI/common/HardwareInfoDlg.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SWindow.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/WkeApi.h"
#include "frame/FlowClock.h"

namespace {

// The class is checked before the cast because the lookup by name may return another kind of
// window, or null, and both are passed over.
void StartAnimation(SOUI::SWindow* w) {
    if (w && w->IsClass(SOUI::SGifPlayer::GetClassName()))
        static_cast<SOUI::SGifPlayer*>(w)->PlayOnce();
}

void StopAnimation(SOUI::SWindow* w) {
    if (w && w->IsClass(SOUI::SGifPlayer::GetClassName()))
        static_cast<SOUI::SGifPlayer*>(w)->Stop();
}

// Pauses up to ms, waking early once the task is cancelled.
void SleepUnlessCancelled(const task_scheduler::Context& task, DWORD ms) {
    flow_clock::PauseUnless(static_cast<int>(ms), [&task] { return task_scheduler::IsCancelled(task); });
}

}  // namespace

OnlineRenewDashboardHandler::OnlineRenewDashboardHandler(OnlineRenewHandler& container)
    : container_(container),
      pool_(task_scheduler::ThreadPool::Create()),
      monitor_(std::make_unique<CSystemMonitor>()) {
    monitor_->Initialize();
}

OnlineRenewDashboardHandler::~OnlineRenewDashboardHandler() {
    // A figures step that reaches the UI thread while the pool is joined
    // finds the page closing and does nothing.
    closing_ = true;
    if (host_)
        ::KillTimer(host_, kPulseTimer);
    // Cancelling first ends the task's pause early, so Shutdown need not sit through the rest of a
    // 4 s period.
    if (pool_ && !taskId_.empty())
        pool_->CancelTask(taskId_);
    if (pool_)
        pool_->Shutdown();
    // Released after the pool has shut down, since a figures step reads the monitor through
    // PushFigures.
    monitor_.reset();
    pool_.reset();
}

void OnlineRenewDashboardHandler::BindWindows(HWND host, SOUI::SWindow* root) {
    host_ = host;
    root_ = root;
}

SOUI::SWindow* OnlineRenewDashboardHandler::Find(const wchar_t* name) const {
    return root_ ? root_->FindChildByName(name) : nullptr;
}

bool OnlineRenewDashboardHandler::InRoot(SOUI::EventArgs* e) const {
    if (!root_)
        return false;
    // A sender that is not a window gives null here and counts as inside; the name test in
    // _HandleEvent then decides alone.
    auto* sender = dynamic_cast<SOUI::SWindow*>(e->sender);
    return !sender || sender == root_ || sender->IsDescendant(root_);
}

BOOL OnlineRenewDashboardHandler::_HandleEvent(SOUI::EventArgs* e) {
    if (!InRoot(e) || e->nameFrom != L"btn_ai_renew")
        return FALSE;
    const int id = e->GetID();
    // The handler is picked before the event is touched, so a btn_ai_renew event of another kind
    // returns FALSE with bubbleUp as it was.
    void (OnlineRenewDashboardHandler::*handler)() = nullptr;
    if (id == SOUI::EVT_CMD)
        handler = &OnlineRenewDashboardHandler::OnBtnAiRenew;
    else if (id == SOUI::EVT_MOUSE_HOVER)
        handler = &OnlineRenewDashboardHandler::OnBtnAiRenewHover;
    else if (id == SOUI::EVT_MOUSE_LEAVE)
        handler = &OnlineRenewDashboardHandler::OnBtnAiRenewLeave;
    if (!handler)
        return FALSE;
    e->bubbleUp = false;
    (this->*handler)();
    return TRUE;
}

void OnlineRenewDashboardHandler::OnTimer(UINT_PTR id) {
    SetMsgHandled(FALSE);
    if (id == kPulseTimer)
        StartAnimation(Find(L"animate_btn_renew"));
}

void OnlineRenewDashboardHandler::OnBtnAiRenew() {
    container_.ShowMainPage();
}

// The pulse timer stops as well as the animation, or its next tick would start the animation again
// under the pointer. OnBtnAiRenewLeave undoes both and plays once at once, as the first new tick
// is a full period away.
void OnlineRenewDashboardHandler::OnBtnAiRenewHover() {
    if (host_)
        ::KillTimer(host_, kPulseTimer);
    StopAnimation(Find(L"animate_btn_renew"));
    if (SOUI::SWindow* button = Find(L"btn_ai_renew"))
        button->SetAttribute(L"skin", L"skin_btn_ai_renew");
}

void OnlineRenewDashboardHandler::OnBtnAiRenewLeave() {
    if (host_)
        ::SetTimer(host_, kPulseTimer, kPulsePeriodMs, nullptr);
    StartAnimation(Find(L"animate_btn_renew"));
    if (SOUI::SWindow* button = Find(L"btn_ai_renew"))
        button->SetAttribute(L"skin", L"skin_btn_ai_renew_transparent");
}

void OnlineRenewDashboardHandler::InitWebPage() {
    // webView_ is set once the control has been found, so a second call does nothing after success
    // but looks again after a failed lookup.
    if (webView_)
        return;
    if (SOUI::SWindow* loading = Find(L"wnd_dashboard_loading"))
        loading->SetVisible(TRUE, TRUE);
    if (SOUI::SWindow* text = Find(L"text_dashboard_loading"))
        text->SetWindowText(L"加载中...");
    SOUI::SWindow* view = Find(L"ui_html");
    if (!view || !view->IsClass(SOUI::SWkeWebkit::GetClassName()))
        return;
    webView_ = static_cast<SOUI::SWkeWebkit*>(view);
    webView_->ShowDevTools();
    // Bound before the page is loaded, so its scripts can find the function from the start. The
    // pointer is tested because the browser library's entry points may not be resolved.
    if (wkeJsBindFunction)
        wkeJsBindFunction("jsDashboardClick", &OnlineRenewDashboardHandler::OnJsDashboardClick, this, 1);
    LoadWebPage(Utility::GetModuleDir() + L"\\html\\index.html");
}

void OnlineRenewDashboardHandler::LoadWebPage(const std::wstring& path) {
    if (!webView_)
        return;
    webView_->SetAttribute(L"file", path.c_str());
    webView_->SetVisible(TRUE, TRUE);
    webView_->GetEventSet()->subscribeEvent(SOUI::EventWkeNotify::EventID,
                                            [this](SOUI::EventArgs* e) { return OnWebNotify(e); });
}

// Success hides the loading panel, failure shows it again with the failure text, and other codes
// change nothing. Returning false leaves the event to others.
bool OnlineRenewDashboardHandler::OnWebNotify(SOUI::EventArgs* e) {
    const auto code = static_cast<SOUI::EventWkeNotify*>(e)->code;
    SOUI::SWindow* loading = Find(L"wnd_dashboard_loading");
    if (code == SOUI::EventWkeNotify::NotifyLoadSucceeded) {
        if (loading)
            loading->SetVisible(FALSE, TRUE);
    } else if (code == SOUI::EventWkeNotify::NotifyLoadFailed) {
        if (loading)
            loading->SetVisible(TRUE, TRUE);
        if (SOUI::SWindow* text = Find(L"text_dashboard_loading")) {
            text->SetWindowText(L"加载失败");
            text->Invalidate();
        }
    }
    return false;
}

jsValue OnlineRenewDashboardHandler::OnJsDashboardClick(jsExecState es, void* param) {
    // The click opens the dialog only if MayAnswerNativeCall accepts the calling script state; the
    // script gets undefined either way.
    if (param && SOUI::SWkeWebkit::MayAnswerNativeCall(es, "jsDashboardClick"))
        OpenHardwareInfoDlg();
    return jsUndefined ? jsUndefined() : 0;
}

void OnlineRenewDashboardHandler::StartMonitor() {
    if (host_)
        ::SetTimer(host_, kPulseTimer, kPulsePeriodMs, nullptr);
    if (!pool_ || !monitor_)
        return;
    // The id is kept so that the destructor can cancel this task.
    taskId_ = task_scheduler::NewTaskId();
    pool_->AddTaskById(taskId_, [this](const std::shared_ptr<task_scheduler::Context>& task) {
        while (!task_scheduler::IsCancelled(task)) {
            // Both flags are read inside the step, on the UI thread, so a tab change or the start
            // of destruction that came while the step was on its way still counts.
            RunOnUiThread(host_, [this] {
                if (!closing_ && updating_)
                    PushFigures();
            });
            if (task_scheduler::IsCancelled(task))
                break;
            // While another tab is selected the task keeps waking and pushes nothing, so after a
            // return to page 0 fresh figures may take up to about 4 s.
            SleepUnlessCancelled(*task, kFiguresPeriodMs);
        }
        return 0;
    });
}

void OnlineRenewDashboardHandler::PushFigures() {
    if (!webView_ || !monitor_ || !wkeGlobalExec)
        return;
    jsExecState es = wkeGlobalExec(webView_->GetWebView());
    // These are function pointers of the browser library; if one that the loop needs is missing,
    // the whole push is dropped before a snapshot is taken.
    if (!es || !jsGlobalObject || !jsGet || !jsString || !jsCall || !jsCallGlobal)
        return;
    SystemSnapshot snapshot;
    if (snapshotSource_)
        snapshotSource_(snapshot);
    else
        monitor_->GetSnapshot(snapshot);
    const uint64_t diskMs = DashboardClockMs();
    const uint64_t netMs = DashboardClockMs();
    // Each pair is the name of a page function and its argument as JSON text. The text goes
    // through the page's own JSON.parse, with the JSON object as "this", so the function receives
    // an object and the text is never run as script.
    for (const auto& [function, json] : BuildDashboardFigures(snapshot, diskMs, netMs)) {
        jsValue global = jsGlobalObject(es);
        jsValue pageFunction = jsGet(es, global, function.c_str());
        jsValue jsonObject = jsGet(es, global, "JSON");
        jsValue parse = jsGet(es, jsonObject, "parse");
        jsValue text = jsString(es, json.c_str());
        jsValue parsed = jsCall(es, parse, jsonObject, &text, 1);
        jsCallGlobal(es, pageFunction, &parsed, 1);
    }
}

bool OnlineRenewDashboardHandler::OnTabSelChanged(SOUI::EventArgs* e) {
    SetMsgHandled(FALSE);
    auto* changed = static_cast<SOUI::EventTabSelChanged*>(e);
    // Root tab 0 is this page: uNewSel 0 resumes the pushes, and 1 for example pauses them without
    // ending the task.
    updating_ = changed->uNewSel == 0;
    return false;
}
