#pragma once
// The online-reinstall container: the page `page_online_renew` of the main
// window's `tabctrl_main` (layout "LAYOUT:XML_PAGE_ONLINE_RENEW"). Its root
// tab control `tabctrl_page_online_renew_root` holds the dashboard (page 0)
// and the main page (page 1). The main window routes every window message it
// does not consume and every control event through this container.
#include "UI/online/OnlineRenewMainHandler.h"
#include "platform/soui/SEventMap.h"
#include "platform/soui/SMsgMap.h"

class OnlineRenewHandler {
public:
    enum RootPage { kDashboardPage = 0, kMainPage = 1 };

    OnlineRenewHandler();
    virtual ~OnlineRenewHandler();
    OnlineRenewHandler(const OnlineRenewHandler&) = delete;
    OnlineRenewHandler& operator=(const OnlineRenewHandler&) = delete;

    // Binds the container to `page_online_renew` of the host's tree and
    // initialises its pages; shows the main page.
    void Init(IPartHost* host);
    // Brings the main page to the front (the user came back to the tab).
    void ShowMainPage();

    OnlineRenewMainHandler* GetMainHandler() { return &main_; }
    IPartHost* GetHost() const { return host_; }
    SOUI::SWindow* GetPage() const { return page_; }
    SOUI::STabCtrl* GetRootTab() const { return rootTab_; }

    BEGIN_MSG_MAP_EX(OnlineRenewHandler)
    CHAIN_MSG_MAP_MEMBER(main_)
    END_MSG_MAP()

    EVENT_MAP_BEGIN_NO_OVERRIDE()
    CHAIN_EVENT_MAP_MEMBER(main_)
    EVENT_MAP_END()

private:
    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* rootTab_ = nullptr;
    OnlineRenewMainHandler main_;
};
