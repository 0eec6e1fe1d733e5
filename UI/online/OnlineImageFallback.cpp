#include "UI/online/OnlineImageFallback.h"

#include <share.h>

#include <ctime>

#include "BLL/ImageCatalogue.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "UI/online/OnlineDownloadTask.h"
#include "UI/online/OnlineRequestHeaders.h"
#include "Utility/DigestsAndEncodings.h"
#include "Utility/FileOperations.h"
#include "Utility/Folders.h"
#include "app/AppHelpers.h"
#include "diskbase/DiskBase.h"
#include "log/QMLog.h"
#include "net/DownloadLogHelper.h"
#include "net/HttpClient.h"
#include "net/TransferCancelWatch.h"

bool ImageFallbackSink::operator()(const char* data, size_t length) {
    // Only what reached the file is held: a write that fails (a full disk)
    // adds nothing.
    if (length > 0 && good_) {
        good_ = std::fwrite(data, 1, length, file_) == length && std::fflush(file_) == 0;
        if (good_)
            held_ += length;
    }
    const double percent = size_ ? static_cast<double>(held_) / static_cast<double>(size_) * 100.0 - 1.0 : 0;
    figures_.imagePercent = percent < 0 ? 0 : percent > 99 ? 99 : static_cast<int32_t>(percent);
    return length > 0 && !IsCancelled(context_) && good_;
}

namespace online_download {

namespace {

constexpr uint64_t kOneGiB = 1073741824ull;
constexpr int64_t kConnectTimeoutMs = 3000;

std::wstring W(const std::string& utf8) {
    return Utf8ToWide(utf8);
}

// Ends the fallback after a shown failure (or at a cancel).
struct ImageFallbackEnd {};

class ImageFallback {
public:
    ImageFallback(const OnlineDownloadInputs& in, const std::shared_ptr<task_scheduler::Context>& context,
                  IOnlineDownloadSite& site)
        : mirror_(in.image.mirror),
          folder_(JoinPath(in.workDir, L"image")),
          name_(ImageFileName(in.image)),
          image_(JoinPath(folder_, name_)),
          size_(mirror_.mirror_size),
          context_(context),
          site_(site) {}

    bool Run();

private:
    enum class Check { kVerified, kFresh, kResume, kCancelled };

    bool Cancelled() const { return IsCancelled(context_); }
    // Whether the image file is there with the target size and the catalogue's MD5.
    bool HasTargetDigest() const;
    // The file's MD5; false when it cannot be read or the task was cancelled meanwhile.
    bool ReadDigest(std::string& md5) const;
    // Looks at the image file before an attempt: a checked file ends the
    // loop, a short one is resumed, anything else is removed.
    Check CheckExisting(async_http_client::HttpClient& client);
    void Delete(bool logFailure) const;
    void RemoveSdkLeftovers() const;
    // One transfer into the file; false when the task ends here.
    bool Attempt();
    [[noreturn]] void CannotCreate(DWORD error);
    void Report() const;
    bool Fail(const std::wstring& reason);

    const SystemImageMirror& mirror_;
    const std::wstring folder_;
    const std::wstring name_;
    const std::wstring image_;
    const uint64_t size_;
    const std::shared_ptr<task_scheduler::Context>& context_;
    IOnlineDownloadSite& site_;

