#pragma once
// The system image through the download SDK (dk.dll), as both flows bring it
// before they fall back to plain HTTP: a task id from the SDK helper, the
// task started and watched, stopped when it did not finish, and a delivered
// file kept only when it has the catalogue's size and MD5. The "xl" download
// report (status 8) goes out only after that check.
//
// Every wait is bounded: the watch ends when the SDK reports an end, when its
// state cannot be read a number of times in a row, when no byte arrives for
// the stall time, or at a cancel (checked every poll); the stop of an
// unfinished task is tried a bounded number of times; the pauses around it
// end early at a cancel.
#include <cstdint>
#include <string>

#include "net/VerifiedDownload.h"

namespace sdk_image_download {

struct Request {
    std::wstring folder;  // the image folder
    std::wstring name;    // the image's file name in it
    std::string url;      // the SDK address
    uint64_t size = 0;
    std::string md5;
    int attempts = 2;
    uint64_t spareBytes = verified_download::kSpareBytes;
    // No byte for this long ends the watch as a failed attempt.
    int32_t stallSeconds = 120;
    // State queries that may fail in a row before the attempt counts as failed.
    int32_t failedQueries = 50;
    std::wstring logTag;  // e.g. L"[U盘系统镜像]"
};

enum class Outcome {
    kDelivered,     // the target holds the image, checked by size and MD5
    kNotDelivered,  // the SDK could not bring it (or brought another file): try HTTP
    kCancelled,
    kNeedSpace,  // a failed attempt found too little room (`need`, `freeBytes`)
    kNetworkLost,
};

struct Result {
    Outcome outcome = Outcome::kNotDelivered;
    uint64_t downloaded = 0;  // what the SDK reported last
    uint64_t need = 0;
    uint64_t freeBytes = 0;
};

// The progress goes to IEvents::OnProgress as (done, total) of the SDK's
// figures; the caller decides how to show it (the SDK's 100 % is not yet a
// checked image). Throws what the SDK helper throws (a client it cannot set
// up, the task database): the flows treat that as "not delivered".
Result Download(const Request& request, verified_download::IEvents& events);

// What a complete SDK task leaves: the stored task is forgotten and exactly
// one file of the image's name stays in the folder, the one of the expected
// size, under the target path.
void KeepDeliveredImage(uint64_t taskId, const std::wstring& folder, const std::wstring& name,
                        const std::wstring& target, uint64_t size);

}  // namespace sdk_image_download
