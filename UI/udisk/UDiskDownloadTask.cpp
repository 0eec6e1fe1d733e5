#include "UI/udisk/UDiskDownloadTask.h"

#include <share.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <thread>

#include "BLL/CBLLRegedit.h"
#include "BLL/MachineFacts.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "UI/online/OnlineRequestHeaders.h"
#include "UI/online/SdkDelivery.h"
#include "UI/udisk/UDiskProgress.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "app/AppHelpers.h"
#include "diskbase/DiskBase.h"
#include "frame/IAccountSettings.h"
#include "log/ExeDirectory.h"
#include "log/QMLog.h"
#include "net/DownloadLogHelper.h"
#include "net/DownloadServiceHosts.h"
#include "net/DownloadTaskDB.h"
#include "net/HttpClient.h"
#include "net/SignedParams.h"
#include "net/XLDownloadSdk.h"
#include "net/XLDownloaderHelper.h"

std::vector<disk::CFixedDriveInfo> IUDiskDownloadSite::ListFixedDrives() {
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    return drives;
}

bool IUDiskDownloadSite::IsInternetReachable() {
    return app_helpers::IsInternetReachable();
}

std::wstring IUDiskDownloadSite::ProgramDir() {
    return Utility::GetModuleDir();
}

void IUDiskDownloadSite::Pause(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

namespace udisk_download {

namespace {

constexpr uint64_t kOneGiB = 1073741824ull;
constexpr int64_t kListConnectTimeoutMs = 4000;
constexpr int64_t kFileConnectTimeoutMs = 3000;

std::wstring Join(const std::wstring& folder, const std::wstring& name) {
    if (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/'))
        return folder + name;
    return folder + L"\\" + name;
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::wstring W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

std::wstring ErrorText() {
    return AnsiToWide(diskbase::GetLastErrorText());
}

async_http_client::HeaderMap DownloadHeaders() {
    return online_requests::MakeDownloadHeaders();
}

bool IsCancelled(const std::shared_ptr<task_scheduler::Context>& context) {
    return context && context->command.load() == task_scheduler::kCommandCancel;
}

// Ends the client's transfer once the task is cancelled, also while the
// server sends nothing (the client calls this about once a second).
async_http_client::ProgressCallback CancelOnRequest(async_http_client::HttpClient& client,
                                                    const std::shared_ptr<task_scheduler::Context>& context) {
    return [&client, context](int64_t, int64_t) {
        if (IsCancelled(context))
            client.Cancel();
        return true;
    };
}

std::wstring SizeText(uint64_t bytes) {
    return ScaleByteSize(bytes, 1024).ToWString(2);
}

// Ends the task after its failure has been shown (or at a cancel).
struct EndTask {};

class Task {
public:
    Task(const std::shared_ptr<task_scheduler::Context>& context, IUDiskDownloadSite& site)
        : context_(context), site_(site), f_(site.Fields()), cacheDir_(*f_.localCacheDir) {}

    void Run();

private:
    bool Cancelled() const { return IsCancelled(context_); }
    void End() { throw EndTask{}; }
    void CommonError(const std::wstring& text) {
        if (!Cancelled())
            site_.ShowCommonError(text);
    }
    void NeedSpace(uint64_t need) {
        if (!Cancelled())
            site_.ShowNeedSpaceError(std::wstring(1, cacheDir_.empty() ? L'?' : cacheDir_[0]),
                                     SizeText(need));
    }
    void NetworkError() {
        if (!Cancelled())
            site_.ShowNetworkError();
    }
    Utility::DigestProgress Md5Progress() const {
        return [context = context_](uint64_t, uint64_t) { return !IsCancelled(context); };
    }
    bool Md5Matches(const std::wstring& file, const std::string& expected) const {
        std::string md5;
        return Utility::MD5FileHex(file, md5, Md5Progress()) && EqualNoCase(md5, expected);
    }

    void SetPaths();
    void ChooseCache();
    void RequestResources();
    void RequestResource(const std::string& name);
    void DownloadResource(const ResourceFileInfo& resource);
    bool ImagePresent();
    bool SdkDownload();
    bool HttpDownload();
    void Finish();

    const std::shared_ptr<task_scheduler::Context>& context_;
    IUDiskDownloadSite& site_;
    UDiskDownloadFields f_;
    std::wstring& cacheDir_;
    SelectedSystemImageInfo image_;
    std::string pePackage_;
    StepProgress progress_;
    std::wstring imageFolder_;
    std::wstring imageName_;
    std::wstring imagePath_;
};

void Task::SetPaths() {
    const char main = site_.GetMainLetter();
    const char pe = site_.GetPeLetter();
    *f_.udiskWorkDir =
        std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(main))) + L":\\$$QMVelmoraReNew$$";
    const char peLetter = static_cast<unsigned char>(pe) == 255 ? main : pe;
    *f_.peRootDir = std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(peLetter))) + L":\\";
    cacheDir_ = L"#:\\$$QMVelmoraReNew$$";
}

void Task::ChooseCache() {
    std::vector<disk::CFixedDriveInfo> drives = site_.ListFixedDrives();
    if (drives.empty()) {
        QMLOG_ERROR(L"没有可用分区");
        End();
    }
    SortFixedDrives(drives, Utility::GetWindowsDriveLetterA());
    bool chosen = false;
    bool subFoldersMade = true;
    for (const disk::CFixedDriveInfo& drive : drives) {
        if (Cancelled())
            End();
        if (!EqualNoCase(drive.fileSystem, "NTFS"))
            continue;
        cacheDir_[0] = static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
        const std::wstring& cache = cacheDir_;
        uint64_t need = kCacheNeedBytes;
        if (Utility::DirectoryExistsNoRedirect(cache)) {
            const std::wstring image = Join(Join(cache, L"image"), imageName_);
            uint64_t have = 0;
            if (Utility::FileExistsNoRedirect(image))
                have += Utility::GetFileSize64(image);
            else if (Utility::FileExistsNoRedirect(image + L".xltd"))
                have += Utility::GetFileSize64(image + L".xltd");
            const std::wstring package = Join(Join(cache, L"pe"), W(pePackage_));
            if (Utility::FileExistsNoRedirect(package))
                have += Utility::GetFileSize64(package);
            need = have >= need ? 0 : need - have;
        }
        if (drive.freeBytes <= need)
            continue;
        if (!Utility::DirectoryExistsNoRedirect(cache) && !::CreateDirectoryW(cache.c_str(), nullptr))
            QMLOG_ERROR(L"目录：{} 创建失败！Error: {}", cache, ::GetLastError());
        ::SetFileAttributesW(cache.c_str(), ::GetFileAttributesW(cache.c_str()) | FILE_ATTRIBUTE_HIDDEN);
        if (!Utility::DirectoryExistsNoRedirect(cache))
            continue;
        chosen = true;
        for (const wchar_t* sub : {L"pe", L"image", L"upgrades", L"driver"}) {
            const std::wstring folder = Join(cache, sub);
            if (!Utility::DirectoryExistsNoRedirect(folder) && !::CreateDirectoryW(folder.c_str(), nullptr)) {
                QMLOG_ERROR(L"目录：{} 创建失败！Error: {}", folder, ::GetLastError());
                subFoldersMade = false;
            }
        }
        break;
    }
    if (!chosen || !subFoldersMade) {
        if (!Cancelled())
            site_.ShowWorkDirError();
        End();
    }
}

void Task::RequestResource(const std::string& name) {
    if (Cancelled())
        End();
    auto requestFailed = [&] {
        QMLOG_ERROR(L"请求WSS失败");
        CommonError(L"请求网络数据失败");
        End();
    };
    try {
        SignParams params{{"val", name}};
        AddSignedParams(params);
        async_http_client::ParamMap query(params.begin(), params.end());
        async_http_client::HttpClient client(service_hosts::GetApiHost() + "/Index/Winre/getOtherSourceV2");
        client.SetConnectTimeoutMs(kListConnectTimeoutMs);
        async_http_client::HttpResult reply =
            client.Get(query, DownloadHeaders(), CancelOnRequest(client, context_));
        const int32_t status = reply.HasResponse() ? reply.GetResponse().status : -1;
        if (status != 200) {
            if (!Cancelled() && !site_.IsInternetReachable()) {
                QMLOG_ERROR(L"请求WSS资源失败：{}，本地网络不可用！", W(name));
                site_.ShowNetworkError();
                End();
            }
            QMLOG_ERROR(L"请求WSS失败");
            CommonError(L"请求网络数据失败");
            End();
        }
        const nlohmann::json root = nlohmann::json::parse(reply.GetResponse().body, nullptr, false);
        if (root.is_discarded() || !root.is_object()) {
            QMLOG_ERROR(L"解析JSON错误");
            CommonError(L"解析网络数据失败");
            End();
        }
        const auto code = root.find("code");
        if (code == root.end() || !code->is_number_integer() || code->get<int64_t>() != 200)
            requestFailed();
        const auto result = root.find("result");
        if (result == root.end() || !result->is_object()) {
            QMLOG_ERROR(L"解析JSON错误");
            CommonError(L"解析网络数据失败");
            End();
        }
        ResourceFileInfo info;
        info.name = name;
        if (result->contains("file_name"))
            info.file_name = (*result)["file_name"].get<std::string>();
        if (result->contains("file_size"))
            info.file_size = (*result)["file_size"].get<uint64_t>();
        if (result->contains("file_md5"))
            info.file_md5 = (*result)["file_md5"].get<std::string>();
        if (result->contains("url"))
            info.url = (*result)["url"].get<std::string>();
        (*f_.resourceMap)[name] = info;
    } catch (const EndTask&) {
        throw;
    } catch (const std::exception&) {
        QMLOG_ERROR(L"标准异常，请求WSS失败");
        CommonError(L"请求网络数据失败");
        End();
    } catch (...) {
        QMLOG_ERROR(L"非标准异常，请求WSS失败");
        CommonError(L"请求网络数据失败");
        End();
    }
}

void Task::RequestResources() {
    // A run starts from an empty list: entries of an earlier run belong to
    // another image or another WinPE package.
    f_.resourceMap->clear();
    for (const std::string& name : ResourceNames(image_, pePackage_))
        RequestResource(name);
}

void Task::DownloadResource(const ResourceFileInfo& resource) {
    const int64_t start = Now();
    site_.Pause(1000);
    ++progress_.current;
    if (Cancelled())
        End();
    const std::wstring folder = ResourceFolder(resource.name, cacheDir_, site_.ProgramDir(), PePackageName());
    if (folder.empty()) {
        site_.ShowCommonError(L"必要文件下载失败，请重试");
        QMLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 目标目录={} 原因=无法定位存放目录",
                    W(resource.file_name), W(resource.url), L"");
        End();
    }
    const bool daemon = resource.name == "DaemonX64_v1.1" || resource.name == "DaemonX86_v1.1";
    if (daemon && !Utility::DirectoryExistsNoRedirect(folder))
        ::CreateDirectoryW(folder.c_str(), nullptr);
    // The name comes from the server and becomes part of a path.
    const bool safeName = BLLUtil::IsSafeServerFileName(resource.file_name);
    const std::wstring file = Join(folder, W(resource.file_name));
    const uint64_t size = resource.file_size;
    uint64_t downloaded = 0;
    bool complete = false;

    for (int attempt = 0; attempt < 2 && !complete; ++attempt) {
        if (Cancelled())
            End();
        downloaded = 0;
        async_http_client::HttpClient client(resource.url);
        client.SetConnectTimeoutMs(kFileConnectTimeoutMs);
        bool present = false;
        if (safeName && Utility::FileExistsNoRedirect(file)) {
            const uint64_t have = Utility::GetFileSize64(file);
            if (have == size) {
                std::string md5;
                if (Utility::MD5FileHex(file, md5, Md5Progress())) {
                    present = EqualNoCase(md5, resource.file_md5);
                } else if (!Cancelled()) {
                    if (const int code = Utility::DeletePathShell(file))
                        QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", file, code);
                }
            } else if (have > size || daemon) {
                Utility::DeletePathShell(file);
            } else {
                downloaded = have;
                client.SetResumeFrom(static_cast<int64_t>(have));
                QMLOG_INFO(L"文件：{} 继续下载，偏移量：{}", file, have);
            }
        }
        if (Cancelled())
            End();
        if (present) {
            complete = true;
            break;
        }
        FILE* out = safeName ? ::_wfsopen(file.c_str(), L"ab", _SH_DENYNO) : nullptr;
        if (!out) {
            const DWORD error = safeName ? ::GetLastError() : ERROR_INVALID_NAME;
            QMLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                        W(resource.file_name), W(resource.url), file, error);
            CommonError(L"必要文件下载失败，无法创建该文件");
        }
        auto sink = [&](const char* data, size_t length) {
            if (length == 0 || Cancelled() || !out)
                return false;
            if (std::fwrite(data, 1, length, out) != length || std::fflush(out) != 0)
                return false;
            downloaded += length;
            const double item = size ? static_cast<double>(downloaded * 100 / size) : 0;
            *f_.resourcePercent = static_cast<int32_t>(ComputeOverallProgress(progress_, item));
            return true;
        };
        async_http_client::HttpResult result =
            client.Get(DownloadHeaders(), sink, CancelOnRequest(client, context_));
        if (out)
            std::fclose(out);
        if (downloaded < size) {
            const DWORD error = ::GetLastError();
            const uint64_t need = size - downloaded + kOneGiB;
            const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(file);
            if (free && *free < need) {
                QMLOG_ERROR(
                    L"[U盘资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes "
                    L"需求空间={} bytes 原因=磁盘空间不足",
                    W(resource.file_name), W(resource.url), downloaded, size, *free, need);
                NeedSpace(need);
                End();
            }
            QMLOG_ERROR(
                L"[U盘资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
                L"错误信息={}",
                W(resource.file_name), W(resource.url), downloaded, size, error, ErrorText());
            if (result.GetCurlCode() != CURLE_OK && !site_.IsInternetReachable()) {
                QMLOG_ERROR(
                    L"[U盘资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes CURL错误={} "
                    L"原因=本地网络不可用",
                    W(resource.file_name), W(resource.url), downloaded, size,
                    static_cast<int>(result.GetCurlCode()));
                NetworkError();
                End();
            }
            continue;
        }
        if (Cancelled())
            End();
        complete = safeName && Utility::GetFileSize64(file) == size && Md5Matches(file, resource.file_md5);
    }
    if (!complete) {
        QMLOG_ERROR(
            L"[U盘资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=文件不完整或校验失败",
            W(resource.file_name), W(resource.url), downloaded, size);
        CommonError(L"必要文件下载失败，请重试");
        End();
    }
    QMLOG_INFO(L"文件：{} 下载完成", W(resource.file_name));
    DownloadLogHelper::UploadDownloadLog(resource.url, "http", size, start, Now(), size, 200);
    *f_.resourcePercent = static_cast<int32_t>(ComputeOverallProgress(progress_, 100));
    ++*f_.resourceCount;
}

