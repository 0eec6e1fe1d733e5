#include "UI/common/FlowDownload.h"

#include "Share/CodePage.h"

uint64_t ComputeOverallProgress(const StepProgress& progress, double percent) {
    if (progress.total == 0)
        return 0;
    const double total = static_cast<double>(progress.total);
    const double value = percent / total + (100.0 / total) * (static_cast<double>(progress.current) - 1.0);
    return value <= 0 ? 0 : static_cast<uint64_t>(value);
}

namespace flow_download {

std::wstring ImageFileName(const SelectedSystemImageInfo& image) {
    return Utf8ToWide(image.mirror.mirror_md5 + "." + image.mirror.mirror_suffix);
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

}  // namespace flow_download
