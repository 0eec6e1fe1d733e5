#include "UI/online/OnlineDownloadTask.h"

#include <algorithm>
#include <chrono>
#include <future>
#include <stdexcept>

#include "BLL/CBLLRegedit.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "UI/common/KeptImage.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "UI/common/ResourceDownload.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/WinPePreparation.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "Utility/ShortcutsAndNetwork.h"
#include "UI/common/AppHelpers.h"
#include "frame/CrashStop.h"
#include "frame/FlowClock.h"
#include "frame/KeepAwake.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/IAccountSettings.h"
#include "log/QMLog.h"
#include "net/SdkImageDownload.h"
#include "net/XLDownloaderHelper.h"

namespace online_download {

bool TaskDownloadEvents::NetworkLost() {
    return !app_helpers::IsInternetReachable([this] { return Cancelled(); });
}

namespace {

// The resources' figure: the list's percent from the file's bytes.
class ResourceEvents : public TaskDownloadEvents {
public:
    ResourceEvents(std::shared_ptr<task_scheduler::Context> context, std::atomic<int32_t>& percent,
                   const StepProgress& progress)
        : TaskDownloadEvents(std::move(context)), percent_(percent), progress_(progress) {}
    void OnProgress(uint64_t held, uint64_t size) override {
        const double item = size ? static_cast<double>(held) / static_cast<double>(size) * 100.0 : 0;
        percent_ = static_cast<int32_t>(ComputeOverallProgress(progress_, item));
    }

private:
    std::atomic<int32_t>& percent_;
    StepProgress progress_;
    std::vector<std::string> written_;
};

// The image's figure while the download SDK brings it: 100 stays for the
// end of the whole task, after the image checked out.
class SdkImageEvents : public TaskDownloadEvents {
public:
    SdkImageEvents(std::shared_ptr<task_scheduler::Context> context, std::atomic<int32_t>& percent)
        : TaskDownloadEvents(std::move(context)), percent_(percent) {}
    void OnProgress(uint64_t done, uint64_t total) override {
        const double value = total ? static_cast<double>(done) / static_cast<double>(total) * 100.0 : 0;
        percent_ = std::min(99, static_cast<int32_t>(value));
    }

private:
    std::atomic<int32_t>& percent_;
};

// Thrown to end the task after a failure was shown (or at a cancel).
struct EndTask {};

class Task {
public:
    Task(const OnlineDownloadInputs& in, const std::shared_ptr<task_scheduler::Context>& context,
         IOnlineDownloadSite& site)
        : in_(in), context_(context), site_(site), figures_(site.Figures()) {}

    void Run();

private:
    bool Cancelled() const { return IsCancelled(context_) || crash_stop::Crashed(); }
    void ShowText(const std::wstring& text) {
        if (!Cancelled())
            site_.ShowErrorText(text);
    }
    void ShowDiskSpace(wchar_t letter, uint64_t need) {
        if (!Cancelled())
            site_.ShowErrorDiskSpace(std::wstring(1, letter), ByteSize(need).ToWString(2));
    }
    void ShowNetwork() {
        if (!Cancelled())
            site_.ShowNetworkError();
    }
    // A failed resource step shows on the flow's error page.
    class ResourceFailures : public resource_download::IFailureSink {
    public:
        explicit ResourceFailures(Task& task) : task_(task) {}
        void ShowText(const std::wstring& text) override { task_.ShowText(text); }
        void ShowNeedSpace(const std::wstring& folder, uint64_t need) override {
            task_.ShowDiskSpace(folder[0], need);
        }
        void ShowNetworkLost() override { task_.ShowNetwork(); }

    private:
        Task& task_;
    };
    void DownloadResource(const ResourceFileInfo& resource);
    bool ImageStage();
    // After the preparation has started: the image, the wait for the
    // preparation, the boot entry and the move to the start-reinstall page.
    void FinishRun(const std::atomic<bool>& prepared, const std::shared_future<void>& preparation);
    // Queues the boot entry's lines and, outside online mode 3, runs them:
    // true when the entry was written (its lines then in written_). A failure
    // is shown and ends the task, as does a cancel (the runner has taken out
    // what it made).
    bool RunBootEntry();
    // Holds the run while the close question is open (until a cancel).
    void WaitWhileClosePromptShown();
    static constexpr int kClosePromptPollMs = 100;

