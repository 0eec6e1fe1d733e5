#pragma once
// Page 2 of the online flow's work tab: shows the image about to be installed
// and two progress rows ("准备必要文件" for the resources, "系统镜像" for the
// image), and runs the online download task each time the work tab selects
// it. Timer 58 on the host copies the task's figures into the rows every
// 50 ms until both are complete. The page has no buttons: the task moves the
// flow to the start-reinstall page (3) or to the error page.
//
// One run at a time: a new start (a retry) cancels the run before it, and
// the new run begins only once that run has ended, its preparation included
// (a dism step may take its time). The page does not wait for it on the UI
// thread: it shows its rows at work, timer 64 looks every 100 ms whether the
// run before has ended, and after the limit the error page says so instead
// (kind 12, kPreviousRunText); its retry waits again. What a stopped run
// still sends is dropped.
#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Share/WinApi.h"
#include "UI/online/OnlineDownloadSite.h"
#include "UI/online/OnlineDownloadTask.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"
#include "BLL/ResourceFileInfo.h"
#include "frame/ThreadPool.h"

class IPartHost;

namespace SOUI {
class EventArgs;
class STabCtrl;
class SWindow;
}  // namespace SOUI

// What the download page uses of the online container: its error page and
// the other pages' data. The container answers it with its own forwarders
// and accessors; every call comes on the UI thread.
class IOnlineRenewOwner {
public:
    virtual ~IOnlineRenewOwner() = default;
    // Error kind 12 with the text.
    virtual void ShowDownloadCommonError(const std::wstring& text) = 0;
    // Error kind 10: drive letter, needed size.
    virtual void ShowDownloadNeedSpaceError(const std::wstring& drive, const std::wstring& size) = 0;
    // Error kinds 1 to 5, 7 and 11.
    virtual void ShowError(int kind) = 0;
    virtual ResourceMap GetResources() = 0;
    virtual std::wstring GetWorkDir() = 0;
    virtual std::wstring GetPeDir() = 0;
    virtual SelectedSystemImageInfo GetSelectedImage() = 0;
};

class OnlineRenewDownloadHandler : public IOnlineDownloadSite {
public:
    static constexpr UINT_PTR kProgressTimer = 58;
    static constexpr UINT kProgressPeriodMs = 50;
    // The wait for a stopped run before a new one starts.
    static constexpr UINT_PTR kStopWaitTimer = 64;
    static constexpr UINT kStopWaitPollMs = 100;
    static constexpr int kStopWaitLimitMs = 90000;
    static constexpr const wchar_t* kPreviousRunText = L"上一次的准备仍未结束，请稍后重试";
    // The line under the rows while the WinPE preparation runs after the
    // image download, and its text.
    static constexpr const wchar_t* kPreparationLine = L"text_preparing_env";
    static constexpr const wchar_t* kPreparationText = L"正在准备重装环境，请勿关闭软件…";

    explicit OnlineRenewDownloadHandler(IOnlineRenewOwner* owner);
    // Cancels a running task and waits for it, then shuts the task pool down.
    ~OnlineRenewDownloadHandler() override;
    OnlineRenewDownloadHandler(const OnlineRenewDownloadHandler&) = delete;
    OnlineRenewDownloadHandler& operator=(const OnlineRenewDownloadHandler&) = delete;

