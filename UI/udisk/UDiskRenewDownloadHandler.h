#pragma once
// Work page 1 of the USB boot-disk flow: the downloads onto the PC. Selecting
// the page resets its figures, shows the chosen image and starts the download
// task under "TASKID_UDISK_RENEW_DOWNLOAD"; timer 59 copies the task's four
// figures into the two progress rows every 50 ms. The page holds the folders
// and resources the download produces for the making page, and its cancel
// button stops the run and has the disk prepared anew.
//
// Waits are bounded and never hold the UI thread: a new run waits on its
// worker for a cancelled download to end (at most the stop limit, then the
// error page says so), and a cancel whose making task is still stopping
// (a dism step) leaves the window painting with the button busy while timer
// 65 looks every 100 ms; the disk is formatted only once the making has
// ended, and after the limit not at all (a box says so).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "BLL/ResourceFileInfo.h"
#include "UI/common/FlowDownload.h"
#include "UI/udisk/UDiskPageEvents.h"
#include "net/VerifiedDownload.h"
#include "shipped/soui/SMsgMap.h"

class IPartHost;
class UDiskRenewHandler;
namespace task_scheduler {
class ThreadPool;
class Context;
}  // namespace task_scheduler

class UDiskRenewDownloadHandler {
public:
    static constexpr UINT_PTR kProgressTimer = 59;
    static constexpr UINT_PTR kCancelWaitTimer = 65;
    static constexpr UINT kCancelWaitPollMs = 100;
    static constexpr int kStopWaitLimitMs = 90000;
    static constexpr const char* kDownloadTaskId = "TASKID_UDISK_RENEW_DOWNLOAD";
    static constexpr const wchar_t* kPreviousDownloadText = L"上一次的下载仍未结束，请稍后重试";
    static constexpr const wchar_t* kCancellingText = L"正在取消...";
    using TaskBody = std::function<int32_t(const std::shared_ptr<task_scheduler::Context>&)>;

    explicit UDiskRenewDownloadHandler(UDiskRenewHandler* container);
    virtual ~UDiskRenewDownloadHandler();
    UDiskRenewDownloadHandler(const UDiskRenewDownloadHandler&) = delete;
    UDiskRenewDownloadHandler& operator=(const UDiskRenewDownloadHandler&) = delete;

    void InitPage(IPartHost* host);
    virtual BOOL HandleEvent(SOUI::EventArgs* e);

    BEGIN_MSG_MAP_EX(UDiskRenewDownloadHandler)
    MSG_WM_TIMER(OnTimer)
    END_MSG_MAP()

    void OnStart();
    // Timers 59 and 65, by their whole id (another page's timer never counts
    // as one of them); other ids stay unhandled.
    void OnTimer(UINT_PTR id);
    void OnBtnCancelMake();
    // The stop of a confirmed "取消制作", also for the program's close: the
    // page's start task and the download are cancelled, a making task that
    // runs is stopped and waited for (timer 65, at most the stop limit), the
    // disk is formatted back (or a box says why not), then `afterRestore`
    // runs (UI thread). With `closing` a restore that succeeded shows no
    // box. A stop that already waits keeps waiting and takes the new
    // `afterRestore`.
    void StopRun(std::function<void()> afterRestore = {}, bool closing = false);
    // Around a question that may stop the run (the cancel's box, the close
    // box): the move to the making page that arrives meanwhile waits for the
    // answer, and goes on only when the question did not stop the run.
    void BeginQuestion();
    void EndQuestion(bool stop);
    // Whether a confirmed cancel waits for the making task to stop.
    bool IsCancelWaiting() const { return cancelWaiting_; }
    // How long a new run or a cancel waits for the task before it (tests
    // shorten it).
    void SetStopWaitLimit(std::chrono::milliseconds limit) { stopWaitLimitMs_ = limit.count(); }

    // The body the page submits as its download task (the resource and image
    // downloads). Set once by the flow before the page first starts.
    void SetDownloadTaskBody(TaskBody body) { downloadBody_ = std::move(body); }
    task_scheduler::ThreadPool* GetPool() { return pool_.get(); }

    // Notifications of the download task, each run on the UI thread. The
    // move to the making page counts only from the download that runs and
    // was not cancelled: one the cancel overtook does nothing.
    void NotifyGoToMaking();
    void NotifyWorkspaceError();
    void NotifyNeedSpaceError(const std::wstring& drive, const std::wstring& size);
    void NotifyNetworkError();
    void NotifyCommonError(const std::wstring& text);
    // Runs `fn` on the UI thread through the main window and waits for it.
    void RunNotification(const std::function<void()>& fn);

    // The continue test of the download task's MD5 checks and transfers
    // (worker thread): true while the task is not cancelled.
    static bool ContinueCheck(const std::shared_ptr<task_scheduler::Context>& ctx);

