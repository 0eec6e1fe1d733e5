#pragma once
// The online download task: downloads the resources of the environment
// test's list through the shared verified download (skipping complete files,
// resuming partial ones, checking each MD5), starts the WinPE preparation
// beside it, brings the system image through the download SDK, waits for the
// preparation, queues and (outside online mode 3) runs the one-time WinPE boot
// entry, and moves the flow to the start-reinstall page. Progress goes into
// the page's four figures, failures to the error page; a cancelled task ends
// at its next check without showing anything. A task and its preparation end
// together: a preparation that fails stops the image download, and a task
// that ends early cancels its preparation and waits for it.
#include <cstdint>
#include <memory>
#include <string>

#include "UI/common/FlowDownload.h"
#include "UI/online/OnlineDownloadSite.h"
#include "BLL/ImageCatalogue.h"
#include "BLL/MachineFacts.h"
#include "BLL/ResourceFileInfo.h"
#include "frame/ThreadPool.h"
#include "net/VerifiedDownload.h"

struct OnlineDownloadInputs {
    ResourceMap resources;
    std::wstring workDir;  // W, "#:\$$QMVelmoraReNew$$"
    std::wstring peDir;    // P, "#:\$$QMVelmoraReNewPE$$" on the system partition
    SelectedSystemImageInfo image;
    std::wstring programDir;  // the running program's folder
    std::wstring productDir;  // the product folder with "config.ini" and "appset.ini"
};

namespace online_download {

// Destination folder of a resource by its name (exact), empty for a name
// without one. The daemons go to the program folder's "x64" and "x86".
std::wstring ResourceFolder(const std::string& name, const std::wstring& workDir,
                            const std::wstring& programDir, bool pePlus);

using flow_download::JoinPath;

// What the shared download sees of an online task: its cancel and the
// internet test of the program. The figures are the caller's.
class TaskDownloadEvents : public verified_download::IEvents {
public:
    explicit TaskDownloadEvents(std::shared_ptr<task_scheduler::Context> context)
        : context_(std::move(context)) {}
    bool Cancelled() override { return IsCancelled(context_); }
    bool NetworkLost() override;

private:
    std::shared_ptr<task_scheduler::Context> context_;
};

// The step at which the download page shows both rows complete, before the
// move to the start-reinstall page.
inline constexpr const char* kDownloadDoneStep = "online download: complete";

// The task body. Returns 0 on every path.
int RunTask(const OnlineDownloadInputs& inputs, const std::shared_ptr<task_scheduler::Context>& context,
            IOnlineDownloadSite& site);

}  // namespace online_download
