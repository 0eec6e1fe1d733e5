#pragma once
// The USB boot-disk container: the page `page_udisk_renew` of the main
// window's `tabctrl_main` (layout "LAYOUT:XML_PAGE_UDISK_RENEW"). Its work tab
// control `tabctrl_page_udisk_renew_work` holds, in order, choose disk and
// image (0), download (1), making (2) and error (3); the flow moves between
// its pages only by selecting an index of that tab control.
#include "UI/udisk/UDiskRenewStartRenewHandler.h"
#include "platform/soui/SEventMap.h"
#include "platform/soui/SMsgMap.h"

namespace SOUI {
class STabCtrl;
class SWindow;
}  // namespace SOUI

class UDiskRenewHandler {
public:
    enum WorkPage { kSelectWork = 0, kDownload = 1, kStartRenew = 2, kError = 3 };

    UDiskRenewHandler();
    virtual ~UDiskRenewHandler();
    UDiskRenewHandler(const UDiskRenewHandler&) = delete;
    UDiskRenewHandler& operator=(const UDiskRenewHandler&) = delete;

    // Binds the container to `page_udisk_renew` of the host's tree and
    // initialises its pages.
    void InitPage(IPartHost* host);
    // The selected index of the work tab control; 0 before InitPage.
    int GetCurWorkPage() const;
    UDiskRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }
    IPartHost* GetHost() const { return host_; }
    SOUI::SWindow* GetPage() const { return page_; }
    SOUI::STabCtrl* GetWorkTab() const { return workTab_; }

    BEGIN_MSG_MAP_EX(UDiskRenewHandler)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP_MEMBER(startRenew_)
    END_MSG_MAP()

    EVENT_MAP_BEGIN_NO_OVERRIDE()
    CHAIN_EVENT_MAP_MEMBER(startRenew_)
    EVENT_MAP_END()

private:
    // The container's own timer entry: it always passes the message on.
    void OnTimer(UINT_PTR id);

    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    UDiskRenewStartRenewHandler startRenew_;
};
