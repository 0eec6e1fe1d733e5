/*
 * Collects what a USB boot disk is made from in one run on a worker: it picks a cache folder on a
 * fixed drive, requests and downloads the resources, then takes the system image from the cache,
 * through the download SDK or over HTTP, in that order. RunTask creates one Task, whose Run calls
 * the steps in sequence. A step that cannot go on reports through the site and throws EndTask,
 * which unwinds to RunTask. Progress goes straight into the fields the site lends out, and a
 * cancel is polled, after which errors are no longer shown.
 */
#include "UI/udisk/UDiskDownloadTask.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "BLL/CBLLRegedit.h"
#include "BLL/MachineFacts.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "UI/common/KeptImage.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "UI/common/ResourceDownload.h"
#include "UI/common/ResourceRequest.h"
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
#include "net/SdkImageDownload.h"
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
    // Any result but 0 means the letter could not be traced to a disk, which is told apart from a
    // real index by the empty optional.
    if (disk::GetLetterDiskAndPartition(volume, &number, &partition) != 0)
        return std::nullopt;
    // Windows' disk number is shifted by the base of the drive indexes, so that OnChosenDisk can
    // compare it with the chosen device's driveIndex.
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

using flow_download::JoinPath;
using Sinks = UDiskRenewDownloadHandler;

bool EqualNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts keep bytes above 127 from reaching tolower as negative values, which it does not
    // accept.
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

// One run of the download. The context and the site are held by reference, so both must outlive
// the task.
class Task {
public:
    Task(const std::shared_ptr<task_scheduler::Context>& context, IUDiskDownloadSite& site)
        : context_(context), site_(site), f_(site.Fields()), cacheDir_(*f_.localCacheDir) {}