    uint64_t received_ = 0;
    uint64_t downloaded_ = 0;
    bool fetched_ = false;  // an attempt of this run brought the file to the target size
    const int64_t start_ = static_cast<int64_t>(std::time(nullptr));
    std::string url_;
};

bool ImageFallback::HasTargetDigest() const {
    if (!Utility::FileExistsNoRedirect(image_) || Utility::GetFileSize64(image_) != size_)
        return false;
    std::string md5;
    return ReadDigest(md5) && DigestEquals(md5, mirror_.mirror_md5);
}

bool ImageFallback::ReadDigest(std::string& md5) const {
    return Utility::MD5FileHex(image_, md5,
                               [context = context_](uint64_t, uint64_t) { return !IsCancelled(context); });
}

void ImageFallback::Delete(bool logFailure) const {
    const int code = Utility::DeletePathShell(image_);
    if (code && logFailure)
        QMLOG_ERROR(L"删除文件：{} 失败，错误码：{}", image_, code);
}

ImageFallback::Check ImageFallback::CheckExisting(async_http_client::HttpClient& client) {
    if (!Utility::FileExistsNoRedirect(image_))
        return Check::kFresh;
    const uint64_t have = Utility::GetFileSize64(image_);
    if (have < size_) {
        received_ = downloaded_ = have;
        client.SetResumeFrom(static_cast<int64_t>(have));
        QMLOG_INFO(L"文件：{} 继续下载，偏移量：{}", image_, have);
        return Check::kResume;
    }
    if (have > size_) {
        Delete(false);
        return Check::kFresh;
    }
    std::string md5;
    if (ReadDigest(md5)) {
        if (DigestEquals(md5, mirror_.mirror_md5))
            return Check::kVerified;
        // Complete but not the catalogue's image: never appended to, fetched again.
        QMLOG_ERROR(L"[在线系统镜像] 文件={} MD5={} 与目录MD5={} 不符，重新下载", image_, W(md5),
                    W(mirror_.mirror_md5));
        Delete(true);
        return Check::kFresh;
    }
    if (Cancelled())
        return Check::kCancelled;
    Delete(true);
    return Check::kFresh;
}

void ImageFallback::RemoveSdkLeftovers() const {
    for (const wchar_t* suffix : {L".xltd", L".xltd.cfg"}) {
        const std::wstring leftover = JoinPath(folder_, name_ + suffix);
        if (Utility::FileExistsNoRedirect(leftover))
            Utility::DeleteFileNoRedirect(leftover);
    }
}

bool ImageFallback::Attempt() {
    received_ = 0;
    url_ = mirror_.mirror_url;
    if (const size_t mark = url_.find("{sp}"); mark != std::string::npos)
        url_.erase(mark, 4);
    // An address the client refuses throws to the last-resort handler.
    async_http_client::HttpClient client(url_);
    client.SetConnectTimeoutMs(kConnectTimeoutMs);
    // The name comes from the catalogue and becomes a path: checked before
    // anything touches the file.
    if (!BLLUtil::IsSafeServerFileName(name_))
        CannotCreate(ERROR_INVALID_NAME);
    const Check check = CheckExisting(client);
    if (check == Check::kVerified)
        return true;
    if (check == Check::kCancelled || Cancelled()) {
        QMLOG_TRACE(L"程序关闭，下载任务中断");
        throw ImageFallbackEnd{};
    }
    // A resumed file is appended to; any other attempt starts the file
    // afresh, so that a leftover the shell could not delete is overwritten.
    FILE* out = ::_wfsopen(image_.c_str(), check == Check::kResume ? L"ab" : L"wb", _SH_DENYNO);
    if (!out)
        CannotCreate(::GetLastError());
    RemoveSdkLeftovers();

    const uint64_t resumedAt = received_;
    ImageFallbackSink sink(out, size_, received_, site_.Figures(), context_);
    async_http_client::HttpResult result = [&] {
        async_http_client::TransferCancelWatch<async_http_client::HttpClient> watch(context_, client);
        return client.Get(online_requests::MakeDownloadHeaders(),
                          [&sink](const char* data, size_t length) { return sink(data, length); });
    }();
    std::fclose(out);
    received_ = downloaded_ = sink.Held();
    // An error answer's body is no part of the image: cut it off again, so
    // that the next attempt resumes from real data.
    const int32_t status = result.GetResponse().status;
    if (status != 200 && status != 206 && received_ > resumedAt) {
        TruncateFile(image_, resumedAt);
        received_ = downloaded_ = resumedAt;
    }

    if (received_ < size_) {
        const DWORD error = ::GetLastError();
        // A drive whose free space cannot be read throws to the last-resort handler.
        const uint64_t free = Utility::GetDiskFreeBytes(image_).value();
        const uint64_t need = size_ - received_ + kOneGiB;
        if (free < need) {
            QMLOG_ERROR(
                L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 可用空间={} "
                L"bytes "
                L"需求空间={} bytes 原因=磁盘空间不足",
                image_, W(url_), downloaded_, size_, free, need);
            if (!Cancelled())
                site_.ShowErrorDiskSpace(std::wstring(1, folder_[0]), ByteSize(need).ToWString(2));
            throw ImageFallbackEnd{};
        }
        QMLOG_ERROR(
            L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 错误码=0x{:X} "
            L"错误信息={}",
            image_, W(url_), downloaded_, size_, error, AnsiToWide(diskbase::GetLastErrorText()));
        if (result.GetCurlCode() != CURLE_OK && !app_helpers::IsInternetReachable()) {
            QMLOG_ERROR(
                L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes CURL错误={} "
                L"原因=本地网络不可用",
                image_, W(url_), downloaded_, size_, static_cast<int>(result.GetCurlCode()));
            if (!Cancelled())
                site_.ShowNetworkError();
            throw ImageFallbackEnd{};
        }
        return false;
    }
    if (Utility::FileExistsNoRedirect(image_) && Utility::GetFileSize64(image_) == size_)
        fetched_ = true;
    return false;
}

void ImageFallback::CannotCreate(DWORD error) {
    QMLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 保存路径={} 原因=无法创建文件 系统错误=0x{:X}",
                image_, W(url_), folder_, error);
    if (!Cancelled())
        site_.ShowErrorText(L"系统镜像文件下载失败，无法创建该文件");
    throw ImageFallbackEnd{};
}

void ImageFallback::Report() const {
    DownloadLogHelper::UploadDownloadLog(url_, "http", size_, start_,
                                         static_cast<int64_t>(std::time(nullptr)), size_, 200);
}

bool ImageFallback::Fail(const std::wstring& reason) {
    const uint64_t held =
        Utility::FileExistsNoRedirect(image_) ? Utility::GetFileSize64(image_) : downloaded_;
    QMLOG_ERROR(L"[在线系统镜像] 下载失败：文件={} URL={} 已下载={} bytes 目标大小={} bytes 原因={}", name_,
                W(url_), held, size_, reason);
    if (!Cancelled())
        site_.ShowErrorText(L"系统镜像下载失败，请重试");
    return false;
}

bool ImageFallback::Run() {
    for (int attemptsLeft = 3; --attemptsLeft != 0;) {
        if (Cancelled())
            return false;
        if (Attempt()) {
            // Checked at the start of an attempt: reported when this run fetched it.
            if (fetched_)
                Report();
            return true;
        }
    }
    // The file as the last transfer left it: the target size and the
    // catalogue's MD5, or it is not the image.
    if (!Utility::FileExistsNoRedirect(image_) || Utility::GetFileSize64(image_) != size_)
        return Fail(L"HTTP下载不完整");
    if (HasTargetDigest()) {
        Report();
        return true;
    }
    if (Cancelled())
        return false;
    Delete(true);
    return Fail(L"校验失败");
}

}  // namespace

bool RunImageFallback(const OnlineDownloadInputs& inputs,
                      const std::shared_ptr<task_scheduler::Context>& context, IOnlineDownloadSite& site) {
    try {
        return ImageFallback(inputs, context, site).Run();
    } catch (const ImageFallbackEnd&) {
        return false;
    }
}

}  // namespace online_download