// Step 1 of the image phase: true when a complete image of an earlier run
// lies in the cache.
bool Task::ImagePresent() {
    const uint64_t size = image_.mirror.mirror_size;
    if (!Utility::FileExistsNoRedirect(imagePath_))
        return false;
    const uint64_t have = Utility::GetFileSize64(imagePath_);
    if (have == size) {
        std::string md5;
        if (Utility::MD5FileHex(imagePath_, md5, Md5Progress()))
            return EqualNoCase(md5, image_.mirror.mirror_md5);
        if (!Cancelled())
            if (const int code = Utility::DeletePathShell(imagePath_))
                QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", imagePath_, code);
    } else if (have > size) {
        Utility::DeletePathShell(imagePath_);
    }
    return false;
}

// Step 2: true when the SDK delivered the image (checked by its MD5);
// false to go on with HTTP. Ends the task on a shortage of space, a lost
// network or a cancel.
bool Task::SdkDownload() {
    const uint64_t size = image_.mirror.mirror_size;
    const std::string url = SdkImageUrl(image_.mirror.mirror_url, WideToUtf8(GetDownloadRoutePath()));
    const int64_t start = Now();
    uint64_t downloaded = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Cancelled()) {
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            End();
        }
        const uint64_t id =
            XLDownloaderHelper::GetTaskID(WideToUtf8(imageFolder_), WideToUtf8(imageName_), url);
        if (xl_dl_start_task(id) == 0) {
            XLDLTaskState state{};
            while (!Cancelled()) {
                state = XLDLTaskState{};
                xl_dl_get_task_state(id, &state);
                if (state.total_size > 0)
                    *f_.imagePercent = static_cast<int32_t>(static_cast<double>(state.done_size) * 100.0 /
                                                            static_cast<double>(state.total_size));
                downloaded = state.done_size;
                if (state.state == kXLDLStateDone || state.state == kXLDLStateFailed)
                    break;
                site_.Pause(100);
            }
            site_.Pause(3000);
            for (;;) {
                site_.Pause(100);
                state = XLDLTaskState{};
                if (xl_dl_get_task_state(id, &state) != 0 || state.state != 5)
                    break;
                xl_dl_stop_task(id);
            }
            site_.Pause(3000);
        }
        if (Cancelled())
            End();
        if (*f_.imagePercent == 100) {
            sdk_delivery::KeepDeliveredImage(id, imageFolder_, imageName_, imagePath_, size);
            DownloadLogHelper::UploadDownloadLog(url, "xl", size, start, Now(), size, 8);
            break;
        }
        const uint64_t need = size + kOneGiB;
        const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(imagePath_);
        if (!free)
            throw std::runtime_error("free bytes unknown");
        if (*free < need) {
            QMLOG_ERROR(
                L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes "
                L"需求空间={} bytes 原因=磁盘空间不足",
                imageName_, W(url), downloaded, size, *free, need);
            NeedSpace(need);
            End();
        }
        QMLOG_ERROR(
            L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
            L"错误信息={}",
            imageName_, W(url), downloaded, size, ::GetLastError(), ErrorText());
        if (!site_.IsInternetReachable()) {
            QMLOG_ERROR(
                L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes "
                L"原因=本地网络不可用",
                imageName_, W(url), downloaded, size);
            NetworkError();
            End();
        }
    }
    if (Utility::FileExistsNoRedirect(imagePath_) && Utility::GetFileSize64(imagePath_) == size) {
        // The image is named by its digest: its size alone proves nothing.
        if (Md5Matches(imagePath_, image_.mirror.mirror_md5))
            return true;
        if (Cancelled())
            End();
        QMLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=校验失败",
                    imageName_, W(url), downloaded, size);
        Utility::DeletePathShell(imagePath_);
        return false;
    }
    QMLOG_ERROR(
        L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=迅雷下载不完整",
        imageName_, W(url), downloaded, size);
    return false;
}