    void Run();

private:
    bool Cancelled() const { return !Sinks::ContinueCheck(context_); }
    // Leaves through an exception so that a step several calls deep can end the run, with the
    // destructors of sinks, the held folder and the keep-awake scope run on the way. As it never
    // returns, no case that calls it goes on into the next.
    [[noreturn]] void End() { throw EndTask{}; }
    void CommonError(const std::wstring& text) {
        if (!Cancelled())
            site_.ShowCommonError(text);
    }
    void NeedSpace(uint64_t need) {
        // The drive named in the message is the first character of the cache path, so it is the
        // drive ChooseCache settled on; an empty path shows a question mark.
        if (!Cancelled())
            site_.ShowNeedSpaceError(std::wstring(1, cacheDir_.empty() ? L'?' : cacheDir_[0]),
                                     SizeText(need));
    }
    void NetworkError() {
        if (!Cancelled())
            site_.ShowNetworkError();
    }
    Sinks::MachineQuestions Machine() {
        // The first question asks whether the network is lost, hence the negation. Both lambdas
        // hold this task's pointer, so a sink that was given them must not outlive the task.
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
    // A failed resource step shows on the USB error page.
    class ResourceFailures : public resource_download::IFailureSink {
    public:
        explicit ResourceFailures(Task& task) : task_(task) {}
        void ShowText(const std::wstring& text) override { task_.CommonError(text); }
        // The first argument is left unused because NeedSpace names the cache's drive itself.
        void ShowNeedSpace(const std::wstring&, uint64_t need) override { task_.NeedSpace(need); }
        void ShowNetworkLost() override { task_.NetworkError(); }

    private:
        Task& task_;
    };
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
    // Another name for the site's localCacheDir, so a letter set by ChooseCache is in the site's
    // field at once. It is bound through f_, which therefore has to stay declared before it:
    // members are initialised in the order of their declaration.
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
    // The letter 255 means that there is no separate PE volume, and the main one takes its place:
    // main 'F' with 255 gives "F:\". The cast through unsigned char is needed because a signed
    // char would hold that value as -1.
    const char peLetter = static_cast<unsigned char>(pe) == 255 ? main : pe;
    *f_.peRootDir = std::wstring(1, static_cast<wchar_t>(static_cast<unsigned char>(peLetter))) + L":\\";
    // The # only holds the place of the drive letter, which ChooseCache overwrites at position 0
    // for each drive it tries.
    cacheDir_ = L"#:\\$$QMVelmoraReNew$$";
}

bool Task::OnChosenDisk(const disk::CFixedDriveInfo& drive) {
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    // The known letters are compared first, which needs no query to the disk. They do not cover
    // other volumes of the same disk, so the disk index is compared as well.
    for (const char letter : {site_.GetMainLetter(), site_.GetPeLetter()})
        if (static_cast<unsigned char>(letter) != 255 && upper(letter) == upper(drive.letter))
            return true;
    const std::optional<uint32_t> index = site_.DriveIndexOfLetter(drive.letter);
    // A drive whose disk cannot be determined counts as not being on the chosen disk.
    return index && *index == chosenDevice_.driveIndex;
}

void Task::ChooseCache() {
    // Has to be set before the loop, since OnChosenDisk compares against it.
    chosenDevice_ = site_.GetSelectedDevice();
    std::vector<disk::CFixedDriveInfo> drives = site_.ListFixedDrives();
    if (drives.empty()) {
        QMLOG_ERROR(L"没有可用分区");
        End();
    }
    // The first drive that passes all the tests is taken, so this order decides where the cache
    // goes.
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
        // What an earlier run left in this drive's cache is taken off the space still needed. Of
        // the image, only one form counts: the finished file, else the SDK's partial file, else
        // the HTTP one.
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
            // With 100 needed and 30 present, 70 remain. With 100 or more present the result is 0,
            // because the unsigned subtraction would otherwise wrap round to a huge number.
            need = have >= need ? 0 : need - have;
        }
        // Free space must exceed the need; an equal amount is not enough. A drive with no free
        // byte is passed over even when nothing more is needed.
        if (drive.freeBytes <= need)
            continue;
        // What the cache keeps goes onto the disk and into WinPE: the folder
        // is made (or an existing one checked) the protected way; another's
        // is set aside and made anew, a link in its place leaves the drive.
        cacheFolder_ = protected_folder::Open(cache, protected_folder::FolderUse::kPrepare);
        // A cache folder that cannot be prepared only rules out this drive, and the next one is
        // tried.
        if (!cacheFolder_) {
            QMLOG_ERROR(L"目录：{} 创建失败！", cache);
            continue;
        }
        ::SetFileAttributesW(cache.c_str(), ::GetFileAttributesW(cache.c_str()) | FILE_ATTRIBUTE_HIDDEN);
        // From here the choice is final: a subfolder that fails below does not lead to another
        // drive but to the work folder error after the loop.
        chosen = true;
        for (const wchar_t* sub : {L"pe", L"image", L"upgrades", L"driver"}) {
            const std::wstring folder = JoinPath(cache, sub);
            // The subfolder's handle is released at once; only the cache folder itself stays held,
            // in cacheFolder_, for as long as the task lives.
            if (!protected_folder::Open(folder, protected_folder::FolderUse::kPrepare)) {
                QMLOG_ERROR(L"目录：{} 创建失败！", folder);
                subFoldersMade = false;
            }
        }
        break;
    }
    if (!chosen || !subFoldersMade) {
        // Reached when no drive passed the tests or when a subfolder is missing; both show the
        // same error.
        if (!Cancelled())
            site_.ShowWorkDirError();
        End();
    }
}

void Task::RequestResource(const std::string& name) {
    resource_request::Reply reply = resource_request::Request(name, context_);
    switch (reply.outcome) {
        case resource_request::Outcome::kReceived:
            (*f_.resourceMap)[name] = std::move(reply.info);
            return;
        case resource_request::Outcome::kCancelled:
            End();
        case resource_request::Outcome::kNoAnswer:
            // A missing answer is blamed on the network only when the internet cannot be reached.
            // Otherwise it is treated like a refusal and gets the general message below the
            // switch.
            if (!Cancelled() && !site_.IsInternetReachable()) {
                QMLOG_ERROR(L"请求WSS资源失败：{}，本地网络不可用！", W(name));
                // The probe takes its time: a cancel may have come meanwhile.
                NetworkError();
                End();
            }
            break;
        case resource_request::Outcome::kUnreadable:
            QMLOG_ERROR(L"解析JSON错误");
            CommonError(L"解析网络数据失败");
            End();
        case resource_request::Outcome::kRefused:
            break;
    }
    QMLOG_ERROR(L"请求WSS失败");
    CommonError(L"请求网络数据失败");
    End();
}

