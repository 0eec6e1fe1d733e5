#pragma once
// What the online flow and the USB flow share about their downloads: the
// progress of a job of several items, the image's file name and its two
// addresses, and the cancel test of a flow task.
#include <cstdint>
#include <memory>
#include <string>

#include "BLL/ImageCatalogue.h"
#include "Share/PathUtils.h"
#include "frame/ThreadPool.h"

// Step progress of a job of several items.
struct StepProgress {
    uint64_t total = 0;
    uint64_t current = 0;  // 1-based item being worked on
};

// x / total + 100 / total x (current - 1), in double precision, truncated.
uint64_t ComputeOverallProgress(const StepProgress& progress, double percent);

namespace flow_download {

// "<mirror_md5>.<mirror_suffix>"
std::wstring ImageFileName(const SelectedSystemImageInfo& image);
// The two addresses of the image: the first "{sp}" replaced by the route
// path (the download SDK) or removed (plain HTTP); unchanged without it.
std::string SdkImageUrl(const std::string& mirrorUrl, const std::string& routePath);
std::string HttpImageUrl(const std::string& mirrorUrl);
using ::JoinPath;

}  // namespace flow_download