    const OnlineDownloadInputs& in_;
    const std::shared_ptr<task_scheduler::Context>& context_;
    IOnlineDownloadSite& site_;
    DownloadFigures& figures_;
    StepProgress progress_;
    std::vector<std::string> written_;
};

void Task::DownloadResource(const ResourceFileInfo& resource) {
    ++progress_.current;
    resource_download::Step step;
    step.folder = ResourceFolder(resource.name, in_.workDir, in_.programDir, CBLLRegedit::IsEnablePePlus());
    step.logTag = L"[在线资源]";
    ResourceEvents events(context_, figures_.resourcesPercent, progress_);
    ResourceFailures failures(*this);
    if (!resource_download::Download(resource, step, events, failures))
        throw EndTask{};
    figures_.resourcesPercent = static_cast<int32_t>(ComputeOverallProgress(progress_, 100));
    if (const protected_folder::HeldFolder wifi = protected_folder::Open(
            JoinPath(in_.workDir, L"wifi_backup"), protected_folder::FolderUse::kExisting))
        Utility::ExportWifiProfiles(wifi);
    ++figures_.resourcesCount;
}

// The image stage: true when the image is complete, false when the task ends
// (after a shown failure or at a cancel). Throws "Download not complete" when
// the download SDK did not deliver the image (the HTTP fallback follows).
bool Task::ImageStage() {
    const SystemImageMirror& mirror = in_.image.mirror;
    const std::wstring folder = JoinPath(in_.workDir, L"image");
    const std::wstring name = BLLUtil::ImageFileName(in_.image);
    const std::wstring image = JoinPath(folder, name);
    if (!BLLUtil::IsSafeServerFileName(WideToUtf8(name))) {
        QMLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} 原因=无法创建文件", name);
        ShowText(L"系统镜像文件下载失败，无法创建该文件");
        return false;
    }
    // A complete image of an earlier run is taken as it is; anything else
    // under its name goes (the SDK resumes from its own partial files).
    TaskDownloadEvents check(context_);
    switch (verified_download::CheckFile(image, mirror.mirror_size, mirror.mirror_md5, check)) {
        case verified_download::FileState::kComplete:
            return true;
        case verified_download::FileState::kCancelled:
            return false;
        case verified_download::FileState::kMissing:
            break;
        default:
            // Removed as what it is, never through a link.
            if (!protected_folder::RemoveTree(image).complete)
                QMLOG_ERROR(L"删除文件：{} 失败", image);
            break;
    }
    verified_download::Request kept;
    kept.path = image;
    kept.size = mirror.mirror_size;
    kept.md5 = mirror.mirror_md5;
    kept.logTag = L"[在线系统镜像]";
    switch (kept_image::Take(kept, check)) {
        case kept_image::Found::kTaken:
            return true;
        case kept_image::Found::kCancelled:
            return false;
        case kept_image::Found::kHeld:
            ShowText(kept_image::kHeldText);
            return false;
        case kept_image::Found::kNone:
            break;
    }