void Task::RequestResources() {
    // A run starts from an empty list: entries of an earlier run belong to
    // another image or another WinPE package.
    f_.resourceMap->clear();
    // Each name must be answered, since RequestResource returns only after storing an entry. The
    // first failure therefore ends the run before anything is downloaded.
    for (const std::string& name : ResourceNames(image_, pePackage_))
        RequestResource(name);
}

void Task::DownloadResource(const ResourceFileInfo& resource) {
    // Counted before the sink below receives progress_, so the first resource runs as step 1 and
    // the last one as step total.
    ++progress_.current;
    resource_download::Step step;
    step.folder = ResourceFolder(resource.name, cacheDir_, site_.ProgramDir(), PePackageName());
    step.logTag = L"[U盘资源]";
    // A resource found complete is reported as well as one fetched.
    step.report = verified_download::Report::kWhenFetchedOrPresent;
    Sinks::ResourceWriteSink sink(*f_.resourcePercent, progress_, context_, Machine());
    ResourceFailures failures(*this);
    // The reason for a failure goes to the failures sink, so all that is left here is to end the
    // run.
    if (!resource_download::Download(resource, step, sink, failures))
        End();
    *f_.resourcePercent = static_cast<int32_t>(ComputeOverallProgress(progress_, 100));
    ++*f_.resourceCount;
}

// Step 1 of the image phase: true when a complete image of an earlier run
// lies in the cache. Anything else under its name goes (the SDK resumes
// from its own partial files, HTTP from its own ".http" file).
bool Task::ImagePresent() {
    Sinks::TaskSink check(context_, Machine());
    // The size and digest are checked and not just the presence, because a file under the final
    // name may be left over from something else. The check can be cancelled through the sink.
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
            // Removed as what it is, never through a link.
            if (!protected_folder::RemoveTree(imagePath_).complete)
                QMLOG_ERROR(L"删除文件：{} 失败", imagePath_);
            break;
    }
    // A checked image an earlier try kept beside the name is taken as it is.
    verified_download::Request kept;
    // Only the path, size and digest are filled in: this request describes a file to look for, and
    // nothing is fetched with it.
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
        // Ends the run with the text for this case instead of going on to a download.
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
        // The one outcome that leads to false and so on to HttpDownload; the others either deliver
        // the image or end the task.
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
    // The SDK's partial files are of no use to the HTTP transfer, and removing them frees their
    // space before it starts. The result is not looked at, so a file that stays does not stop the
    // download.
    for (const wchar_t* suffix : {L".xltd", L".xltd.cfg"})
        protected_folder::RemoveTree(imagePath_ + suffix);
    verified_download::Request request;
    request.url = flow_download::HttpImageUrl(image_.mirror.mirror_url);
    request.headers = DownloadHeaders(request.url);
    request.path = imagePath_;
    request.size = image_.mirror.mirror_size;
    request.md5 = image_.mirror.mirror_md5;
    request.logTag = L"[U盘系统镜像]";
    Sinks::ImageWriteSink sink(*f_.imagePercent, context_, Machine());
    const verified_download::Result result = flow_download::DownloadHttpImage(request, sink);
    // Asked after the download, when it is known whether the finished file could be moved onto its
    // name. The text matters only for kCannotCreate in EndOnFailure.
    const wchar_t* cannotCreate = kept_image::HeldAfterDownload(request)
                                      ? kept_image::kHeldText
                                      : L"系统镜像文件下载失败，无法创建该文件";
    // The lambda refers to local variables, which works because EndOnFailure calls it before it
    // returns or throws.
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
    // Only the first two outcomes return. The others break out of the switch and meet the End
    // below it, so the caller may rely on a checked file once this call is back.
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
    // The fields already hold their final values, so the page can show the finished state during
    // the pause. A cancel may arrive in that time, which is why it is asked about again before the
    // page changes.
    flow_clock::PauseAt(kDownloadDoneStep, 3000, [this] { return Cancelled(); });
    if (!Cancelled())
        site_.GoToMakingPage();
}

