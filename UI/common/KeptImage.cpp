/*
 * Recovers an image that an earlier HTTP download finished but could not move onto its name. Take
 * verifies the part by size and digest before moving it, while HeldAfterDownload looks only at the
 * part's size.
 */
#include "UI/common/KeptImage.h"

#include "Share/WinApi.h"
#include "UI/common/FlowDownload.h"
#include "log/QMLog.h"
#include "net/MoveIntoPlace.h"

namespace kept_image {

Found Take(const verified_download::Request& request, verified_download::IEvents& events) {
    const std::wstring part = flow_download::HttpImagePart(request.path);
    switch (verified_download::CheckFile(part, request.size, request.md5, events)) {
        case verified_download::FileState::kComplete:
            break;
        case verified_download::FileState::kCancelled:
            return Found::kCancelled;
        default:
            // The part is left where it is, so a later download can resume from it.
            return Found::kNone;
    }
    QMLOG_INFO(L"{} 镜像已下载：{}，不再下载", request.logTag, part);
    const DWORD moved = verified_download::MoveIntoPlace(part, request.path, request.logTag,
                                                         [&events] { return events.Cancelled(); });
    if (moved == ERROR_SUCCESS)
        return Found::kTaken;
    if (moved == ERROR_CANCELLED)
        return Found::kCancelled;
    // The part stays beside the name here, so the next try can check and move it again.
    QMLOG_ERROR(L"{} 镜像文件被占用：{} 错误码：{}", request.logTag, request.path, moved);
    return Found::kHeld;
}

bool HeldAfterDownload(const verified_download::Request& request) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    const std::wstring part = flow_download::HttpImagePart(request.path);
    if (!::GetFileAttributesExW(part.c_str(), GetFileExInfoStandard, &data))
        return false;
    // Windows reports the size in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const uint64_t size = (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    // A request without a size never counts as held, not even beside an empty part.
    return request.size != 0 && size == request.size;
}

}  // namespace kept_image
