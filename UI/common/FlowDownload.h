#pragma once
// What the online flow and the USB flow share about their downloads: the
// progress of a job of several items, the image's file name and its two
// addresses, the image's download over plain HTTP, and the cancel test of a
// flow task.
#include <cstdint>
#include <memory>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "Share/PathUtils.h"
#include "frame/ThreadPool.h"
#include "net/VerifiedDownload.h"

// Step progress of a job of several items.
struct StepProgress {
    uint64_t total = 0;
    uint64_t current = 0;  // 1-based item being worked on
};

// x / total + 100 / total x (current - 1), in double precision, truncated.
uint64_t ComputeOverallProgress(const StepProgress& progress, double percent);

namespace flow_download {

// The two addresses of the image: the first "{sp}" replaced by the route
// path (the download SDK) or removed (plain HTTP); unchanged without it.
std::string SdkImageUrl(const std::string& mirrorUrl, const std::string& routePath);
std::string HttpImageUrl(const std::string& mirrorUrl);
using ::JoinPath;

// The image over plain HTTP once the download SDK did not bring it. A task of
// the SDK that could not be stopped in time may still write the image's own
// file, so the transfer goes into a file of its own beside it (the image's
// path followed by ".http", resumed by a later attempt) and is moved onto the
// image's path only after it checked out. A checked image already under the
// image's path is kPresent without a request. A move held up by another
// program is tried again for a few seconds (net/MoveIntoPlace.h); one that
// still fails ends as kCannotCreate with its Windows error and keeps the
// checked part, which the next call takes without a request; a cancel
// meanwhile ends as kCancelled. The request names the image's path.
std::wstring HttpImagePart(const std::wstring& imagePath);
verified_download::Result DownloadHttpImage(const verified_download::Request& request,
                                            verified_download::IEvents& events);

}  // namespace flow_download
