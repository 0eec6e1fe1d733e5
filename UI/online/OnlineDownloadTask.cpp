#include "UI/online/OnlineDownloadTask.h"

#include <share.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <stdexcept>
#include <thread>

#include "BLL/CBLLRegedit.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/Handles.h"
#include "Share/StringUtil.h"
#include "Share/WinApi.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRequestHeaders.h"
#include "UI/online/SdkDelivery.h"
#include "UI/online/WinPePreparation.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "Utility/ShortcutsAndNetwork.h"
#include "app/AppHelpers.h"
#include "diskbase/DiskBase.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/IAccountSettings.h"
#include "log/QMLog.h"
#include "net/DownloadLogHelper.h"
#include "net/DownloadTaskDB.h"
#include "net/HttpClient.h"
#include "net/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"

uint64_t ComputeOverallProgress(const StepProgress& progress, double percent) {
    if (progress.total == 0)
        return 0;
    const double total = static_cast<double>(progress.total);
    const double value = percent / total + (100.0 / total) * (static_cast<double>(progress.current) - 1.0);
    return value <= 0 ? 0 : static_cast<uint64_t>(value);
}

namespace online_download {

namespace {

constexpr uint64_t kOneGiB = 1073741824ull;
constexpr int64_t kConnectTimeoutMs = 3000;

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

void Sleep(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The first occurrence of `mark` replaced.
std::string ReplaceFirstA(std::string text, const std::string& mark, const std::string& by) {
    const size_t at = text.find(mark);
    if (at != std::string::npos)
        text.replace(at, mark.size(), by);
    return text;
}

// The English system text of the thread's last error.
std::wstring ErrorText() {
    return AnsiToWide(diskbase::GetLastErrorText());
}

std::wstring W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

// Ends the request of `client` once the task is cancelled, also while the
// server sends nothing: the client's progress call comes about once a second.
async_http_client::ProgressCallback CancelOnRequest(async_http_client::HttpClient& client,
                                                    const std::shared_ptr<task_scheduler::Context>& context) {
    return [&client, context](int64_t, int64_t) {
        if (IsCancelled(context))
            client.Cancel();
        return true;
    };
}

// Thrown to end the task after a failure was shown (or at a cancel).
struct EndTask {};

class Task {
public:
    Task(const OnlineDownloadInputs& in, const std::shared_ptr<task_scheduler::Context>& context,
         IOnlineDownloadSite& site)
        : in_(in), context_(context), site_(site), figures_(site.Figures()) {}

    void Run();

private:
    bool Cancelled() const { return IsCancelled(context_); }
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
    auto Md5Progress() const {
        return [context = context_](uint64_t, uint64_t) { return !IsCancelled(context); };
    }

    void DownloadResource(const ResourceFileInfo& resource);
    bool ImageStage();
    void RunBootEntry();

    const OnlineDownloadInputs& in_;
    const std::shared_ptr<task_scheduler::Context>& context_;
    IOnlineDownloadSite& site_;
    DownloadFigures& figures_;
    StepProgress progress_;
};

void Task::DownloadResource(const ResourceFileInfo& resource) {
    Sleep(1000);
    ++progress_.current;
    const int64_t start = Now();
    bool skipped = false;
    bool done = false;
    uint64_t downloaded = 0;
    const uint64_t size = resource.file_size;

    const std::wstring folder =
        ResourceFolder(resource.name, in_.workDir, in_.programDir, CBLLRegedit::IsEnablePePlus());
    if (folder.empty()) {
        ShowText(L"必要文件下载失败，请重试");
        QMLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 目标目录={} 原因=无法定位存放目录",
                    W(resource.file_name), W(resource.url), L"");
        throw EndTask{};
    }
    const bool daemon = resource.name == "DaemonX64_v1.1" || resource.name == "DaemonX86_v1.1";
    if (daemon && !Utility::DirectoryExistsNoRedirect(folder))
        ::CreateDirectoryW(folder.c_str(), nullptr);
    // The name comes from the server and becomes a path.
    const bool safeName = BLLUtil::IsSafeServerFileName(resource.file_name);
    const std::wstring file = JoinPath(folder, W(resource.file_name));
    QMLOG_TRACE(L"正在下载文件：{}", W(resource.file_name));

    for (int attempts = 3; --attempts != 0;) {
        if (Cancelled()) {
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            throw EndTask{};
        }
        uint64_t written = 0;
        async_http_client::HttpClient client(resource.url);
        client.SetConnectTimeoutMs(kConnectTimeoutMs);
        if (safeName && Utility::FileExistsNoRedirect(file)) {
            const uint64_t have = Utility::GetFileSize64(file);
            if (have == size) {
                std::string md5;
                if (Utility::MD5FileHex(file, md5, Md5Progress())) {
                    if (DigestEquals(md5, resource.file_md5)) {
                        QMLOG_INFO(L"文件：{} 已经存在，跳过下载", file);
                        skipped = true;
                        downloaded = have;
                    } else {
                        Utility::DeletePathShell(file);
                    }
                } else if (!Cancelled()) {
                    if (const int code = Utility::DeletePathShell(file))
                        QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", file, code);
                }
            } else if (have > size || daemon) {
                Utility::DeletePathShell(file);
            } else {
                written = downloaded = have;
                client.SetResumeFrom(static_cast<int64_t>(have));
                QMLOG_INFO(L"文件：{} 继续下载，偏移量：{}", file, have);
            }
        }
        if (skipped) {
            done = true;
            break;
        }
        if (Cancelled()) {
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            throw EndTask{};
        }
        FILE* out = safeName ? ::_wfsopen(file.c_str(), L"ab", _SH_DENYNO) : nullptr;
        if (!out) {
            const DWORD error = safeName ? ::GetLastError() : ERROR_INVALID_NAME;
            QMLOG_ERROR(L"[在线资源] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                        W(resource.file_name), W(resource.url), file, error);
            ShowText(L"必要文件下载失败，无法创建该文件");
            throw EndTask{};
        }
        const uint64_t resumedAt = written;
        bool diskSpaceShown = false;
        auto sink = [&](const char* data, size_t n) {
            written += n;
            downloaded = written;
            if (std::fwrite(data, 1, n, out) == n && std::fflush(out) == 0) {
                const double item =
                    size ? static_cast<double>(written) / static_cast<double>(size) * 100.0 : 0;
                figures_.resourcesPercent = static_cast<int32_t>(ComputeOverallProgress(progress_, item));
                return n > 0 && !Cancelled();
            }
            const DWORD error = ::GetLastError();
            if (error == ERROR_DISK_FULL) {
                QMLOG_ERROR(
                    L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes "
                    L"原因=磁盘空间不足(写入失败)",
                    W(resource.file_name), W(resource.url), downloaded, size);
                return false;
            }
            const auto free = Utility::GetDiskFreeBytes(file);
            if (!free)
                return false;
            const uint64_t need = size - written + kOneGiB;
            if (*free >= need) {
                QMLOG_ERROR(
                    L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
                    L"错误信息={}",
                    W(resource.file_name), W(resource.url), downloaded, size, error, ErrorText());
                return false;
            }
            QMLOG_ERROR(
                L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes "
                L"需求空间={} "
                L"bytes 原因=磁盘空间不足",
                W(resource.file_name), W(resource.url), downloaded, size, *free, need);
            ShowDiskSpace(folder[0], need);
            diskSpaceShown = true;
            return false;
        };
        async_http_client::HttpResult result =
            client.Get(online_requests::MakeDownloadHeaders(), sink, CancelOnRequest(client, context_));
        std::fclose(out);
        if (diskSpaceShown)
            throw EndTask{};
        // An error answer's body is not part of the file: cut it off again, so
        // that the next attempt resumes from real data.
        const int32_t status = result.GetResponse().status;
        if (status != 200 && status != 206 && written > resumedAt) {
            TruncateFile(file, resumedAt);
            written = downloaded = resumedAt;
        }
        if (written < size) {
            const DWORD error = ::GetLastError();
            const uint64_t free = Utility::GetDiskFreeBytes(file).value();
            const uint64_t need = size - written + kOneGiB;
            if (free < need) {
                QMLOG_ERROR(
                    L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} "
                    L"bytes 需求空间={} "
                    L"bytes 原因=磁盘空间不足",
                    W(resource.file_name), W(resource.url), downloaded, size, free, need);
                ShowDiskSpace(folder[0], need);
                throw EndTask{};
            }
            QMLOG_ERROR(
                L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
                L"错误信息={}",
                W(resource.file_name), W(resource.url), downloaded, size, error, ErrorText());
            if (result.GetCurlCode() != CURLE_OK && !app_helpers::IsInternetReachable()) {
                QMLOG_ERROR(
                    L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes CURL错误={} "
                    L"原因=本地网络不可用",
                    W(resource.file_name), W(resource.url), downloaded, size,
                    static_cast<int>(result.GetCurlCode()));
                ShowNetwork();
                throw EndTask{};
            }
            continue;
        }
        std::string md5;
        if (Utility::FileExistsNoRedirect(file) && Utility::GetFileSize64(file) == size &&
            Utility::MD5FileHex(file, md5, Md5Progress()) && DigestEquals(md5, resource.file_md5)) {
            done = true;
            break;
        }
    }
    if (!done) {
        QMLOG_ERROR(
            L"[在线资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes "
            L"原因=文件不完整或校验失败",
            W(resource.file_name), W(resource.url), downloaded, size);
        ShowText(L"必要文件下载失败，请重试");
        throw EndTask{};
    }
    QMLOG_INFO(L"文件：{} 下载完成", W(resource.file_name));
    if (!skipped)
        DownloadLogHelper::UploadDownloadLog(resource.url, "http", size, start, Now(), size, 200);
    figures_.resourcesPercent = static_cast<int32_t>(ComputeOverallProgress(progress_, 100));
    Utility::ExportWifiProfiles(JoinPath(in_.workDir, L"wifi_backup"));
    ++figures_.resourcesCount;
}

// The image stage: true when the image is complete, false when the task ends
// (after a shown failure or at a cancel). Throws "Download not complete" when
// the download SDK left the image incomplete.
bool Task::ImageStage() {
    const SystemImageMirror& mirror = in_.image.mirror;
    const std::wstring folder = JoinPath(in_.workDir, L"image");
    const std::wstring name = ImageFileName(in_.image);
    const std::wstring image = JoinPath(folder, name);
    const uint64_t size = mirror.mirror_size;
    const std::string route = WideToUtf8(GetDownloadRoutePath());
    if (!BLLUtil::IsSafeServerFileName(WideToUtf8(name))) {
        QMLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} 原因=无法创建文件", name);
        ShowText(L"系统镜像文件下载失败，无法创建该文件");
        return false;
    }
    auto complete = [&] {
        std::string md5;
        return Utility::MD5FileHex(image, md5, Md5Progress()) && DigestEquals(md5, mirror.mirror_md5);
    };

