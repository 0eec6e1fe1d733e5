#pragma once
// What a try of a flow finds of an earlier try's checked image beside the
// image's name: the HTTP download keeps its checked file there (the image's
// path followed by ".http") when a holder outlasted its move onto the name.
// Such an image is taken whichever engine the try starts with, never fetched
// again; a name that is still held is told as such.
#include <string>

#include "net/VerifiedDownload.h"

namespace kept_image {

enum class Found {
    kNone,   // no complete part (a partial one stays for the HTTP resume)
    kTaken,  // it checked out and now lies under the image's name
    kHeld,   // it checked out, but another program holds the name (logged)
    kCancelled,
};
// Looked at before any engine starts: a part that checks out against the
// request's size and digest is moved onto the image's name, with the HTTP
// download's retries.
Found Take(const verified_download::Request& request, verified_download::IEvents& events);

// After an HTTP download that ended kCannotCreate: whether its checked image
// lies beside the name (the move onto the name was refused).
bool HeldAfterDownload(const verified_download::Request& request);

// The error text of a checked image whose name another program holds.
inline constexpr const wchar_t* kHeldText = L"系统镜像已下载，但文件被其他程序占用，请关闭占用的程序后重试";

}  // namespace kept_image
