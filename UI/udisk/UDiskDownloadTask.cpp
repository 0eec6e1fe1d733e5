#include "UI/udisk/UDiskDownloadTask.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "BLL/CBLLRegedit.h"
#include "BLL/MachineFacts.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "UI/common/KeptImage.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "UI/udisk/UDiskRenewDownloadHandler.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "UI/common/AppHelpers.h"
#include "disk/DriveAccess.h"
#include "disk/VolumeNames.h"
#include "frame/KeepAwake.h"
#include "frame/FlowClock.h"
#include "frame/IAccountSettings.h"
#include "log/QMLog.h"
#include "net/DownloadServiceHosts.h"
#include "net/HttpClient.h"
#include "net/SdkImageDownload.h"
#include "net/SignedParams.h"
#include "net/TransferCancelWatch.h"
#include "net/VerifiedDownload.h"
#include "net/XLDownloaderHelper.h"

std::vector<disk::CFixedDriveInfo> IUDiskDownloadSite::ListFixedDrives() {
    std::vector<disk::CFixedDriveInfo> drives;
    disk::EnumFixedDrives(drives);
    return drives;
}

std::optional<uint32_t> IUDiskDownloadSite::DriveIndexOfLetter(char letter) {
    const char volume[3] = {letter, ':', '\0'};
    DWORD number = 0, partition = 0;
    if (disk::GetLetterDiskAndPartition(volume, &number, &partition) != 0)
        return std::nullopt;
    return number + disk::kFirstDriveIndex;
}

bool IUDiskDownloadSite::IsInternetReachable() {
    return app_helpers::IsInternetReachable();
}

std::wstring IUDiskDownloadSite::ProgramDir() {
    return Utility::GetModuleDir();
}

std::optional<uint64_t> IUDiskDownloadSite::FreeBytes(const std::wstring& path) {
    return Utility::GetDiskFreeBytes(path);
}

