#include "net/SdkImageDownload.h"

#include <chrono>
#include <ctime>
#include <optional>
#include <vector>

#include "Share/CodePage.h"
#include "Share/DigestText.h"
#include "Share/PathUtils.h"
#include "Share/ProtectedFolder.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "frame/FlowClock.h"
#include "log/QMLog.h"
#include "net/DownloadLogHelper.h"
#include "net/DownloadTaskDB.h"
#include "shipped/dk/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"

namespace sdk_image_download {

namespace {

constexpr int kPollMs = 100;
constexpr int kSettleMs = 3000;
constexpr int kStopTries = 10;

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool IsFinal(uint8_t state) {
    return state == kXLDLStateDone || state == kXLDLStateFailed;
}

class SdkDownload {
public:
    SdkDownload(const Request& request, verified_download::IEvents& events)
        : rq_(request), events_(events), target_(JoinPath(request.folder, request.name)) {}

    Result Run();

private:
    bool Cancelled() { return events_.Cancelled(); }
    // Polls the task until it ends, stalls, cannot be read or is cancelled;
    // true when the SDK reported the whole file.
    bool Watch(uint64_t id);
    // Stops the task while it is not in a final state, a bounded number of times.
    void StopUnfinished(uint64_t id);
    // Checks what the SDK delivered; the report goes out only for the image.
    std::optional<Outcome> TakeDelivery(uint64_t id, int64_t started);

