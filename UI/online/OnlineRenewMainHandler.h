#pragma once
// The main page of the online flow: the step indicator and the work tab
// control `tabctrl_page_online_renew_work`, whose pages are, in order, choose
// image (0), environment test (1), download (2), start reinstall (3) and
// error (4). The flow moves between its pages only by selecting an index of
// that tab control.
#include "UI/online/OnlineRenewStartRenewHandler.h"
#include "platform/soui/SEventMap.h"
#include "platform/soui/SMsgMap.h"

namespace SOUI {
class STabCtrl;
class SWindow;
}  // namespace SOUI
class IPartHost;
class OnlineRenewHandler;

class OnlineRenewMainHandler {
public:
    enum WorkPage { kSelectWork = 0, kEnvTest = 1, kDownload = 2, kStartRenew = 3, kError = 4 };

    explicit OnlineRenewMainHandler(OnlineRenewHandler* owner) : owner_(owner) {}
    virtual ~OnlineRenewMainHandler() = default;
    OnlineRenewMainHandler(const OnlineRenewMainHandler&) = delete;
    OnlineRenewMainHandler& operator=(const OnlineRenewMainHandler&) = delete;

    // Binds the page to its window (`page_online_main`) and its pages.
    void Init(IPartHost* host, SOUI::SWindow* root);
    // The selected index of the work tab control; 0 before Init.
    int GetCurrentWorkPage() const;
    OnlineRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }
    SOUI::STabCtrl* GetWorkTab() const { return workTab_; }
    OnlineRenewHandler* GetOwner() const { return owner_; }

    BEGIN_MSG_MAP_EX(OnlineRenewMainHandler)
    CHAIN_MSG_MAP_MEMBER(startRenew_)
    END_MSG_MAP()

    EVENT_MAP_BEGIN_NO_OVERRIDE()
    CHAIN_EVENT_MAP_MEMBER(startRenew_)
    EVENT_MAP_END()

private:
    OnlineRenewHandler* owner_;
    IPartHost* host_ = nullptr;
    SOUI::SWindow* root_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    OnlineRenewStartRenewHandler startRenew_;
};
