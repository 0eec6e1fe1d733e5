/*
 * Starts, stops and replaces the download run and carries its reports to the pages. OnStart
 * collects the inputs on the UI thread into pending_; StartRun moves them into a pool task, at
 * once or when PollStoppedRun sees that the run before has ended. The task reports through the
 * IOnlineDownloadSite methods, and those that touch windows cross to the UI thread and ask
 * RunMayShow there. Progress goes the other way: the task writes atomic figures and OnTimer copies
 * them into the rows. runLock_ guards the running task's context, commandsLock_ the boot lines.
 */
#include "UI/online/OnlineRenewDownloadHandler.h"

#include "Share/CodePage.h"
#include "UI/common/DownloadRows.h"
#include "UI/common/IPartHost.h"
#include "UI/online/OnlineDownloadTask.h"
#include "UI/online/OnlineImageFallback.h"
#include "UI/online/WinPePreparation.h"
#include "frame/RunOnUiThread.h"
#include "log/QMLog.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/STabCtrl.h"
#include "shipped/soui/SWindow.h"

OnlineRenewDownloadHandler::OnlineRenewDownloadHandler(IOnlineRenewOwner* owner)
    : owner_(owner), pool_(task_scheduler::ThreadPool::Create()) {}

OnlineRenewDownloadHandler::~OnlineRenewDownloadHandler() {
    // The runs must end before the members go, because a task body calls back into this object.
    StopAllRuns();
    {
        std::lock_guard<std::mutex> guard(commandsLock_);
        bootCommands_.clear();
    }
    pool_.reset();
}

void OnlineRenewDownloadHandler::Init(IPartHost* host, SOUI::SWindow* root) {
    host_ = host;
    root_ = root;
    if (!root)
        return;
    pageRoot_ = root->FindChildByName(L"page_online_renew_download");
    workTab_ = root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work");
    if (workTab_)
        workTab_->SubscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                                 [this](SOUI::EventArgs* e) { return OnTabSelChanged(e); });
}

bool OnlineRenewDownloadHandler::OnTabSelChanged(SOUI::EventArgs* e) {
    SetMsgHandled(FALSE);
    auto* change = static_cast<SOUI::EventTabSelChanged*>(e);
    // Each selection of work page 2 starts afresh, a return from the error page included; the step
    // tab is moved to its own page 2 to match.
    if (change->uNewSel == 2) {
        if (auto* steps = root_ ? root_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status")
                                : nullptr)
            steps->SetCurSel(2);
        OnStart();
    }
    return false;
}

// The task body sets runContext_ on a pool thread while this reads it on the UI thread, hence the
// lock. The test of owner_ here is what lets the callers use owner_ without one of their own.
bool OnlineRenewDownloadHandler::RunMayShow() const {
    std::lock_guard<std::mutex> hold(runLock_);
    return owner_ && !task_scheduler::IsCancelled(runContext_);
}

void OnlineRenewDownloadHandler::StopAllRuns() {
    // Emptied before the wait below, which serves messages: a poll tick handled there finds
    // nothing pending and cannot start a new run.
    pending_.reset();
    if (host_)
        host_->KillMainTimer(kStopWaitTimer);
    if (!runId_.empty())
        pool_->CancelTask(runId_);
    // The task may itself be waiting for a call on this UI thread, so a plain wait could leave
    // each waiting for the other. Invalid futures stand for runs that never were and are skipped.
    for (const std::shared_future<void>& ended : {runEnded_, stoppedEnded_})
        if (ended.valid())
            task_scheduler::Context::WaitServingMessages(ended);
    runId_.clear();
    runEnded_ = {};
    stoppedEnded_ = {};
}

void OnlineRenewDownloadHandler::StopRun() {
    pending_.reset();
    if (host_)
        host_->KillMainTimer(kStopWaitTimer);
    // runId_ and runEnded_ stay set, so a later OnStart still finds this run and waits for its
    // end.
    if (!runId_.empty())
        pool_->CancelTask(runId_);
}