    if (Utility::FileExistsNoRedirect(image)) {
        const uint64_t have = Utility::GetFileSize64(image);
        if (have == size) {
            std::string md5;
            if (Utility::MD5FileHex(image, md5, Md5Progress())) {
                if (DigestEquals(md5, mirror.mirror_md5))
                    return true;
                Utility::DeletePathShell(image);
            } else if (!Cancelled()) {
                if (const int code = Utility::DeletePathShell(image))
                    QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", image, code);
            }
        } else if (have > size) {
            Utility::DeletePathShell(image);
        } else if (const int code = Utility::DeletePathShell(image)) {
            QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", image, code);
        }
    }

    const int64_t start = Now();
    uint64_t downloaded = 0;
    std::string url;
    for (int attempts = 3; --attempts != 0;) {
        if (Cancelled()) {
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            return false;
        }
        url = ReplaceFirstA(mirror.mirror_url, "{sp}", route);
        const uint64_t id = XLDownloaderHelper::GetTaskID(WideToUtf8(folder), WideToUtf8(name), url);
        if (xl_dl_start_task(id) == 0) {
            XLDLTaskState state{};
            while (!Cancelled()) {
                state = XLDLTaskState{};
                xl_dl_get_task_state(id, &state);
                if (state.total_size > 0)
                    figures_.imagePercent = static_cast<int32_t>(
                        static_cast<double>(state.done_size) / static_cast<double>(state.total_size) * 100.0);
                downloaded = state.done_size;
                if (state.state == kXLDLStateDone || state.state == kXLDLStateFailed)
                    break;
                Sleep(100);
            }
            Sleep(3000);
            for (;;) {
                Sleep(100);
                state = XLDLTaskState{};
                if (xl_dl_get_task_state(id, &state) != 0 || state.state != 5)
                    break;
                xl_dl_stop_task(id);
            }
            Sleep(3000);
        }
        if (Cancelled())
            return false;
        if (figures_.imagePercent == 100) {
            sdk_delivery::KeepDeliveredImage(id, folder, name, image, size);
            DownloadLogHelper::UploadDownloadLog(url, "xl", size, start, Now(), size, 8);
            break;
        }
        const uint64_t free = Utility::GetDiskFreeBytes(image).value();
        const uint64_t need = size + kOneGiB;
        if (free < need) {
            QMLOG_ERROR(
                L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} "
                L"bytes 需求空间={} "
                L"bytes 原因=磁盘空间不足",
                name, W(url), downloaded, size, free, need);
            ShowDiskSpace(in_.workDir.empty() ? L'?' : in_.workDir[0], need);
            return false;
        }
        QMLOG_ERROR(
            L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
            L"错误信息={}",
            name, W(url), downloaded, size, ::GetLastError(), ErrorText());
        if (!app_helpers::IsInternetReachable()) {
            QMLOG_ERROR(
                L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes "
                L"原因=本地网络不可用",
                name, W(url), downloaded, size);
            ShowNetwork();
            return false;
        }
    }
    if (Utility::FileExistsNoRedirect(image) && Utility::GetFileSize64(image) == size) {
        // The file is named by its digest: a complete size is not enough.
        if (complete())
            return true;
        if (Cancelled())
            return false;
        QMLOG_ERROR(
            L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=校验失败", name,
            W(url), downloaded, size);
        Utility::DeletePathShell(image);
    } else {
        QMLOG_ERROR(
            L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=迅雷下载不完整",
            name, W(url), downloaded, size);
    }
    throw std::runtime_error("Download not complete");
}