void Task::Run() {
    // Lives until Run is left, also by an exception, so it covers the requests, the downloads and
    // the closing pause.
    const keep_awake::Scope awake;
    // The order matters from here: ChooseCache needs the image and package names for its space
    // count, and the path template from SetPaths into which it puts the letter. RequestResources
    // needs the image and the package name.
    image_ = site_.GetSelectedImage();
    pePackage_ = PePackageName();
    imageName_ = BLLUtil::ImageFileName(image_);
    SetPaths();
    ChooseCache();
    RequestResources();

    // The total is taken from the filled map, so it can only be set after the requests.
    progress_ = StepProgress{f_.resourceMap->size(), 0};
    for (const auto& [name, resource] : *f_.resourceMap) {
        // The map's key is the name that counts, whatever the entry itself carries. It is set on a
        // copy, which leaves the site's map as it was received.
        ResourceFileInfo named = resource;
        named.name = name;
        DownloadResource(named);
    }

    // Built only now because cacheDir_ has its real drive letter only after ChooseCache.
    imageFolder_ = JoinPath(cacheDir_, L"image");
    imagePath_ = JoinPath(imageFolder_, imageName_);
    // Checked before ImagePresent, which may delete what lies under this path, and before the
    // downloads, which write there.
    if (!BLLUtil::IsSafeServerFileName(imageName_)) {
        QMLOG_ERROR(L"[U盘系统镜像] 下载失败：文件={} 原因=无法创建文件", imageName_);
        CommonError(L"系统镜像文件下载失败，无法创建该文件");
        End();
    }
    bool obtained = false;
    try {
        // The SDK is asked only when the cache has no complete image.
        obtained = ImagePresent() || SdkDownload();
    } catch (const EndTask&) {
        // Must pass through: if it were swallowed here, a cancelled or already reported run would
        // go on to the HTTP download.
        throw;
    } catch (const std::exception& e) {
        // Any other exception from the cache check or the SDK counts as no image obtained, so HTTP
        // still gets its turn.
        QMLOG_ERROR(L"[U盘系统镜像] 迅雷下载异常：{}", W(e.what()));
    }
    if (!obtained)
        HttpDownload();
    Finish();
}

}  // namespace

std::string PePackageName() {
    // The name serves twice: as the resource to request and as the package's file name in the
    // cache's "pe" folder, where ChooseCache looks for it.
    return CBLLRegedit::IsEnablePePlus() ? "QMWinPE_Plus_udisk" : "QMWinPE_v2.3_udisk";
}

void SortFixedDrives(std::vector<disk::CFixedDriveInfo>& drives, char windowsLetter) {
    // Stable, so drives that the comparison ranks equally keep the order in which they were
    // listed.
    std::stable_sort(drives.begin(), drives.end(),
                     [&](const disk::CFixedDriveInfo& a, const disk::CFixedDriveInfo& b) {
                         return Sinks::FixedDriveBefore(a.letter, b.letter, windowsLetter);
                     });
}

std::wstring ResourceFolder(const std::string& name, const std::wstring& cacheDir,
                            const std::wstring& programDir, const std::string& pePackage) {
    // The boot resource and the WinPE package in use share one folder. Other names are looked up
    // in the table of known places, which also says whether the folder lies under the program or
    // the cache; a name unknown to it gives an empty path.
    if (name == "boot" || name == pePackage)
        return JoinPath(cacheDir, L"pe");
    if (const auto place = KnownResourcePlace(name))
        return JoinPath(place->underProgramDir ? programDir : cacheDir, place->folder);
    return {};
}

int RunTask(const std::shared_ptr<task_scheduler::Context>& context, IUDiskDownloadSite& site) {
    try {
        // The task is a temporary, so its held cache folder is released before a handler below
        // runs. An EndTask needs no handling, because its step has already reported whatever there
        // was to show.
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
    // The same value for success, failure and cancel: the outcome reaches the user through the
    // site's calls and fields, not through this result.
    return 0;
}

}  // namespace udisk_download
