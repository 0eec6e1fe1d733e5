#pragma once
// The online download task: downloads the resources of the environment
// test's list with the program's own HTTP client (skipping complete files,
// resuming partial ones, checking each MD5), starts the WinPE preparation
// beside it, brings the system image through the download SDK, waits for the
// preparation, queues and (outside online mode 3) runs the one-time WinPE boot
// entry, and moves the flow to the start-reinstall page. Progress goes into
// the page's four figures, failures to the error page; a cancelled task ends
// at its next check without showing anything.
#include <cstdint>
#include <memory>
#include <string>

#include "UI/online/OnlineDownloadSite.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"
#include "BLL/ResourceFileInfo.h"
#include "frame/ThreadPool.h"

struct OnlineDownloadInputs {
    ResourceMap resources;
    std::wstring workDir;  // W, "#:\$$QMVelmoraReNew$$"
    std::wstring peDir;    // P, "#:\$$QMVelmoraReNewPE$$" on the system partition
    SelectedSystemImageInfo image;
    std::wstring programDir;  // the running program's folder
    std::wstring productDir;  // the product folder with "config.ini" and "appset.ini"
};

// Step progress of a job of several items.
struct StepProgress {
    uint64_t total = 0;
    uint64_t current = 0;  // 1-based item being worked on
};

// x / total + 100 / total x (current - 1), in double precision, truncated.
uint64_t ComputeOverallProgress(const StepProgress& progress, double percent);

namespace online_download {

// Destination folder of a resource by its name (exact), empty for a name
// without one. The daemons go to the program folder's "x64" and "x86".
std::wstring ResourceFolder(const std::string& name, const std::wstring& workDir,
                            const std::wstring& programDir, bool pePlus);

// "<mirror_md5>.<mirror_suffix>"
std::wstring ImageFileName(const SelectedSystemImageInfo& image);

// The folder and the name joined by one backslash.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);
// Two hexadecimal digests compared without regard to letter case.
bool DigestEquals(const std::string& a, const std::string& b);
// Cuts the file back to `size` bytes.
bool TruncateFile(const std::wstring& path, uint64_t size);

// The task body. Returns 0 on every path.
int RunTask(const OnlineDownloadInputs& inputs, const std::shared_ptr<task_scheduler::Context>& context,
            IOnlineDownloadSite& site);

}  // namespace online_download
