#include "UI/udisk/UDiskRenewDownloadHandler.h"

#include <utility>

#include "Share/CodePage.h"
#include "UI/common/DownloadRows.h"
#include "UI/common/IPartHost.h"
#include "UI/udisk/FormatResult.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "uikit/CModalWndStack.h"
#include "uikit/CustomTextDlg.h"
#include "frame/FlowClock.h"
#include "frame/RunOnUiThread.h"
#include "frame/ThreadPool.h"
#include "Utility/Folders.h"
#include "disk/DriveAccess.h"
#include "disk/DriveInfo.h"
#include "log/QMLog.h"
#include "shipped/soui/SWindow.h"
#include "shipped/soui/SProgress.h"

namespace {

// done / total x 100, truncated; an unknown total (0) counts as nothing done.
double PercentOf(uint64_t done, uint64_t total) {
    return total ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0.0;
}

// Logs the end frame however the start task leaves.
struct EndFrame {
    ~EndFrame() { QMLOG_TRACE(L"===END===  在线重装 资源下载 结束 ===END==="); }
};

}  // namespace

UDiskRenewDownloadHandler::UDiskRenewDownloadHandler(UDiskRenewHandler* container)
    : pool_(task_scheduler::ThreadPool::Create()), container_(container) {}

UDiskRenewDownloadHandler::~UDiskRenewDownloadHandler() {
    // Its tasks hand work to this thread: the shutdown serves their sends.
    if (pool_)
        pool_->Shutdown();
}

void UDiskRenewDownloadHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_udisk_renew_download") : nullptr;
    workTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
    if (workTab_) {
        workTab_->GetEventSet()->subscribeEvent(
            SOUI::EVT_TAB_SELCHANGED, [this](SOUI::EventArgs* e) { return OnWorkTabSelChanged(e); });
    }
}

BOOL UDiskRenewDownloadHandler::HandleEvent(SOUI::EventArgs* e) {
    static const std::vector<udisk_pages::EventRow<UDiskRenewDownloadHandler>> rows = {
        {L"btn_cancel_make", SOUI::EVT_CMD, &UDiskRenewDownloadHandler::OnBtnCancelMake},
    };
    return udisk_pages::RouteEvent(*this, page_, rows, e);
}

