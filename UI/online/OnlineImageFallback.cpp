/*
 * Brings the system image over HTTP and turns the outcome into a yes or no for the caller. The
 * address is checked first, then the file name, and only then are the download SDK's partial files
 * removed and the download started, with progress written straight into the page's image figure.
 * True means the image was already present or has been fetched; false means the run was cancelled
 * or an error page was requested here. A refused address leaves as an exception, with no page
 * shown from here.
 */
#include "UI/online/OnlineImageFallback.h"

#include <algorithm>

#include "BLL/ImageCatalogue.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/ProtectedFolder.h"
#include "Share/WinApi.h"
#include "UI/common/KeptImage.h"
#include "UI/common/OnlineRequestHeaders.h"
#include "UI/online/OnlineDownloadTask.h"
#include "Utility/FileOperations.h"
#include "log/QMLog.h"
#include "net/CurlRequest.h"
#include "net/VerifiedDownload.h"

namespace online_download {

namespace {

// The image's figure over HTTP: held / size x 100 - 1, kept within 0..99,
// so that 100 stays for the end of the whole task.
class FallbackEvents : public TaskDownloadEvents {
public:
    FallbackEvents(std::shared_ptr<task_scheduler::Context> context, std::atomic<int32_t>& percent)
        : TaskDownloadEvents(std::move(context)), percent_(percent) {}
    void OnProgress(uint64_t held, uint64_t size) override {
        // The one percent taken off goes below zero early on: 1 of 200 bytes gives -0.5, stored as
        // 0, while 100 of 200 gives 49 and a full file 99. A size of zero gives 0 instead of a
        // division by zero.
        const double value = size ? static_cast<double>(held) / static_cast<double>(size) * 100.0 - 1.0 : 0;
        percent_ = value < 0 ? 0 : static_cast<int32_t>(std::min(99.0, value));
    }

private:
    std::atomic<int32_t>& percent_;
};

void RemoveSdkLeftovers(const std::wstring& image) {
    // The suffixes follow the whole file name, so for a.iso the entries a.iso.xltd and
    // a.iso.xltd.cfg go, while a.iso itself stays.
    for (const wchar_t* suffix : {L".xltd", L".xltd.cfg"}) {
        protected_folder::RemoveTree(image + suffix);
    }
}

}  // namespace

bool RunImageFallback(const OnlineDownloadInputs& inputs,
                      const std::shared_ptr<task_scheduler::Context>& context, IOnlineDownloadSite& site) {
    const SystemImageMirror& mirror = inputs.image.mirror;
    const std::wstring folder = JoinPath(inputs.workDir, L"image");
    const std::wstring name = BLLUtil::ImageFileName(inputs.image);
    const std::wstring image = JoinPath(folder, name);
    const std::string url = flow_download::HttpImageUrl(mirror.mirror_url);
    // An address the HTTP client refuses goes to the task's last-resort
    // handler before the file is looked at, as a client built for it would.
    async_http_client::Check(async_http_client::IsUrlAcceptable(url), "Error Invalid url!");
    // The name comes from the catalogue and becomes a path: checked before
    // anything touches the file.
    if (!BLLUtil::IsSafeServerFileName(name)) {
        QMLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                    image, Utf8ToWide(url), folder, ERROR_INVALID_NAME);
        if (!IsCancelled(context))
            site.ShowErrorText(L"系统镜像文件下载失败，无法创建该文件");
        return false;
    }
    RemoveSdkLeftovers(image);

    verified_download::Request request;
    request.url = url;
    request.headers = online_requests::MakeDownloadHeaders(request.url);
    request.path = image;
    request.size = mirror.mirror_size;
    request.md5 = mirror.mirror_md5;
    request.logTag = L"[在线系统镜像]";
    FallbackEvents events(context, site.Figures().imagePercent);
    const verified_download::Result result = flow_download::DownloadHttpImage(request, events);
    // Asked before the outcome is read, so a cancel wins even over a finished download, and the
    // cases below show their errors without asking again.
    if (IsCancelled(context))
        return false;
    switch (result.outcome) {
        case verified_download::Outcome::kPresent:
        case verified_download::Outcome::kFetched:
            return true;
        case verified_download::Outcome::kCancelled:
            return false;
        case verified_download::Outcome::kCannotCreate:
            site.ShowErrorText(kept_image::HeldAfterDownload(request)
                                   ? kept_image::kHeldText
                                   : L"系统镜像文件下载失败，无法创建该文件");
            return false;
        case verified_download::Outcome::kNeedSpace:
            // The folder lies under the work folder, so its first character is the drive letter
            // the page takes.
            site.ShowErrorDiskSpace(std::wstring(1, folder.empty() ? L'?' : folder[0]),
                                    ByteSize(result.need).ToWString(2));
            return false;
        case verified_download::Outcome::kNetworkLost:
            site.ShowNetworkError();
            return false;
        // Both outcomes share the log line and the text below; only the logged reason tells a
        // failed checksum from a short download.
        case verified_download::Outcome::kIncomplete:
        case verified_download::Outcome::kWrongDigest:
            break;
    }
    QMLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因={}", name,
                Utf8ToWide(url), result.held, mirror.mirror_size,
                result.outcome == verified_download::Outcome::kWrongDigest ? L"校验失败" : L"HTTP下载不完整");
    site.ShowErrorText(L"系统镜像下载失败，请重试");
    return false;
}

}  // namespace online_download