    const Request& rq_;
    verified_download::IEvents& events_;
    const std::wstring target_;
    Result result_;
};

bool SdkDownload::Watch(uint64_t id) {
    using Clock = std::chrono::steady_clock;
    auto lastMove = Clock::now();
    uint64_t lastDone = UINT64_MAX;
    int failedQueries = 0;
    for (;;) {
        if (Cancelled())
            return false;
        XLDLTaskState state{};
        if (xl_dl_get_task_state(id, &state) != 0) {
            if (++failedQueries >= rq_.failedQueries) {
                QMLOG_ERROR(L"{} 迅雷任务状态连续{}次读取失败", rq_.logTag, failedQueries);
                return false;
            }
        } else {
            failedQueries = 0;
            if (state.total_size > 0)
                events_.OnProgress(state.done_size, state.total_size);
            result_.downloaded = state.done_size;
            if (state.done_size != lastDone) {
                lastDone = state.done_size;
                lastMove = Clock::now();
            }
            if (state.state == kXLDLStateDone)
                return state.total_size == 0 || state.done_size == state.total_size;
            if (state.state == kXLDLStateFailed)
                return false;
        }
        if (Clock::now() - lastMove > std::chrono::seconds(rq_.stallSeconds)) {
            QMLOG_ERROR(L"{} 迅雷任务{}秒没有进度，停止等待", rq_.logTag, rq_.stallSeconds);
            return false;
        }
        flow_clock::Pause(kPollMs);
    }
}

void SdkDownload::StopUnfinished(uint64_t id) {
    for (int i = 0; i < kStopTries; ++i) {
        XLDLTaskState state{};
        if (xl_dl_get_task_state(id, &state) != 0 || IsFinal(state.state))
            return;
        xl_dl_stop_task(id);
        flow_clock::Pause(kPollMs);
    }
    QMLOG_ERROR(L"{} 迅雷任务未能停止", rq_.logTag);
}

std::optional<Outcome> SdkDownload::TakeDelivery(uint64_t id, int64_t started) {
    KeepDeliveredImage(id, rq_.folder, rq_.name, target_, rq_.size);
    // The file is named by its digest: its size alone proves nothing.
    std::string md5;
    const bool read = Utility::FileExistsNoRedirect(target_) && Utility::GetFileSize64(target_) == rq_.size &&
                      Utility::MD5FileHex(target_, md5, [this](uint64_t, uint64_t) { return !Cancelled(); });
    if (Cancelled())
        return Outcome::kCancelled;
    if (read && verified_download::DigestEquals(md5, rq_.md5)) {
        try {
            DownloadLogHelper::UploadDownloadLog(rq_.url, "xl", rq_.size, started, Now(), rq_.size, 8,
                                                 [this] { return Cancelled(); });
        } catch (const std::exception& e) {
            QMLOG_ERROR(L"{} 下载报告未发送：{}", rq_.logTag, Utf8ToWide(e.what()));
        }
        return Outcome::kDelivered;
    }
    QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=校验失败", rq_.logTag,
                target_, Utf8ToWide(rq_.url), result_.downloaded, rq_.size);
    protected_folder::RemoveTree(target_);
    return Outcome::kNotDelivered;
}

Result SdkDownload::Run() {
    const int64_t started = Now();
    // The file is taken only by its digest: without one nothing is fetched.
    if (!IsMd5Hex(rq_.md5)) {
        QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 期望MD5=\"{}\" 原因=记录的MD5无效", rq_.logTag, rq_.name,
                    Utf8ToWide(rq_.url), Utf8ToWide(rq_.md5));
        result_.outcome = Outcome::kNotDelivered;
        return result_;
    }
    const auto cancelled = [this] { return Cancelled(); };
    for (int attempt = 0; attempt < rq_.attempts; ++attempt) {
        if (Cancelled()) {
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            result_.outcome = Outcome::kCancelled;
            return result_;
        }
        const uint64_t id =
            XLDownloaderHelper::GetTaskID(WideToUtf8(rq_.folder), WideToUtf8(rq_.name), rq_.url);
        bool whole = false;
        if (id != 0 && xl_dl_start_task(id) == 0) {
            whole = Watch(id);
            flow_clock::PauseUnless(kSettleMs, cancelled);
            StopUnfinished(id);
            flow_clock::PauseUnless(kSettleMs, cancelled);
        }
        if (Cancelled()) {
            result_.outcome = Outcome::kCancelled;
            return result_;
        }
        if (whole) {
            result_.outcome = *TakeDelivery(id, started);
            return result_;
        }
        // The SDK needs room for the whole image, whatever it already holds.
        const uint64_t need = rq_.size > UINT64_MAX - rq_.spareBytes ? UINT64_MAX : rq_.size + rq_.spareBytes;
        const std::optional<uint64_t> free = events_.FreeBytes(target_);
        if (!free) {
            QMLOG_ERROR(L"{} 无法读取{}所在磁盘的可用空间", rq_.logTag, target_);
            break;
        }
        if (*free < need) {
            QMLOG_ERROR(
                L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes "
                L"需求空间={} bytes 原因=磁盘空间不足",
                rq_.logTag, rq_.name, Utf8ToWide(rq_.url), result_.downloaded, rq_.size, *free, need);
            result_.outcome = Outcome::kNeedSpace;
            result_.need = need;
            result_.freeBytes = *free;
            return result_;
        }
        QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 任务={}", rq_.logTag,
                    rq_.name, Utf8ToWide(rq_.url), result_.downloaded, rq_.size, id);
        if (events_.NetworkLost()) {
            QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=本地网络不可用",
                        rq_.logTag, rq_.name, Utf8ToWide(rq_.url), result_.downloaded, rq_.size);
            result_.outcome = Outcome::kNetworkLost;
            return result_;
        }
    }
    QMLOG_ERROR(L"{} 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=迅雷下载不完整",
                rq_.logTag, rq_.name, Utf8ToWide(rq_.url), result_.downloaded, rq_.size);
    result_.outcome = Outcome::kNotDelivered;
    return result_;
}

}  // namespace

Result Download(const Request& request, verified_download::IEvents& events) {
    return SdkDownload(request, events).Run();
}

void KeepDeliveredImage(uint64_t taskId, const std::wstring& folder, const std::wstring& name,
                        const std::wstring& target, uint64_t size) {
    CDownloadTaskDB db;
    if (db.Open())
        db.DeleteTask(taskId);
    std::vector<std::wstring> entries;
    Utility::EnumFilesRecursive(folder, entries, 1, L"*");
    for (const std::wstring& entry : entries) {
        if (entry.find(name) == std::wstring::npos)
            continue;
        if (Utility::GetFileSize64(entry) == size) {
            if (entry != target) {
                Utility::DeletePathShell(target);
                Utility::ShellMoveFiles(entry, target);
            }
        } else {
            Utility::DeletePathShell(entry);
        }
    }
}

}  // namespace sdk_image_download
