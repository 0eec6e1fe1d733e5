#pragma once
// Work page 1 of the USB boot-disk flow: the downloads onto the PC. Selecting
// the page resets its figures, shows the chosen image and starts the download
// task under "TASKID_UDISK_RENEW_DOWNLOAD"; timer 59 copies the task's four
// figures into the two progress rows every 50 ms. The page holds the folders
// and resources the download produces for the making page, and its cancel
// button stops the making and has the disk prepared anew.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "BLL/ResourceFileInfo.h"
#include "UI/udisk/UDiskProgress.h"
#include "UI/udisk/UDiskPageEvents.h"
#include "platform/soui/SMsgMap.h"

class IPartHost;
class UDiskRenewHandler;
namespace task_scheduler {
class ThreadPool;
class Context;
}  // namespace task_scheduler

class UDiskRenewDownloadHandler {
public:
    static constexpr UINT_PTR kProgressTimer = 59;
    static constexpr const char* kDownloadTaskId = "TASKID_UDISK_RENEW_DOWNLOAD";
    using TaskBody = std::function<int32_t(const std::shared_ptr<task_scheduler::Context>&)>;

    explicit UDiskRenewDownloadHandler(UDiskRenewHandler* container);
    virtual ~UDiskRenewDownloadHandler();
    UDiskRenewDownloadHandler(const UDiskRenewDownloadHandler&) = delete;
    UDiskRenewDownloadHandler& operator=(const UDiskRenewDownloadHandler&) = delete;

    void InitPage(IPartHost* host);
    virtual BOOL HandleEvent(SOUI::EventArgs* e);

    BEGIN_MSG_MAP_EX(UDiskRenewDownloadHandler)
    MSG_WM_TIMER(OnTimerMsg)
    END_MSG_MAP()

    void OnStart();
    // Timer 59 (compared as the id's low byte, signed); other ids stay unhandled.
    void OnTimer(signed char id);
    void OnBtnCancelMake();

    // The body the page submits as its download task (the resource and image
    // downloads). Set once by the flow before the page first starts.
    void SetDownloadTaskBody(TaskBody body) { downloadBody_ = std::move(body); }
    task_scheduler::ThreadPool* GetPool() { return pool_.get(); }

    // Notifications of the download task, each run on the UI thread.
    void NotifyGoToMaking();
    void NotifyWorkspaceError();
    void NotifyNeedSpaceError(const std::wstring& drive, const std::wstring& size);
    void NotifyNetworkError();
    void NotifyCommonError(const std::wstring& text);
    // Runs `fn` on the UI thread through the main window and waits for it.
    void RunNotification(const std::function<void()>& fn);

    // Block sinks of the HTTP downloads and the MD5 continue test (worker
    // thread). Each answers true to go on.
    bool ContinueCheck(const std::shared_ptr<task_scheduler::Context>& ctx) const;

    // Appends the blocks of one resource file to its stream and keeps the
    // resource percent of the whole list: `progress` names the file's place
    // in it. Stops on an empty block, on cancel and when the stream fails.
    class ResourceWriteSink {
    public:
        ResourceWriteSink(UDiskRenewDownloadHandler* page, const ResourceFileInfo& file, std::ostream& out,
                          uint64_t* resumeOffset, uint64_t bytes, const StepProgress& progress,
                          std::shared_ptr<task_scheduler::Context> context);
        bool operator()(const char* data, size_t length);
        uint64_t Bytes() const { return bytes_; }

    private:
        UDiskRenewDownloadHandler* page_;
        ResourceFileInfo file_;
        std::ostream& out_;
        uint64_t* resumeOffset_;
        uint64_t bytes_;
        StepProgress progress_;
        std::shared_ptr<task_scheduler::Context> context_;
    };

    // Appends the blocks of the system image to its stream and keeps the
    // image percent below 100 (the task writes 100 once the file checks
    // out). A failed write stops the transfer; when the image's drive has too
    // little room left for the rest (plus 1 GiB) the need-space error shows.
    class ImageWriteSink {
    public:
        ImageWriteSink(UDiskRenewDownloadHandler* page, const SelectedSystemImageInfo& image,
                       std::ostream& out, std::wstring path, std::string url, uint64_t* resumeOffset,
                       uint64_t bytes, std::shared_ptr<task_scheduler::Context> context);
        bool operator()(const char* data, size_t length);
        uint64_t Bytes() const { return bytes_; }

    private:
        bool WriteFailed();

        UDiskRenewDownloadHandler* page_;
        uint64_t mirrorSize_;
        std::ostream& out_;
        std::wstring path_;
        std::string url_;
        uint64_t* resumeOffset_;
        uint64_t bytes_;
        std::shared_ptr<task_scheduler::Context> context_;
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
    void OnTimerMsg(UINT_PTR id) { OnTimer(static_cast<signed char>(id & 0xFF)); }
    bool OnWorkTabSelChanged(SOUI::EventArgs* e);
    int32_t StartTask(const std::shared_ptr<task_scheduler::Context>& ctx);
    void SetVisibleAttr(const wchar_t* name, bool visible);
    void SetText(const wchar_t* name, const std::wstring& text);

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
    std::string startTaskId_;
};