// Step 3: true when HTTP delivered the image; ends the task otherwise.
bool Task::HttpDownload() {
    const uint64_t size = image_.mirror.mirror_size;
    const std::string url = HttpImageUrl(image_.mirror.mirror_url);
    const int64_t start = Now();
    uint64_t downloaded = 0;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (Cancelled())
            End();
        downloaded = 0;
        async_http_client::HttpClient client(url);
        client.SetConnectTimeoutMs(kFileConnectTimeoutMs);
        if (Utility::FileExistsNoRedirect(imagePath_)) {
            const uint64_t have = Utility::GetFileSize64(imagePath_);
            if (have == size) {
                std::string md5;
                if (Utility::MD5FileHex(imagePath_, md5, Md5Progress())) {
                    if (EqualNoCase(md5, image_.mirror.mirror_md5))
                        return true;
                } else if (!Cancelled()) {
                    if (const int code = Utility::DeletePathShell(imagePath_))
                        QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", imagePath_, code);
                }
            } else if (have > size) {
                Utility::DeletePathShell(imagePath_);
            } else {
                downloaded = have;
                client.SetResumeFrom(static_cast<int64_t>(have));
            }
        }
        if (Cancelled()) {
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            End();
        }
        FILE* out = ::_wfsopen(imagePath_.c_str(), L"ab", _SH_DENYNO);
        if (!out) {
            QMLOG_ERROR(
                L"[U盘系统镜像] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                imageName_, W(url), imagePath_, ::GetLastError());
            CommonError(L"系统镜像文件下载失败，无法创建该文件");
        }
        Utility::DeleteFileNoRedirect(imagePath_ + L".xltd");
        Utility::DeleteFileNoRedirect(imagePath_ + L".xltd.cfg");
        auto sink = [&](const char* data, size_t length) {
            if (!out)
                return false;
            if (std::fwrite(data, 1, length, out) != length || std::fflush(out) != 0) {
                const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(imagePath_);
                const uint64_t need = size - std::min(size, downloaded) + kOneGiB;
                QMLOG_ERROR(L"[U盘系统镜像] 写入失败：文件={} 已下载={} bytes 目标大小={} bytes", imagePath_,
                            downloaded, size);
                if (free && *free < need)
                    site_.ShowNeedSpaceError(std::wstring(1, imageFolder_[0]), SizeText(need));
                return false;
            }
            downloaded += length;
            const uint64_t percent = size ? downloaded * 100 / size : 0;
            *f_.imagePercent = static_cast<int32_t>(std::min<uint64_t>(percent, 99));
            return length > 0 && !Cancelled();
        };
        async_http_client::HttpResult result =
            client.Get(DownloadHeaders(), sink, CancelOnRequest(client, context_));
        if (out)
            std::fclose(out);
        if (downloaded >= size) {
            if (Utility::GetFileSize64(imagePath_) == size) {
                // Hashed before it is accepted: a wrong file must not reach the disk.
                if (Md5Matches(imagePath_, image_.mirror.mirror_md5)) {
                    DownloadLogHelper::UploadDownloadLog(url, "http", size, start, Now(), size, 200);
                    return true;
                }
                if (Cancelled())
                    End();
                QMLOG_ERROR(
                    L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=校验失败",
                    imageName_, W(url), downloaded, size);
                Utility::DeletePathShell(imagePath_);
                CommonError(L"系统镜像下载失败，请重试");
                End();
            }
            continue;
        }
        const DWORD error = ::GetLastError();
        const uint64_t need = size - downloaded + kOneGiB;
        const std::optional<uint64_t> free = Utility::GetDiskFreeBytes(imagePath_);
        if (free && *free < need) {
            QMLOG_ERROR(
                L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} bytes "
                L"需求空间={} bytes 原因=磁盘空间不足",
                imageName_, W(url), downloaded, size, *free, need);
            NeedSpace(need);
            End();
        }
        QMLOG_ERROR(
            L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
            L"错误信息={}",
            imageName_, W(url), downloaded, size, error, ErrorText());
        if (result.GetCurlCode() != CURLE_OK && !site_.IsInternetReachable()) {
            QMLOG_ERROR(
                L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes CURL错误={} "
                L"原因=本地网络不可用",
                imageName_, W(url), downloaded, size, static_cast<int>(result.GetCurlCode()));
            NetworkError();
            End();
        }
    }
    const uint64_t logged =
        Utility::FileExistsNoRedirect(imagePath_) ? Utility::GetFileSize64(imagePath_) : downloaded;
    QMLOG_ERROR(
        L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=HTTP下载不完整",
        imageName_, W(url), logged, size);
    CommonError(L"系统镜像下载失败，请重试");
    End();
    return false;
}