    // host: the window that holds the online pages (timers, the UI thread);
    // root: the window in which the work pages, the work tab and the step
    // tab are found.
    void Init(IPartHost* host, SOUI::SWindow* root);
    // The work tab's selection changed: page 2 starts the downloads. Never consumes the event.
    bool OnTabSelChanged(SOUI::EventArgs* e);
    // Stops the run before (see above), resets the rows and starts a new run,
    // at once or once the run before has ended.
    void OnStart();
    // Every WM_TIMER the main window passes down, matched by its whole id
    // (another page's timer never counts as this page's); leaves the message
    // unhandled.
    void OnTimer(UINT_PTR id);
    // Stops the run and a run that waits to start, without waiting for them
    // (the page's destruction waits): a stopped run changes no boot entry,
    // and takes out one it has written unless the start-reinstall page showed.
    void StopRun();
    // Ready once the current run's task body has ended (invalid before a run).
    std::shared_future<void> GetRunEnded() const { return runEnded_; }
    // Whether a new run waits for the run before it to end.
    bool IsWaitingForPreviousRun() const { return pending_.has_value(); }
    // How long a new run waits for the run before it (tests shorten it).
    void SetStopWaitLimit(std::chrono::milliseconds limit) { stopWaitLimit_ = limit; }
    // The page's control events: it handles none.
    virtual int ProcessEvent(SOUI::EventArgs* e);

    // A copy of the queued bcdedit lines.
    std::vector<std::string> GetBootCommands() const;

    void SetMsgHandled(int handled) { msgHandled_ = handled; }
    int IsMsgHandled() const { return msgHandled_; }
    IOnlineRenewOwner* GetOwner() const { return owner_; }

    // Where the task takes the program folder and the product folder from
    // (the running program's and ProgramData's unless set).
    void SetProgramDir(std::wstring dir) { programDir_ = std::move(dir); }
    void SetProductDir(std::wstring dir) { productDir_ = std::move(dir); }

    // IOnlineDownloadSite: each call runs on the UI thread.
    DownloadFigures& Figures() override { return figures_; }
    void ShowErrorText(const std::wstring& text) override;
    void ShowErrorDiskSpace(const std::wstring& letter, const std::wstring& size) override;
    void ShowNetworkError() override;
    bool GoToStartRenew() override;
    void ShowPreparationWait() override;
    void SetBootCommands(std::vector<std::string> lines) override;
    void PrepareBootFiles(std::atomic<bool>& done, const WinPePreparationInputs& inputs,
                          const std::shared_ptr<task_scheduler::Context>& context) override;
    // The image over plain HTTP (online_download::RunImageFallback).
    bool OnImageStageFailed(const OnlineDownloadInputs& inputs,
                            const std::shared_ptr<task_scheduler::Context>& context) override;

private:
    void SetText(const wchar_t* name, const std::wstring& text);
    void ShowPreparationLine(bool shown);

    HWND HostWindow() const;
    // Submits the task of the pending run (UI thread).
    void StartRun();
    // Timer 64: starts the pending run once the run before has ended, or
    // gives up at the limit.
    void PollStoppedRun();
    // Whether a run's calls may reach the pages: the run that sends them is
    // the one that runs now (only one task body runs at a time), and a run
    // that was stopped is heard no more.
    bool RunMayShow() const;
    // The page is going away: cancels its runs and waits for them, serving
    // the calls they send meanwhile (which are dropped).
    void StopAllRuns();

    int msgHandled_ = 0;
    IPartHost* host_ = nullptr;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* pageRoot_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    IOnlineRenewOwner* owner_ = nullptr;
    DownloadFigures figures_;
    mutable std::mutex commandsLock_;
    std::vector<std::string> bootCommands_;
    std::wstring programDir_;
    std::wstring productDir_;
    // The current run: its task id and the end of its body; the context of
    // the run whose body runs now (set by the body, read on the UI thread).
    std::string runId_;
    std::shared_future<void> runEnded_;
    mutable std::mutex runLock_;
    std::shared_ptr<task_scheduler::Context> runContext_;
    // A stopped run that may not have ended yet, and the run that waits for
    // it with its inputs and the time it began to wait.
    std::shared_future<void> stoppedEnded_;
    std::optional<OnlineDownloadInputs> pending_;
    std::chrono::steady_clock::time_point waitStarted_;
    std::chrono::milliseconds stopWaitLimit_{kStopWaitLimitMs};
    // Last, so that it goes first: its shutdown waits for a task that still
    // uses the members above.
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
};