namespace udisk_download {

namespace {

constexpr int64_t kListConnectTimeoutMs = 4000;
// A server that accepts and then says nothing ends the request here.
constexpr int64_t kListTimeoutMs = kListConnectTimeoutMs + 10000;
using flow_download::JoinPath;
using Sinks = UDiskRenewDownloadHandler;

bool EqualNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::wstring W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

async_http_client::HeaderMap DownloadHeaders(const std::string& url) {
    return online_requests::MakeDownloadHeaders(url);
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
    bool Cancelled() const { return !Sinks::ContinueCheck(context_); }
    [[noreturn]] void End() { throw EndTask{}; }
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
    Sinks::MachineQuestions Machine() {
        return {[this] { return !site_.IsInternetReachable(); },
                [this](const std::wstring& path) { return site_.FreeBytes(path); }};
    }

    void SetPaths();
    // Whether the drive is a volume of the chosen USB disk (a USB SSD or HDD
    // that Windows reports as fixed): the format after a cancel would race
    // the download's writes there.
    bool OnChosenDisk(const disk::CFixedDriveInfo& drive);
    void ChooseCache();
    void RequestResources();
    void RequestResource(const std::string& name);
    void DownloadResource(const ResourceFileInfo& resource);
    bool ImagePresent();
    bool SdkDownload();
    void HttpDownload();
    // Returns only for a checked file.
    void EndOnFailure(const verified_download::Result& result, const wchar_t* cannotCreate,
                      const std::function<void()>& failed);
    void Finish();

    const std::shared_ptr<task_scheduler::Context>& context_;
    IUDiskDownloadSite& site_;
    UDiskDownloadFields f_;
    std::wstring& cacheDir_;
    SelectedSystemImageInfo image_;
    disk::CUsbDiskInfo chosenDevice_;
    std::string pePackage_;
    StepProgress progress_;
    std::wstring imageFolder_;
    std::wstring imageName_;
    std::wstring imagePath_;
    // The chosen cache, held while the task downloads into it.
    protected_folder::HeldFolder cacheFolder_;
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

bool Task::OnChosenDisk(const disk::CFixedDriveInfo& drive) {
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    for (const char letter : {site_.GetMainLetter(), site_.GetPeLetter()})
        if (static_cast<unsigned char>(letter) != 255 && upper(letter) == upper(drive.letter))
            return true;
    const std::optional<uint32_t> index = site_.DriveIndexOfLetter(drive.letter);
    return index && *index == chosenDevice_.driveIndex;
}

void Task::ChooseCache() {
    chosenDevice_ = site_.GetSelectedDevice();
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
        if (OnChosenDisk(drive)) {
            QMLOG_INFO(L"跳过所选U盘的分区：{}:",
                       static_cast<wchar_t>(static_cast<unsigned char>(drive.letter)));
            continue;
        }
        cacheDir_[0] = static_cast<wchar_t>(static_cast<unsigned char>(drive.letter));
        const std::wstring& cache = cacheDir_;
        uint64_t need = kCacheNeedBytes;
        if (Utility::DirectoryExistsNoRedirect(cache)) {
            const std::wstring image = JoinPath(JoinPath(cache, L"image"), imageName_);
            uint64_t have = 0;
            if (Utility::FileExistsNoRedirect(image))
                have += Utility::GetFileSize64(image);
            else if (Utility::FileExistsNoRedirect(image + L".xltd"))
                have += Utility::GetFileSize64(image + L".xltd");
            else if (Utility::FileExistsNoRedirect(flow_download::HttpImagePart(image)))
                have += Utility::GetFileSize64(flow_download::HttpImagePart(image));
            const std::wstring package = JoinPath(JoinPath(cache, L"pe"), W(pePackage_));
            if (Utility::FileExistsNoRedirect(package))
                have += Utility::GetFileSize64(package);
            need = have >= need ? 0 : need - have;
        }
        if (drive.freeBytes <= need)
            continue;
        // What the cache keeps goes onto the disk and into WinPE: the folder
        // is made (or an existing one checked) the protected way; another's
        // is set aside and made anew, a link in its place leaves the drive.
        cacheFolder_ = protected_folder::Open(cache, protected_folder::FolderUse::kPrepare);
        if (!cacheFolder_) {
            QMLOG_ERROR(L"目录：{} 创建失败！", cache);
            continue;
        }
        ::SetFileAttributesW(cache.c_str(), ::GetFileAttributesW(cache.c_str()) | FILE_ATTRIBUTE_HIDDEN);
        chosen = true;
        for (const wchar_t* sub : {L"pe", L"image", L"upgrades", L"driver"}) {
            const std::wstring folder = JoinPath(cache, sub);
            if (!protected_folder::Open(folder, protected_folder::FolderUse::kPrepare)) {
                QMLOG_ERROR(L"目录：{} 创建失败！", folder);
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
        const std::string address = service_hosts::GetApiHost() + "/Index/Winre/getOtherSourceV2";
        async_http_client::HttpClient client(address);
        client.SetConnectTimeoutMs(kListConnectTimeoutMs);
        client.SetTimeoutMs(kListTimeoutMs);
        async_http_client::HttpResult reply = [&] {
            async_http_client::TransferCancelWatch watch(context_, client);
            return client.Get(query, DownloadHeaders(address), async_http_client::ProgressCallback());
        }();
        // A transfer that did not end (the limit, a cancel) brought no answer.
        const int32_t status =
            reply.HasResponse() && reply.GetCurlCode() == CURLE_OK ? reply.GetResponse().status : -1;
        if (status != 200) {
            if (!Cancelled() && !site_.IsInternetReachable()) {
                QMLOG_ERROR(L"请求WSS资源失败：{}，本地网络不可用！", W(name));
                // The probe takes its time: a cancel may have come meanwhile.
                NetworkError();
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
    flow_clock::PauseUnless(1000, [this] { return Cancelled(); });
    ++progress_.current;
    if (Cancelled())
        End();
    const std::wstring folder = ResourceFolder(resource.name, cacheDir_, site_.ProgramDir(), PePackageName());
    if (folder.empty()) {
        CommonError(L"必要文件下载失败，请重试");
        QMLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 目标目录={} 原因=无法定位存放目录",
                    W(resource.file_name), W(resource.url), L"");
        End();
    }
    const bool daemon = resource.name == "DaemonX64_v1.1" || resource.name == "DaemonX86_v1.1";
    // The daemon's folder in the program's folder also holds the WinPE
    // program: it is protected where it stands, with what it holds, and
    // nothing is written through a link in its place.
    if (daemon && !protected_folder::ProtectInPlace(folder)) {
        CommonError(L"必要文件下载失败，无法创建该文件");
        End();
    }
    const std::wstring file = JoinPath(folder, W(resource.file_name));
    // The name comes from the server and becomes part of a path.
    if (!BLLUtil::IsSafeServerFileName(resource.file_name)) {
        QMLOG_ERROR(L"[U盘资源] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                    W(resource.file_name), W(resource.url), file, ERROR_INVALID_NAME);
        CommonError(L"必要文件下载失败，无法创建该文件");
        End();
    }

    verified_download::Request request;
    request.url = resource.url;
    request.headers = DownloadHeaders(request.url);
    request.path = file;
    request.size = resource.file_size;
    request.md5 = resource.file_md5;
    request.resume = !daemon;  // a daemon is always fetched whole
    // A resource found complete is reported as well as one fetched.
    request.report = verified_download::Report::kWhenFetchedOrPresent;
    request.logTag = L"[U盘资源]";
    Sinks::ResourceWriteSink sink(*f_.resourcePercent, progress_, context_, Machine());
    const verified_download::Result result = verified_download::Download(request, sink);
    EndOnFailure(result, L"必要文件下载失败，无法创建该文件", [&] {
        QMLOG_ERROR(
            L"[U盘资源] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因=文件不完整或校验失败",
            W(resource.file_name), W(resource.url), result.held, resource.file_size);
        CommonError(L"必要文件下载失败，请重试");
    });
    QMLOG_INFO(L"文件：{} 下载完成", W(resource.file_name));
    *f_.resourcePercent = static_cast<int32_t>(ComputeOverallProgress(progress_, 100));
    ++*f_.resourceCount;
}

// Step 1 of the image phase: true when a complete image of an earlier run
// lies in the cache. Anything else under its name goes (the SDK resumes
// from its own partial files, HTTP from its own ".http" file).
bool Task::ImagePresent() {
    Sinks::TaskSink check(context_, Machine());
    switch (verified_download::CheckFile(imagePath_, image_.mirror.mirror_size, image_.mirror.mirror_md5,
                                         check)) {
        case verified_download::FileState::kComplete:
            return true;
        case verified_download::FileState::kCancelled:
            End();
            break;
        case verified_download::FileState::kMissing:
            break;
        default:
            if (const int code = Utility::DeletePathShell(imagePath_))
                QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", imagePath_, code);
            break;
    }
    // A checked image an earlier try kept beside the name is taken as it is.
    verified_download::Request kept;
    kept.path = imagePath_;
    kept.size = image_.mirror.mirror_size;
    kept.md5 = image_.mirror.mirror_md5;
    kept.logTag = L"[U盘系统镜像]";
    switch (kept_image::Take(kept, check)) {
        case kept_image::Found::kTaken:
            return true;
        case kept_image::Found::kCancelled:
            End();
            break;
        case kept_image::Found::kHeld:
            CommonError(kept_image::kHeldText);
            End();
            break;
        case kept_image::Found::kNone:
            break;
    }
    return false;
}

// Step 2: true when the SDK delivered the image (checked by its MD5);
// false to go on with HTTP. Ends the task on a shortage of space, a lost
// network or a cancel.
bool Task::SdkDownload() {
    sdk_image_download::Request request;
    request.folder = imageFolder_;
    request.name = imageName_;
    request.url = flow_download::SdkImageUrl(image_.mirror.mirror_url, WideToUtf8(GetDownloadRoutePath()));
    request.size = image_.mirror.mirror_size;
    request.md5 = image_.mirror.mirror_md5;
    request.logTag = L"[U盘系统镜像]";
    Sinks::ImageWriteSink sink(*f_.imagePercent, context_, Machine());
    const sdk_image_download::Result result = sdk_image_download::Download(request, sink);
    switch (result.outcome) {
        case sdk_image_download::Outcome::kDelivered:
            return true;
        case sdk_image_download::Outcome::kCancelled:
            End();
            break;
        case sdk_image_download::Outcome::kNeedSpace:
            NeedSpace(result.need);
            End();
            break;
        case sdk_image_download::Outcome::kNetworkLost:
            NetworkError();
            End();
            break;
        case sdk_image_download::Outcome::kNotDelivered:
            break;
    }
    return false;
}

// Step 3: returns when HTTP delivered the image (into a file of its own,
// moved onto the image's name once checked); ends the task otherwise.
void Task::HttpDownload() {
    // The HTTP transfer counts its own percent from the start.
    *f_.imagePercent = 0;
    for (const wchar_t* suffix : {L".xltd", L".xltd.cfg"})
        Utility::DeleteFileNoRedirect(imagePath_ + suffix);
    verified_download::Request request;
    request.url = flow_download::HttpImageUrl(image_.mirror.mirror_url);
    request.headers = DownloadHeaders(request.url);
    request.path = imagePath_;
    request.size = image_.mirror.mirror_size;
    request.md5 = image_.mirror.mirror_md5;
    request.logTag = L"[U盘系统镜像]";
    Sinks::ImageWriteSink sink(*f_.imagePercent, context_, Machine());
    const verified_download::Result result = flow_download::DownloadHttpImage(request, sink);
    const wchar_t* cannotCreate = kept_image::HeldAfterDownload(request)
                                      ? kept_image::kHeldText
                                      : L"系统镜像文件下载失败，无法创建该文件";
    EndOnFailure(result, cannotCreate, [&] {
        QMLOG_ERROR(
            L"[U盘系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因={}", imageName_,
            W(request.url), result.held, request.size,
            result.outcome == verified_download::Outcome::kWrongDigest ? L"校验失败" : L"HTTP下载不完整");
        CommonError(L"系统镜像下载失败，请重试");
    });
}

// Shows what a download that ended without a checked file means, and ends
// the task: `failed` tells an incomplete or wrong file.
void Task::EndOnFailure(const verified_download::Result& result, const wchar_t* cannotCreate,
                        const std::function<void()>& failed) {
    switch (result.outcome) {
        case verified_download::Outcome::kPresent:
        case verified_download::Outcome::kFetched:
            return;
        case verified_download::Outcome::kCancelled:
            QMLOG_TRACE(L"程序关闭，下载任务中断");
            break;
        case verified_download::Outcome::kCannotCreate:
            CommonError(cannotCreate);
            break;
        case verified_download::Outcome::kNeedSpace:
            NeedSpace(result.need);
            break;
        case verified_download::Outcome::kNetworkLost:
            NetworkError();
            break;
        case verified_download::Outcome::kIncomplete:
        case verified_download::Outcome::kWrongDigest:
            failed();
            break;
    }
    End();
}

void Task::Finish() {
    *f_.imagePercent = 100;
    *f_.imageCount = 1;
    *f_.resourcePercent = 100;
    *f_.resourceCount = static_cast<int32_t>(f_.resourceMap->size());
    flow_clock::PauseAt(kDownloadDoneStep, 3000, [this] { return Cancelled(); });
    if (!Cancelled())
        site_.GoToMakingPage();
}

void Task::Run() {
    const keep_awake::Scope awake;
    image_ = site_.GetSelectedImage();
    pePackage_ = PePackageName();
    imageName_ = BLLUtil::ImageFileName(image_);
    SetPaths();
    ChooseCache();
    RequestResources();

    progress_ = StepProgress{f_.resourceMap->size(), 0};
    for (const auto& [name, resource] : *f_.resourceMap) {
        ResourceFileInfo named = resource;
        named.name = name;
        DownloadResource(named);
    }

    imageFolder_ = JoinPath(cacheDir_, L"image");
    imagePath_ = JoinPath(imageFolder_, imageName_);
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
        HttpDownload();
    Finish();
}

}  // namespace

std::string PePackageName() {
    return CBLLRegedit::IsEnablePePlus() ? "QMWinPE_Plus_udisk" : "QMWinPE_v2.3_udisk";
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
    std::stable_sort(drives.begin(), drives.end(),
                     [&](const disk::CFixedDriveInfo& a, const disk::CFixedDriveInfo& b) {
                         return Sinks::FixedDriveBefore(a.letter, b.letter, windowsLetter);
                     });
}

std::wstring ResourceFolder(const std::string& name, const std::wstring& cacheDir,
                            const std::wstring& programDir, const std::string& pePackage) {
    if (name == "boot" || name == pePackage)
        return JoinPath(cacheDir, L"pe");
    if (const auto place = KnownResourcePlace(name))
        return JoinPath(place->underProgramDir ? programDir : cacheDir, place->folder);
    return {};
}

int RunTask(const std::shared_ptr<task_scheduler::Context>& context, IUDiskDownloadSite& site) {
    try {
        Task(context, site).Run();
    } catch (const EndTask&) {
    } catch (const std::exception& e) {
        // Whatever went wrong, the page must not stay on its running rows.
        QMLOG_ERROR(L"U盘下载任务异常：{}", Utf8ToWide(e.what()));
        if (UDiskRenewDownloadHandler::ContinueCheck(context))
            site.ShowCommonError(L"资源下载失败，请重试！");
    } catch (...) {
        QMLOG_ERROR(L"U盘下载任务异常：未知异常");
        if (UDiskRenewDownloadHandler::ContinueCheck(context))
            site.ShowCommonError(L"资源下载失败，请重试！");
    }
    return 0;
}

}  // namespace udisk_download
