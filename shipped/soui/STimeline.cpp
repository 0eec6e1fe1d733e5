/*
 * Keeps frame handlers as bare pointers that it does not own and calls them once a frame in the
 * order they registered.
 */
#include "shipped/soui/STimeline.h"

#include <algorithm>

namespace SOUI {

bool STimelineHandlersMgr::RegisterTimelineHandler(ITimelineHandler* h) {
    if (!h || IsRegistered(h))
        return false;
    handlers_.push_back(h);
    return true;
}

bool STimelineHandlersMgr::UnregisterTimelineHandler(ITimelineHandler* h) {
    auto it = std::find(handlers_.begin(), handlers_.end(), h);
    if (it == handlers_.end())
        return false;
    handlers_.erase(it);
    return true;
}

bool STimelineHandlersMgr::IsRegistered(ITimelineHandler* h) const {
    return std::find(handlers_.begin(), handlers_.end(), h) != handlers_.end();
}

void STimelineHandlersMgr::OnNextFrame() {
    // Walks a copy, because a handler that registers or unregisters another would invalidate
    // iterators into handlers_. One registered during this frame waits for the next.
    std::vector<ITimelineHandler*> now = handlers_;
    for (ITimelineHandler* h : now)
        if (IsRegistered(h))
            h->OnNextFrame();
}

}  // namespace SOUI