void Task::Finish() {
    *f_.imagePercent = 100;
    *f_.imageCount = 1;
    *f_.resourcePercent = 100;
    *f_.resourceCount = static_cast<int32_t>(f_.resourceMap->size());
    site_.Pause(3000);
    if (!Cancelled())
        site_.GoToMakingPage();
}

void Task::Run() {
    image_ = site_.GetSelectedImage();
    pePackage_ = PePackageName();
    imageName_ = ImageFileName(image_);
    SetPaths();
    ChooseCache();
    RequestResources();

    progress_ = StepProgress{f_.resourceMap->size(), 0};
    for (const auto& [name, resource] : *f_.resourceMap) {
        ResourceFileInfo named = resource;
        named.name = name;
        DownloadResource(named);
    }

    imageFolder_ = Join(cacheDir_, L"image");
    imagePath_ = Join(imageFolder_, imageName_);
    if (!BLLUtil::IsSafeServerFileName(imageName_)) {
        QMLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} 原因=无法创建文件", imageName_);
        CommonError(L"系统镜像文件下载失败，无法创建该文件");
        End();
    }
    bool obtained = false;
    try {
        obtained = ImagePresent() || SdkDownload();
    } catch (const EndTask&) {
        throw;
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"[U盘系统镜像] 迅雷下载异常：{}", W(e.what()));
    }
    if (!obtained)
        obtained = HttpDownload();
    if (obtained)
        Finish();
}

}  // namespace