    // What the download task's adapters ask of the machine: whether the
    // network is gone, and a drive's free bytes.
    struct MachineQuestions {
        std::function<bool()> networkLost;
        std::function<std::optional<uint64_t>(const std::wstring&)> freeBytes;
    };

    // The download task's adapters onto the shared verified download (worker
    // thread): each answers the task's cancel through ContinueCheck, the
    // machine's questions through the given calls, and turns the file's
    // bytes into one of the page's figures.
    class TaskSink : public verified_download::IEvents {
    public:
        TaskSink(std::shared_ptr<task_scheduler::Context> context, MachineQuestions machine)
            : context_(std::move(context)), machine_(std::move(machine)) {}
        bool Cancelled() override { return !ContinueCheck(context_); }
        bool NetworkLost() override { return machine_.networkLost && machine_.networkLost(); }
        std::optional<uint64_t> FreeBytes(const std::wstring& path) override {
            return machine_.freeBytes ? machine_.freeBytes(path) : IEvents::FreeBytes(path);
        }

    private:
        std::shared_ptr<task_scheduler::Context> context_;
        MachineQuestions machine_;
    };

    // The resource percent of the whole list: `progress` names the file's
    // place in it; the file's own percent is truncated before it is placed.
    class ResourceWriteSink : public TaskSink {
    public:
        ResourceWriteSink(std::atomic<int32_t>& resourcePercent, const StepProgress& progress,
                          std::shared_ptr<task_scheduler::Context> context, MachineQuestions machine = {})
            : TaskSink(std::move(context), std::move(machine)),
              percent_(resourcePercent),
              progress_(progress) {}
        void OnProgress(uint64_t held, uint64_t size) override;

    private:
        std::atomic<int32_t>& percent_;
        StepProgress progress_;
    };

    // The image percent, kept below 100: the task writes 100 once the image
    // checked out (whether the SDK or HTTP brought it).
    class ImageWriteSink : public TaskSink {
    public:
        ImageWriteSink(std::atomic<int32_t>& imagePercent, std::shared_ptr<task_scheduler::Context> context,
                       MachineQuestions machine = {})
            : TaskSink(std::move(context), std::move(machine)), percent_(imagePercent) {}
        void OnProgress(uint64_t held, uint64_t size) override;

    private:
        std::atomic<int32_t>& percent_;
    };
    // Fixed-drive order: the Windows drive last, the others by letter.
    static bool FixedDriveBefore(char a, char b, char windowsDrive);

    std::wstring* GetUDiskWorkDir() { return &udiskWorkDir_; }
    std::wstring* GetPeRootDir() { return &peRootDir_; }
    std::wstring* GetLocalCacheDir() { return &localCacheDir_; }
    ResourceMap* GetResourceMap() { return &resourceMap_; }

    std::atomic<int32_t> imagePercent{0};
    std::atomic<int32_t> resourcePercent{0};
    std::atomic<int32_t> imageCount{0};
    std::atomic<int32_t> resourceCount{0};

private:
    bool OnWorkTabSelChanged(SOUI::EventArgs* e);
    int32_t StartTask(const std::shared_ptr<task_scheduler::Context>& ctx);
    void SetText(const wchar_t* name, const std::wstring& text);
    void GoToMaking();
    // After a confirmed cancel: the choose-disk page, and the disk formatted back.
    void RestoreDisk();
    // The start task and the download, cancelled.
    void CancelDownload();
    // Runs what was to follow the stop (once).
    void EndStop();
    // The busy cancel button while the making task stops (timer 65).
    void BeginCancelWait();
    void EndCancelWait();
    void PollCancelWait();

    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    std::unique_ptr<task_scheduler::ThreadPool> pool_;
    UDiskRenewHandler* container_;
    std::wstring udiskWorkDir_;
    std::wstring peRootDir_;
    std::wstring localCacheDir_;
    ResourceMap resourceMap_;
    TaskBody downloadBody_;
    // The id of the page's start task; the lock orders its submit of the
    // download against a cancel.
    std::string startTaskId_;
    std::mutex startLock_;
    // Questions open that may stop the run (UI thread only): the move to the
    // making page that arrives meanwhile waits for their answer.
    int questionsOpen_ = 0;
    bool makingDeferred_ = false;
    // What follows the stop once the disk is restored, and whether it is the
    // program's close.
    std::function<void()> afterRestore_;
    bool closing_ = false;
    // The context of the download body that runs now (set by the body).
    std::mutex downloadLock_;
    std::shared_ptr<task_scheduler::Context> downloadContext_;
    // A confirmed cancel waiting for the making task to stop (UI thread).
    bool cancelWaiting_ = false;
    std::chrono::steady_clock::time_point waitStarted_;
    std::atomic<int64_t> stopWaitLimitMs_{kStopWaitLimitMs};
};