bool UDiskRenewDownloadHandler::OnWorkTabSelChanged(SOUI::EventArgs* e) {
    SetMsgHandled(FALSE);
    if (static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel != 1)
        return false;
    if (auto* status =
            host_ ? host_->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_status") : nullptr)
        status->SetCurSel(1);
    OnStart();
    return false;
}

void UDiskRenewDownloadHandler::SetText(const wchar_t* name, const std::wstring& text) {
    if (SOUI::SWindow* w = page_ ? page_->FindChildByName(name) : nullptr)
        w->SetWindowText(text.c_str());
}

void UDiskRenewDownloadHandler::OnStart() {
    imagePercent = 0;
    resourcePercent = 0;
    imageCount = 0;
    resourceCount = 0;
    if (container_) {
        const SelectedSystemImageInfo image = container_->GetSelectWorkHandler()->GetSelectedImage();
        SetText(L"text_dst_system", Utf8ToWide(image.system_name + " " + image.mirror.mirror_name));
    }
    download_rows::Reset(page_);
    if (host_)
        host_->SetMainTimer(kProgressTimer, 50);
    if (pool_) {
        startTaskId_ = task_scheduler::NewTaskId();
        pool_->AddTaskById(startTaskId_, [this](const std::shared_ptr<task_scheduler::Context>& ctx) {
            return StartTask(ctx);
        });
    }
}

int32_t UDiskRenewDownloadHandler::StartTask(const std::shared_ptr<task_scheduler::Context>& ctx) {
    try {
        flow_clock::PauseUnless(500, [&ctx] { return task_scheduler::IsCancelled(ctx); });
        QMLOG_TRACE(L"===BEGIN===  在线重装 资源下载 开始 ===BEGIN===");
        EndFrame end;
        // Waits for the previous download of the same id (a cancelled one
        // ends at its next check), at most the stop limit; a cancelled start
        // (the page going away) stops waiting and submits nothing.
        const auto cancelled = [&] { return task_scheduler::IsCancelled(ctx); };
        const auto limit =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(stopWaitLimitMs_.load());
        for (bool finished = false; !cancelled();) {
            pool_->IsTaskFinished(kDownloadTaskId, finished);
            if (finished)
                break;
            if (std::chrono::steady_clock::now() > limit) {
                QMLOG_ERROR(L"上一次的下载任务未结束，本次不开始");
                RunNotification([this] { NotifyCommonError(kPreviousDownloadText); });
                return 0;
            }
            ::Sleep(20);
        }
        // Under the lock the cancel takes: a cancel either comes first (and
        // nothing starts) or finds the download to cancel.
        std::lock_guard<std::mutex> submit(startLock_);
        if (cancelled())
            return 0;
        TaskBody body = downloadBody_;
        pool_->AddTaskById(kDownloadTaskId, [this, body](const std::shared_ptr<task_scheduler::Context>& c) {
            {
                std::lock_guard<std::mutex> hold(downloadLock_);
                downloadContext_ = c;
            }
            return body ? body(c) : 0;
        });
    } catch (...) {
        QMLOG_ERROR(L"发生未知异常");
        if (!task_scheduler::IsCancelled(ctx))
            RunNotification([this] { NotifyCommonError(L"资源下载失败，请重试！"); });
    }
    return 0;
}

void UDiskRenewDownloadHandler::OnTimer(UINT_PTR id) {
    if (id == kCancelWaitTimer) {
        PollCancelWait();
        return;
    }
    if (id != kProgressTimer) {
        SetMsgHandled(FALSE);
        return;
    }
    download_rows::Figures figures;
    figures.imagePercent = imagePercent.load();
    figures.resourcesPercent = resourcePercent.load();
    figures.imageCount = imageCount.load();
    figures.resourcesCount = resourceCount.load();
    if (download_rows::Show(page_, figures) && host_)
        host_->KillMainTimer(kProgressTimer);
}

// The restore does not wait for the download task: that task writes only to
// the PC's drives (never to the chosen disk) and ends at its next cancel
// check. The making task writes to the disk: it never starts while the
// confirmation is open, one that runs is stopped and has ended before the
// format, and a run's move to the making page that comes after the cancel
// does nothing.
void UDiskRenewDownloadHandler::OnBtnCancelMake() {
    // The button is busy while a confirmed cancel waits.
    if (cancelWaiting_)
        return;
    CustomTextDlg confirm(L"提示", L"确定", L"取消", 320, 245);
    confirm.SetInterHeight(2);
    confirm.AddLine(L"执行该操作将取消制作U盘启动盘并清空\n当前所选U盘的空间。")
        .AddLine(L"")
        .AddLine(L"确定执行该操作吗?");
    BeginQuestion();
    const INT_PTR answer = confirm.DoModal(CModalWndStack::Instance()->GetTopOwner());
    EndQuestion(answer == 1);
    if (answer == 1)
        StopRun();
}

void UDiskRenewDownloadHandler::BeginQuestion() {
    ++questionsOpen_;
}

void UDiskRenewDownloadHandler::EndQuestion(bool stop) {
    if (--questionsOpen_ > 0)
        return;
    const bool makingWaits = std::exchange(makingDeferred_, false);
    if (!makingWaits)
        return;
    if (stop) {
        QMLOG_INFO(L"下载已完成，取消制作：不进入制作页");
        return;
    }
    // The download ended while the box was open: the making goes on now.
    GoToMaking();
}

void UDiskRenewDownloadHandler::CancelDownload() {
    if (!pool_)
        return;
    // The start task first (one still waiting for an earlier download never
    // submits this run's), then the run's download: whatever it still sends
    // is dropped from here on, also inside the loops of the boxes below.
    std::lock_guard<std::mutex> submit(startLock_);
    if (!startTaskId_.empty())
        pool_->CancelTask(startTaskId_);
    pool_->CancelTask(kDownloadTaskId);
}

void UDiskRenewDownloadHandler::StopRun(std::function<void()> afterRestore, bool closing) {
    afterRestore_ = std::move(afterRestore);
    closing_ = closing;
    // A stop already waits for the making: it goes on, now with this ending.
    if (cancelWaiting_)
        return;
    CancelDownload();
    if (host_)
        host_->KillMainTimer(kProgressTimer);
    UDiskRenewStartRenewHandler* making = container_ ? container_->GetStartRenewHandler() : nullptr;
    if (making && making->IsTaskRunning()) {
        QMLOG_INFO(L"取消制作：等待制作任务结束后再格式化U盘");
        making->CancelTask();
        BeginCancelWait();
        return;
    }
    RestoreDisk();
}

void UDiskRenewDownloadHandler::EndStop() {
    if (std::function<void()> after = std::exchange(afterRestore_, nullptr))
        after();
}

void UDiskRenewDownloadHandler::RestoreDisk() {
    if (workTab_)
        workTab_->SetCurSel(0);
    if (!container_ || !host_) {
        EndStop();
        return;
    }
    UDiskRenewStartRenewHandler* making = container_->GetStartRenewHandler();
    if (!making || !making->RefuseFormatUnderMount(host_->GetMainHwnd())) {
        const disk::CUsbDiskInfo device = container_->GetSelectWorkHandler()->GetSelectedDevice();
        // A close tells only a restore that failed; the program ends anyway.
        FormatAndShowResult(device, host_->GetMainHwnd(), closing_);
    }
    host_->SetMainTimer(UDiskRenewSelectWorkHandler::kRefreshTimer, 1000);
    EndStop();
}

void UDiskRenewDownloadHandler::BeginCancelWait() {
    cancelWaiting_ = true;
    waitStarted_ = std::chrono::steady_clock::now();
    if (SOUI::SWindow* button = page_ ? page_->FindChildByName(L"btn_cancel_make") : nullptr) {
        button->SetWindowText(kCancellingText);
        button->EnableWindow(FALSE, TRUE);
    }
    if (host_)
        host_->SetMainTimer(kCancelWaitTimer, kCancelWaitPollMs);
}

void UDiskRenewDownloadHandler::EndCancelWait() {
    cancelWaiting_ = false;
    if (host_)
        host_->KillMainTimer(kCancelWaitTimer);
    if (SOUI::SWindow* button = page_ ? page_->FindChildByName(L"btn_cancel_make") : nullptr) {
        button->SetWindowText(L"取消制作");
        button->EnableWindow(TRUE, TRUE);
    }
}

void UDiskRenewDownloadHandler::PollCancelWait() {
    UDiskRenewStartRenewHandler* making = container_ ? container_->GetStartRenewHandler() : nullptr;
    if (!cancelWaiting_) {
        if (host_)
            host_->KillMainTimer(kCancelWaitTimer);
        return;
    }
    if (!making || !making->IsTaskRunning()) {
        EndCancelWait();
        RestoreDisk();
        return;
    }
    if (std::chrono::steady_clock::now() - waitStarted_ < std::chrono::milliseconds(stopWaitLimitMs_.load()))
        return;
    // The making still works on the disk: it is not formatted under it.
    EndCancelWait();
    QMLOG_ERROR(L"制作任务{}毫秒内未停止，U盘未格式化", stopWaitLimitMs_.load());
    if (workTab_)
        workTab_->SetCurSel(0);
    if (!host_) {
        EndStop();
        return;
    }
    CustomTextDlg box(L"提示", L"确定", L"", 320, 204);
    box.AddLine(L"U盘启动盘制作未能及时停止，").AddLine(L"U盘未还原，请稍后重试。");
    box.DoModal(host_->GetMainHwnd());
    host_->SetMainTimer(UDiskRenewSelectWorkHandler::kRefreshTimer, 1000);
    EndStop();
}

void UDiskRenewDownloadHandler::RunNotification(const std::function<void()>& fn) {
    if (host_ && ::IsWindow(host_->GetMainHwnd()))
        RunOnUiThread(host_->GetMainHwnd(), fn);
}

void UDiskRenewDownloadHandler::NotifyGoToMaking() {
    {
        std::lock_guard<std::mutex> hold(downloadLock_);
        if (task_scheduler::IsCancelled(downloadContext_)) {
            QMLOG_INFO(L"下载任务已取消，不进入制作页");
            return;
        }
    }
    // The making page starts its task when it shows: not under an open
    // cancel confirmation, whose answer decides whether it starts at all.
    if (questionsOpen_ > 0) {
        makingDeferred_ = true;
        return;
    }
    GoToMaking();
}

void UDiskRenewDownloadHandler::GoToMaking() {
    if (workTab_)
        workTab_->SetCurSel(2);
}

void UDiskRenewDownloadHandler::NotifyWorkspaceError() {
    if (container_)
        container_->ShowError(1);
}

void UDiskRenewDownloadHandler::NotifyNeedSpaceError(const std::wstring& drive, const std::wstring& size) {
    if (container_)
        container_->ShowNeedSpaceError(drive, size);
}

void UDiskRenewDownloadHandler::NotifyNetworkError() {
    if (container_)
        container_->ShowError(3);
}

void UDiskRenewDownloadHandler::NotifyCommonError(const std::wstring& text) {
    if (container_)
        container_->ShowCommonError(text);
}

bool UDiskRenewDownloadHandler::ContinueCheck(const std::shared_ptr<task_scheduler::Context>& ctx) {
    return !task_scheduler::IsCancelled(ctx);
}

bool UDiskRenewDownloadHandler::FixedDriveBefore(char a, char b, char windowsDrive) {
    const auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c); };
    a = up(a);
    b = up(b);
    windowsDrive = up(windowsDrive);
    return a != windowsDrive && (b == windowsDrive || a < b);
}

void UDiskRenewDownloadHandler::ResourceWriteSink::OnProgress(uint64_t held, uint64_t size) {
    const double percent = static_cast<double>(static_cast<uint64_t>(PercentOf(held, size)));
    percent_ = static_cast<int32_t>(ComputeOverallProgress(progress_, percent));
}

void UDiskRenewDownloadHandler::ImageWriteSink::OnProgress(uint64_t held, uint64_t size) {
    const uint64_t percent = static_cast<uint64_t>(PercentOf(held, size));
    percent_ = static_cast<int32_t>(percent > 99 ? 99 : percent);
}
