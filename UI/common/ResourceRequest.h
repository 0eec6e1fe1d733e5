#pragma once
// The resource-info request of both flows: for one resource name, asks the
// makers' API ("/Index/Winre/getOtherSourceV2") where the file lies, how large
// it is and its MD5. The request goes out signed or not at all. A cancel of
// the task ends it at once, also while the server says nothing; a server that
// stalls ends it at its limit.
#include <memory>
#include <string>

#include "BLL/ResourceFileInfo.h"
#include "frame/ThreadPool.h"

namespace resource_request {

enum class Outcome {
    kReceived,    // the record is filled
    kCancelled,   // the task was cancelled before or during the request
    kNoAnswer,    // not sent (it could not be signed), no answer, or an HTTP status other than 200
    kUnreadable,  // the body is not a JSON object, or its "result" is not one
    kRefused,     // the service's "code" is not 200
};

struct Reply {
    Outcome outcome = Outcome::kNoAnswer;
    ResourceFileInfo info;  // name set; the other fields as the reply gave them
};

// Reads a reply body for the name. A member of another type than the one the
// field holds counts as missing, and the field stays empty.
Reply ReadReply(const std::string& name, const std::string& body);

// Asks for the name's record; the task's cancel ends the transfer.
Reply Request(const std::string& name, const std::shared_ptr<task_scheduler::Context>& task);

}  // namespace resource_request
