#pragma once
// The system image over plain HTTP, when the download SDK could not bring it:
// the same address without its route mark, fetched with the program's own
// client into the image folder, resuming a partial file, in at most two
// attempts. The image counts as there only when the file has the
// catalogue's size and MD5; anything else ends on the error page (nothing is
// shown once the task is cancelled).
#include <cstdint>
#include <cstdio>
#include <memory>

#include "UI/online/OnlineDownloadSite.h"
#include "frame/ThreadPool.h"

struct OnlineDownloadInputs;

// The HTTP client's body sink for the image file: appends each chunk (flushed
// at once), counts the bytes held so far (the resumed size included) and sets
// the image percent to held / size x 100 - 1, kept within 0..99, so that 100
// stays for the end of the whole task. Answers stop on an empty chunk, a
// failed write or a cancelled task.
class ImageFallbackSink {
public:
    ImageFallbackSink(FILE* file, uint64_t imageSize, uint64_t held, DownloadFigures& figures,
                      std::shared_ptr<task_scheduler::Context> context)
        : file_(file), size_(imageSize), held_(held), figures_(figures), context_(std::move(context)) {}
    bool operator()(const char* data, size_t length);
    uint64_t Held() const { return held_; }

private:
    FILE* file_;
    uint64_t size_;
    uint64_t held_;
    bool good_ = true;
    DownloadFigures& figures_;
    std::shared_ptr<task_scheduler::Context> context_;
};

namespace online_download {

// True when the image file is complete and checked (the task goes on with
// the boot entry); false when the task ends, after the failure was shown
// unless the task was cancelled. Set-up faults of the HTTP client (an address
// it refuses) and an unreadable free space of the image drive are thrown to
// the task's last-resort handler.
bool RunImageFallback(const OnlineDownloadInputs& inputs,
                      const std::shared_ptr<task_scheduler::Context>& context, IOnlineDownloadSite& site);

}  // namespace online_download
