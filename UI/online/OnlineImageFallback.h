#pragma once
// The system image over plain HTTP, when the download SDK could not bring it:
// the same address without its route mark, fetched through the shared
// verified download into a file of its own in the image folder (an SDK task
// that could not be stopped never meets it), resuming a partial file, in at
// most two attempts, and moved onto the image's name once it has the
// catalogue's size and MD5; anything else ends on the error page (nothing is
// shown once the task is cancelled).
#include <memory>

#include "UI/online/OnlineDownloadSite.h"
#include "frame/ThreadPool.h"

struct OnlineDownloadInputs;

namespace online_download {

// True when the image file is complete and checked (the task goes on with
// the boot entry); false when the task ends, after the failure was shown
// unless the task was cancelled. An address the HTTP client refuses is
// thrown to the task's last-resort handler.
bool RunImageFallback(const OnlineDownloadInputs& inputs,
                      const std::shared_ptr<task_scheduler::Context>& context, IOnlineDownloadSite& site);

}  // namespace online_download