std::string PePackageName() {
    return CBLLRegedit::IsEnablePePlus() ? "QMWinPE_Plus_udisk" : "QMWinPE_v2.3_udisk";
}

std::wstring ImageFileName(const SelectedSystemImageInfo& image) {
    return Utf8ToWide(image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix);
}

std::vector<std::string> ResourceNames(const SelectedSystemImageInfo& image, const std::string& pePackage) {
    std::vector<std::string> names{"boot", pePackage};
    const int arch = BLLUtil::GetArchCode(image.mirror.arch);
    if (BLLUtil::GetOsCode(image.system_val) == 1) {
        if (arch == 2)
            names.insert(names.end(), {"win7-fix-KB4490628-x64", "Windows6.1-KB2990941-v3-x64",
                                       "Windows6.1-KB3087873-v2-x64", "win7-fix-KB4474419-v3-x64",
                                       "Devices_Win7x64_db", "Devices_Win7x64_7z"});
        else if (arch == 1)
            names.insert(names.end(), {"win7-fix-KB4490628-x86", "Windows6.1-KB2990941-v3-x86",
                                       "Windows6.1-KB3087873-v2-x86", "win7-fix-KB4474419-v3-x86",
                                       "Devices_Win7x86_db", "Devices_Win7x86_7z"});
    } else if (arch == 2) {
        names.insert(names.end(), {"Devices_Win10x64_db", "Devices_Win10x64_7z"});
    } else if (arch == 1) {
        names.insert(names.end(), {"Devices_Win10x86_db", "Devices_Win10x86_7z"});
    }
    names.insert(names.end(), {"DaemonX64_v1.1", "DaemonX86_v1.1"});
    return names;
}