namespace {

// An invalid future counts as ended, which lets the very first start go ahead; the zero timeout
// makes this a look, not a wait.
bool HasEnded(const std::shared_future<void>& ended) {
    return !ended.valid() || ended.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

void OnlineRenewDownloadHandler::OnStart() {
    // The run before (a retry's) is asked to stop; it may take its time.
    if (!runId_.empty()) {
        pool_->CancelTask(runId_);
        // If the last start was still waiting, runId_ is empty and this block is skipped:
        // stoppedEnded_ goes on holding the run that is waited for, and the new inputs replace the
        // pending ones.
        stoppedEnded_ = runEnded_;
        runId_.clear();
        runEnded_ = {};
    }
    figures_.Reset();
    SetBootCommands({});
    OnlineDownloadInputs inputs;
    if (owner_) {
        inputs.image = owner_->GetSelectedImage();
        inputs.resources = owner_->GetResources();
        inputs.workDir = owner_->GetWorkDir();
        inputs.peDir = owner_->GetPeDir();
    }
    inputs.programDir = programDir_.empty() ? winpe_preparation::DefaultProgramDir() : programDir_;
    inputs.productDir = productDir_.empty() ? winpe_preparation::DefaultProductDir() : productDir_;
    SetText(L"text_dst_system", Utf8ToWide(inputs.image.system_name + " " + inputs.image.mirror.mirror_name));
    download_rows::Reset(pageRoot_);
    ShowPreparationLine(false);
    if (host_)
        host_->SetMainTimer(kProgressTimer, kProgressPeriodMs);
    // The inputs are taken here, on the UI thread, where the other pages keep them.
    pending_ = std::move(inputs);
    if (HasEnded(stoppedEnded_)) {
        StartRun();
        return;
    }
    // The rows stay at work meanwhile; the window goes on painting.
    QMLOG_INFO(L"等待上一次的下载任务结束后再开始");
    // A further start during the wait sets this again, so the limit counts from the latest start.
    waitStarted_ = std::chrono::steady_clock::now();
    if (host_)
        host_->SetMainTimer(kStopWaitTimer, kStopWaitPollMs);
}

void OnlineRenewDownloadHandler::StartRun() {
    if (!pending_)
        return;
    stoppedEnded_ = {};
    // Whatever the run before still wrote is gone.
    figures_.Reset();
    SetBootCommands({});
    auto ended = std::make_shared<std::promise<void>>();
    runEnded_ = ended->get_future().share();
    runId_ = task_scheduler::NewTaskId();
    pool_->AddTaskById(runId_, [this, inputs = std::move(*pending_),
                                ended](const std::shared_ptr<task_scheduler::Context>& context) {
        // The destructor fulfils the promise however the body is left, by return or by exception.
        // It is declared first so that it runs last, after the body's other locals are gone.
        struct Ended {
            std::promise<void>& promise;
            ~Ended() { promise.set_value(); }
        } end{*ended};
        {
            std::lock_guard<std::mutex> hold(runLock_);
            // Set by the body and not by StartRun, so that RunMayShow judges a report by the
            // context of the run that sends it.
            runContext_ = context;
        }
        return online_download::RunTask(inputs, context, *this);
    });
    pending_.reset();
}

void OnlineRenewDownloadHandler::PollStoppedRun() {
    if (!pending_) {
        if (host_)
            host_->KillMainTimer(kStopWaitTimer);
        return;
    }
    if (HasEnded(stoppedEnded_)) {
        if (host_)
            host_->KillMainTimer(kStopWaitTimer);
        StartRun();
        return;
    }
    // With the default limit of 90000 ms and a look every 100 ms, a wait of 89950 ms goes on, and
    // the first tick at 90000 ms or later gives up.
    if (std::chrono::steady_clock::now() - waitStarted_ < stopWaitLimit_)
        return;
    if (host_) {
        host_->KillMainTimer(kStopWaitTimer);
        host_->KillMainTimer(kProgressTimer);
    }
    // stoppedEnded_ is left set, so a retry still knows which run it has to wait for.
    pending_.reset();
    QMLOG_ERROR(L"上一次的下载任务{}毫秒内未结束，本次不开始", stopWaitLimit_.count());
    if (owner_)
        owner_->ShowDownloadCommonError(kPreviousRunText);
}

void OnlineRenewDownloadHandler::OnTimer(UINT_PTR id) {
    SetMsgHandled(FALSE);
    if (id == kStopWaitTimer) {
        PollStoppedRun();
        return;
    }
    if (id != kProgressTimer)
        return;
    download_rows::Figures figures;
    // The four figures are loaded one by one, so a row may mix two moments for one tick; the next
    // tick evens it out.
    figures.imagePercent = figures_.imagePercent.load();
    figures.resourcesPercent = figures_.resourcesPercent.load();
    figures.imageCount = figures_.imageCount.load();
    figures.resourcesCount = figures_.resourcesCount.load();
    // Show returns true once both rows are complete, and the copying then stops.
    if (download_rows::Show(pageRoot_, figures) && host_)
        host_->KillMainTimer(kProgressTimer);
}

int OnlineRenewDownloadHandler::ProcessEvent(SOUI::EventArgs*) {
    return 0;
}

// Returned by value, so the caller can walk the lines after the lock is released while a new start
// clears the member.
std::vector<std::string> OnlineRenewDownloadHandler::GetBootCommands() const {
    std::lock_guard<std::mutex> guard(commandsLock_);
    return bootCommands_;
}

void OnlineRenewDownloadHandler::ShowErrorText(const std::wstring& text) {
    // The test runs inside the step, not before it: StopRun works on the same thread, so no stop
    // can slip in between the test and the page change.
    RunOnUiThread(HostWindow(), [this, text] {
        if (RunMayShow())
            owner_->ShowDownloadCommonError(text);
    });
}

void OnlineRenewDownloadHandler::ShowErrorDiskSpace(const std::wstring& letter, const std::wstring& size) {
    RunOnUiThread(HostWindow(), [this, letter, size] {
        if (RunMayShow())
            owner_->ShowDownloadNeedSpaceError(letter, size);
    });
}

void OnlineRenewDownloadHandler::ShowNetworkError() {
    RunOnUiThread(HostWindow(), [this] {
        if (RunMayShow())
            owner_->ShowError(11);
    });
}

bool OnlineRenewDownloadHandler::GoToStartRenew() {
    // Captured by reference and read after the call, which relies on RunOnUiThread returning after
    // the step is done. It stays false if the work tab is missing or the run was stopped, which
    // tells the task that the page did not show.
    bool moved = false;
    RunOnUiThread(HostWindow(), [this, &moved] {
        if (workTab_ && RunMayShow()) {
            // This raises the selection event with page 3, which OnTabSelChanged lets pass without
            // starting a run.
            workTab_->SetCurSel(3);
            moved = true;
        }
    });
    return moved;
}

void OnlineRenewDownloadHandler::ShowPreparationWait() {
    RunOnUiThread(HostWindow(), [this] {
        if (RunMayShow())
            ShowPreparationLine(true);
    });
}

void OnlineRenewDownloadHandler::SetBootCommands(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> guard(commandsLock_);
    bootCommands_ = std::move(lines);
}

void OnlineRenewDownloadHandler::PrepareBootFiles(std::atomic<bool>& done,
                                                  const WinPePreparationInputs& inputs,
                                                  const std::shared_ptr<task_scheduler::Context>& context) {
    // The page passes itself as the site, so the preparation's reports go through the same
    // stopped-run test as the download's.
    winpe_preparation::Run(done, inputs, context, *this);
}

bool OnlineRenewDownloadHandler::OnImageStageFailed(const OnlineDownloadInputs& inputs,
                                                    const std::shared_ptr<task_scheduler::Context>& context) {
    return online_download::RunImageFallback(inputs, context, *this);
}

HWND OnlineRenewDownloadHandler::HostWindow() const {
    return host_ ? host_->GetMainHwnd() : nullptr;
}

void OnlineRenewDownloadHandler::SetText(const wchar_t* name, const std::wstring& text) {
    // Before Init, or when the layout lacks the control, the text is dropped without an error.
    if (SOUI::SWindow* w = pageRoot_ ? pageRoot_->FindChildByName(name) : nullptr)
        w->SetWindowText(text.c_str());
}

void OnlineRenewDownloadHandler::ShowPreparationLine(bool shown) {
    if (SOUI::SWindow* line = pageRoot_ ? pageRoot_->FindChildByName(kPreparationLine) : nullptr)
        line->SetAttribute(L"visible", shown ? L"1" : L"0");
}
