#pragma once
// Frame ticks: windows that animate register a handler with their host, which
// calls every registered handler once a frame (every 10 ms).
#include <cstddef>
#include <vector>

namespace SOUI {

class ITimelineHandler {
public:
    virtual ~ITimelineHandler() = default;
    virtual void OnNextFrame() = 0;
};

// The handlers of one host. A handler may register or unregister handlers
// (itself included) while it is called; one unregistered during a frame is not
// called later in that frame.
class STimelineHandlersMgr : public ITimelineHandler {
public:
    bool RegisterTimelineHandler(ITimelineHandler* h);    // false when null or already registered
    bool UnregisterTimelineHandler(ITimelineHandler* h);  // false when not registered
    bool IsRegistered(ITimelineHandler* h) const;
    bool IsEmpty() const { return handlers_.empty(); }
    size_t Count() const { return handlers_.size(); }
    void OnNextFrame() override;

private:
    std::vector<ITimelineHandler*> handlers_;
};

}  // namespace SOUI