void SortFixedDrives(std::vector<disk::CFixedDriveInfo>& drives, char windowsLetter) {
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    std::stable_sort(drives.begin(), drives.end(),
                     [&](const disk::CFixedDriveInfo& a, const disk::CFixedDriveInfo& b) {
                         const bool aWindows = upper(a.letter) == upper(windowsLetter);
                         const bool bWindows = upper(b.letter) == upper(windowsLetter);
                         if (aWindows != bWindows)
                             return bWindows;
                         return upper(a.letter) < upper(b.letter);
                     });
}

std::wstring ResourceFolder(const std::string& name, const std::wstring& cacheDir,
                            const std::wstring& programDir, const std::string& pePackage) {
    if (name == "boot" || name == pePackage)
        return Join(cacheDir, L"pe");
    if (const auto place = KnownResourcePlace(name))
        return Join(place->underProgramDir ? programDir : cacheDir, place->folder);
    return {};
}

std::string SdkImageUrl(const std::string& mirrorUrl, const std::string& routePath) {
    std::string url = mirrorUrl;
    const size_t at = url.find("{sp}");
    if (at != std::string::npos)
        url.replace(at, 4, routePath);
    return url;
}

std::string HttpImageUrl(const std::string& mirrorUrl) {
    return SdkImageUrl(mirrorUrl, "");
}

int RunTask(const std::shared_ptr<task_scheduler::Context>& context, IUDiskDownloadSite& site) {
    try {
        Task(context, site).Run();
    } catch (const EndTask&) {
    } catch (const std::exception& e) {
        QMLOG_ERROR(L"U盘下载任务异常：{}", Utf8ToWide(e.what()));
    }
    return 0;
}

}  // namespace udisk_download
