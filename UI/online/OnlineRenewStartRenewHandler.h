#pragma once
// The start-reinstall page of the online flow (work page 3).
#include "platform/soui/SEventMap.h"
#include "platform/soui/SMsgMap.h"

class IPartHost;

class OnlineRenewStartRenewHandler {
public:
    OnlineRenewStartRenewHandler() = default;
    virtual ~OnlineRenewStartRenewHandler() = default;
    OnlineRenewStartRenewHandler(const OnlineRenewStartRenewHandler&) = delete;
    OnlineRenewStartRenewHandler& operator=(const OnlineRenewStartRenewHandler&) = delete;

    void Init(IPartHost* host) { host_ = host; }
    // The page's quit step, run when the program is closed while the page is
    // shown (before any close question).
    void OnAppQuit();
    // Whether the quit step has run in this process.
    bool HasQuitRun() const { return quitRun_; }

    BEGIN_MSG_MAP_EX(OnlineRenewStartRenewHandler)
    END_MSG_MAP()

    EVENT_MAP_BEGIN_NO_OVERRIDE()
    EVENT_MAP_END()

private:
    IPartHost* host_ = nullptr;
    bool quitRun_ = false;
};