void Task::RunBootEntry() {
    std::vector<std::string> lines = online_boot_entry::BuildCommandsFor(in_.resources);
    site_.SetBootCommands(lines);
    // In online mode 3 the start-reinstall page runs the queue.
    if (GetOnlineModeSetting() == 3)
        return;
    if (online_boot_entry::RunCommands(lines) != online_boot_entry::RunResult::kDone) {
        ShowText(L"BCDEdit命令执行失败");
        throw EndTask{};
    }
}

void Task::Run() {
    Sleep(500);
    QMLOG_TRACE(L"===BEGIN===  在线重装 资源下载 开始 ===BEGIN===");
    struct EndLine {
        ~EndLine() { QMLOG_TRACE(L"===END===  在线重装 资源下载 结束 ===END==="); }
    } endLine;

    const std::wstring& w = in_.workDir;
    // Without a prepared work area every path below would start at a drive's root.
    if (w.empty() || in_.peDir.empty())
        throw std::runtime_error("no work folder");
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
    std::shared_future<void> preparation = context_->RunAsync(
        [prepared, prep, context, &site] { site.PrepareBootFiles(*prepared, prep, context); });

    bool imageReady = false;
    try {
        imageReady = ImageStage();
    } catch (const std::exception&) {
        imageReady = site_.OnImageStageFailed(in_, context_);
    }
    if (!imageReady)
        return;

    task_scheduler::Context::WaitServingMessages(preparation);
    if (!prepared->load())
        return;
    figures_.imagePercent = 99;
    RunBootEntry();
    figures_.imagePercent = 100;
    figures_.imageCount = 1;
    figures_.resourcesPercent = 100;
    figures_.resourcesCount = static_cast<int32_t>(in_.resources.size());
    Sleep(1000);
    if (!Cancelled())
        site_.GoToStartRenew();
}

}  // namespace

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder + name;
    return folder + L"\\" + name;
}

bool DigestEquals(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

bool TruncateFile(const std::wstring& path, uint64_t size) {
    handles::UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(size);
    return file && ::SetFilePointerEx(file.get(), at, nullptr, FILE_BEGIN) && ::SetEndOfFile(file.get());
}

std::wstring ResourceFolder(const std::string& name, const std::wstring& workDir,
                            const std::wstring& programDir, bool pePlus) {
    if (name == "boot" || name == (pePlus ? "QMWinPE_Plus_online" : "QMWinPE_v2.3_online") ||
        name == (pePlus ? "QMWinPE_Plus_udisk" : "QMWinPE_v2.3_udisk"))
        return JoinPath(workDir, L"pe");
    if (const auto place = KnownResourcePlace(name))
        return JoinPath(place->underProgramDir ? programDir : workDir, place->folder);
    return {};
}

std::wstring ImageFileName(const SelectedSystemImageInfo& image) {
    return Utf8ToWide(image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix);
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
