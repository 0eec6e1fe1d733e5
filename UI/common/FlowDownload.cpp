/*
 * Holds the arithmetic, the address building and the plain HTTP image download. The download first
 * checks the image's final path, then transfers into a neighbouring part file, and only a result
 * that is Ok is moved onto the final path. Cancelling is honoured in the check, the transfer and
 * the move, since all of them consult the same events object.
 */
#include "UI/common/FlowDownload.h"

#include "Share/CodePage.h"
#include "Share/WinApi.h"
#include "log/QMLog.h"
#include "net/MoveIntoPlace.h"

// Each item owns an equal share of 100. With 4 items, the second one at 50 percent gives 50 / 4 +
// 25 x 1 = 37.5, answered as 37.
uint64_t ComputeOverallProgress(const StepProgress& progress, double percent) {
    if (progress.total == 0)
        return 0;
    const double total = static_cast<double>(progress.total);
    const double value = percent / total + (100.0 / total) * (static_cast<double>(progress.current) - 1.0);
    // A current of 0 can make the value negative (4 items at 50 percent: 12.5 - 25), and
    // converting a negative double to an unsigned type is undefined, so it ends as 0.
    return value <= 0 ? 0 : static_cast<uint64_t>(value);
}

namespace flow_download {

std::string SdkImageUrl(const std::string& mirrorUrl, const std::string& routePath) {
    std::string url = mirrorUrl;
    const size_t at = url.find("{sp}");
    // The 4 is the length of "{sp}"; a later occurrence stays in the address.
    if (at != std::string::npos)
        url.replace(at, 4, routePath);
    return url;
}

std::string HttpImageUrl(const std::string& mirrorUrl) {
    return SdkImageUrl(mirrorUrl, "");
}

std::wstring HttpImagePart(const std::wstring& imagePath) {
    return imagePath + L".http";
}

verified_download::Result DownloadHttpImage(const verified_download::Request& request,
                                            verified_download::IEvents& events) {
    // A checked image under its own name (an earlier run's) is taken as it
    // is; anything else there is left alone until the checked one replaces it.
    switch (verified_download::CheckFile(request.path, request.size, request.md5, events)) {
        case verified_download::FileState::kComplete: {
            verified_download::Result present;
            present.outcome = verified_download::Outcome::kPresent;
            // No transfer ran, so the held size is filled in here from the request.
            present.held = request.size;
            QMLOG_INFO(L"文件：{} 已经存在，跳过下载", request.path);
            return present;
        }
        case verified_download::FileState::kCancelled: {
            verified_download::Result cancelled;
            cancelled.outcome = verified_download::Outcome::kCancelled;
            return cancelled;
        }
        default:
            break;
    }
    // A copy with only the path and keepOpen changed: size and digest stay the image's own, so the
    // part is checked against the same values.
    verified_download::Request part = request;
    part.path = HttpImagePart(request.path);
    part.keepOpen = false;
    verified_download::Result result = verified_download::Download(part, events);
    if (!result.Ok())
        return result;
    // A move that still fails keeps the checked part: the next try takes it
    // as it is.
    const DWORD moved = verified_download::MoveIntoPlace(part.path, request.path, request.logTag,
                                                         [&events] { return events.Cancelled(); });
    // The transfer's result was Ok up to here, so both failures of the move must overwrite its
    // outcome; otherwise the caller would take the image as present under its name.
    if (moved == ERROR_CANCELLED) {
        result.outcome = verified_download::Outcome::kCancelled;
    } else if (moved != ERROR_SUCCESS) {
        result.error = moved;
        result.outcome = verified_download::Outcome::kCannotCreate;
    }
    return result;
}

}  // namespace flow_download