    sdk_image_download::Request request;
    request.folder = folder;
    request.name = name;
    request.url = flow_download::SdkImageUrl(mirror.mirror_url, WideToUtf8(GetDownloadRoutePath()));
    request.size = mirror.mirror_size;
    request.md5 = mirror.mirror_md5;
    request.logTag = L"[在线系统镜像]";
    SdkImageEvents events(context_, figures_.imagePercent);
    const sdk_image_download::Result result = sdk_image_download::Download(request, events);
    switch (result.outcome) {
        case sdk_image_download::Outcome::kDelivered:
            return true;
        case sdk_image_download::Outcome::kCancelled:
            return false;
        case sdk_image_download::Outcome::kNeedSpace:
            ShowDiskSpace(in_.workDir.empty() ? L'?' : in_.workDir[0], result.need);
            return false;
        case sdk_image_download::Outcome::kNetworkLost:
            ShowNetwork();
            return false;
        case sdk_image_download::Outcome::kNotDelivered:
            break;
    }
    // The HTTP fallback counts its own percent from the start.
    figures_.imagePercent = 0;
    throw std::runtime_error("Download not complete");
}

bool Task::RunBootEntry() {
    // The entry boots what the preparation checked and copied: the files are
    // checked again and held while it is made (in mode 3 the protected
    // folder keeps them as they are until the restart).
    const online_boot_entry::HeldBootFiles files = online_boot_entry::HoldBootFiles(in_.peDir, in_.resources);
    if (!files) {
        ShowText(L"复制PE镜像到系统分区失败！");
        throw EndTask{};
    }
    std::vector<std::string> lines = online_boot_entry::BuildCommandsFor(in_.resources);
    site_.SetBootCommands(lines);
    // In online mode 3 the start-reinstall page runs the queue.
    if (GetOnlineModeSetting() == 3)
        return false;
    // Recorded before the entry exists: a run that dies before its page
    // leaves the record, and the next start takes the entry out. Without the
    // record no line runs: nothing could take such an entry out.
    if (!armed_entry::MarkArmed()) {
        QMLOG_ERROR(L"未能记录启动项的设置，不设置启动项");
        ShowText(L"BCDEdit命令执行失败");
        throw EndTask{};
    }
    const online_boot_entry::RunResult result =
        online_boot_entry::RunCommands(lines, nullptr, [this] { return Cancelled(); });
    if (result == online_boot_entry::RunResult::kDone) {
        written_ = lines;
        return true;
    }
    // A cancelled run took out what it made and says nothing.
    if (result != online_boot_entry::RunResult::kCancelled)
        ShowText(L"BCDEdit命令执行失败");
    throw EndTask{};
}

void Task::WaitWhileClosePromptShown() {
    if (!GlobalParamsMgr::Instance().IsClosePromptShown())
        return;
    QMLOG_INFO(L"等待用户回答是否停止重装，暂不设置启动项");
    while (GlobalParamsMgr::Instance().IsClosePromptShown() && !Cancelled())
        flow_clock::Pause(kClosePromptPollMs);
}

void Task::Run() {
    const keep_awake::Scope awake;
    flow_clock::Pause(500);
    QMLOG_TRACE(L"===BEGIN===  在线重装 资源下载 开始 ===BEGIN===");
    struct EndLine {
        ~EndLine() { QMLOG_TRACE(L"===END===  在线重装 资源下载 结束 ===END==="); }
    } endLine;

    const std::wstring& w = in_.workDir;
    // Without a prepared work area every path below would start at a drive's root.
    if (w.empty() || in_.peDir.empty())
        throw std::runtime_error("no work folder");
    // Both stay as the environment test made them while the task writes
    // there: checked again, and held so that neither can be renamed or
    // replaced meanwhile.
    const protected_folder::HeldFolder work =
        protected_folder::Open(w, protected_folder::FolderUse::kExisting);
    const protected_folder::HeldFolder pe =
        protected_folder::Open(in_.peDir, protected_folder::FolderUse::kExisting);
    if (!work || !pe)
        throw std::runtime_error("work folder not sound");
    progress_ = StepProgress{in_.resources.size(), 0};
    QMLOG_TRACE(L"正在下载必要文件...");
    for (const auto& [name, resource] : in_.resources) {
        ResourceFileInfo named = resource;
        named.name = name;
        DownloadResource(named);
    }
    figures_.resourcesPercent = 100;

    WinPePreparationInputs prep;
    prep.mainDir = JoinPath(w, L"main");
    prep.configDir = JoinPath(w, L"config");
    prep.driverDir = JoinPath(w, L"driver");
    prep.guidDir = JoinPath(w, L"guid");
    prep.peWorkDir = JoinPath(w, L"pe");
    prep.peDir = in_.peDir;
    prep.peGuidDir = JoinPath(in_.peDir, L"guid");
    prep.image = in_.image;
    prep.resources = in_.resources;
    prep.programDir = in_.programDir;
    prep.productDir = in_.productDir;
    auto prepared = std::make_shared<std::atomic<bool>>(false);
    IOnlineDownloadSite& site = site_;
    const std::shared_ptr<task_scheduler::Context> context = context_;
    // A preparation that ends without its flag has shown why, or was
    // cancelled: the image is of no use then, and its download stops.
    std::shared_future<void> preparation = context_->RunAsync([prepared, prep, context, &site] {
        site.PrepareBootFiles(*prepared, prep, context);
        if (!prepared->load())
            context->command = task_scheduler::kCommandCancel;
    });
    // However the task ends from here, its preparation has ended first: a
    // task that gives up cancels it, so that no run's preparation outlives
    // its task (and a new run never meets an old one at the dism mount).
    struct PreparationEnd {
        const std::shared_ptr<task_scheduler::Context>& context;
        const std::shared_future<void>& preparation;
        ~PreparationEnd() {
            if (preparation.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
                context->command = task_scheduler::kCommandCancel;
            task_scheduler::Context::WaitServingMessages(preparation);
        }
    } preparationEnd{context_, preparation};
    try {
        FinishRun(*prepared, preparation);
    } catch (const EndTask&) {
        throw;
    } catch (...) {
        // Shown before the preparation is cancelled, which would silence it.
        QMLOG_ERROR(L"发生未知异常");
        ShowText(L"资源下载失败，请重试！");
        throw EndTask{};
    }
}

void Task::FinishRun(const std::atomic<bool>& prepared, const std::shared_future<void>& preparation) {
    bool imageReady = false;
    try {
        imageReady = ImageStage();
    } catch (const std::exception&) {
        imageReady = site_.OnImageStageFailed(in_, context_);
    }
    if (!imageReady)
        return;

    site_.ShowPreparationWait();
    task_scheduler::Context::WaitServingMessages(preparation);
    // A stopped run changes no boot entry: the run after it makes its own.
    // While the user is asked whether to stop, nothing is written either,
    // and a stop confirmed meanwhile ends the run here.
    if (!prepared.load() || Cancelled())
        return;
    WaitWhileClosePromptShown();
    if (Cancelled())
        return;
    figures_.imagePercent = 99;
    const bool written = RunBootEntry();
    figures_.imagePercent = 100;
    figures_.imageCount = 1;
    figures_.resourcesPercent = 100;
    figures_.resourcesCount = static_cast<int32_t>(in_.resources.size());
    flow_clock::PauseAt(kDownloadDoneStep, 1000, [this] { return Cancelled(); });
    // Only the start-reinstall page, which tells the user, keeps the entry:
    // a run stopped before it showed takes its entry out again.
    if (!Cancelled() && site_.GoToStartRenew())
        return;
    if (written) {
        QMLOG_INFO(L"重装已停止，删除本次设置的启动项");
        if (online_boot_entry::DeleteCreatedEntries(written_))
            armed_entry::Clear();
    }
}

}  // namespace

std::wstring ResourceFolder(const std::string& name, const std::wstring& workDir,
                            const std::wstring& programDir, bool pePlus) {
    if (name == "boot" || name == (pePlus ? "QMWinPE_Plus_online" : "QMWinPE_v2.3_online") ||
        name == (pePlus ? "QMWinPE_Plus_udisk" : "QMWinPE_v2.3_udisk"))
        return JoinPath(workDir, L"pe");
    if (const auto place = KnownResourcePlace(name))
        return JoinPath(place->underProgramDir ? programDir : workDir, place->folder);
    return {};
}

int RunTask(const OnlineDownloadInputs& inputs, const std::shared_ptr<task_scheduler::Context>& context,
            IOnlineDownloadSite& site) {
    try {
        Task(inputs, context, site).Run();
    } catch (const EndTask&) {
    } catch (...) {
        QMLOG_ERROR(L"发生未知异常");
        if (!IsCancelled(context))
            site.ShowErrorText(L"资源下载失败，请重试！");
    }
    return 0;
}

}  // namespace online_download
