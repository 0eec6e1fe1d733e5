#pragma once
// The resource download step of both flows: one file of the resource list
// into its folder through the verified download (a complete file is kept, a
// partial one resumed, every file checked by its MD5). A daemon's folder in
// the program folder is protected where it stands first, and a daemon is
// always fetched whole. A file name the server gave that could not be a plain
// name is refused before anything is written.
//
// The step waits a second first, ending the wait at a cancel. A cancel (the
// events' test) ends the step without showing anything; every other failure
// is shown once through the flow's sink.
#include <cstdint>
#include <string>

#include "BLL/ResourceFileInfo.h"
#include "net/VerifiedDownload.h"

namespace resource_download {

// How the flow's error page shows a failed step.
class IFailureSink {
public:
    virtual ~IFailureSink() = default;
    virtual void ShowText(const std::wstring& text) = 0;
    // The folder's drive lacks `need` more bytes.
    virtual void ShowNeedSpace(const std::wstring& folder, uint64_t need) = 0;
    virtual void ShowNetworkLost() = 0;
};

struct Step {
    std::wstring folder;  // the resource's folder; empty when its name has none
    std::wstring logTag;  // the log's prefix of the flow, "[在线资源]"
    verified_download::Report report = verified_download::Report::kWhenFetched;
};

// True when the file lies checked in the folder.
bool Download(const ResourceFileInfo& resource, const Step& step, verified_download::IEvents& events,
              IFailureSink& failures);

}  // namespace resource_download
