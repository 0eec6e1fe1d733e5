#pragma once
// The USB boot-disk container: the page `page_udisk_renew` of the main
// window's `tabctrl_main` (layout "LAYOUT:XML_PAGE_UDISK_RENEW"). Its work tab
// control `tabctrl_page_udisk_renew_work` holds, in order, choose disk and
// image (0), download (1), making (2) and error (3); the flow moves between
// its pages only by selecting an index of that tab control. The container
// owns the four page handlers, offers them the main window's messages and the
// toolkit's events, and is how the pages reach one another.
#include <string_view>

#include "UI/udisk/UDiskRenewDownloadHandler.h"
#include "UI/udisk/UDiskRenewErrorHandler.h"
#include "UI/udisk/UDiskRenewSelectWorkHandler.h"
#include "UI/udisk/UDiskRenewStartRenewHandler.h"
#include "shipped/soui/SEvents.h"
#include "shipped/soui/SMsgMap.h"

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

    // Binds the container to `page_udisk_renew` of the host's tree and binds
    // the pages in the order choose disk, download, error, making.
    void InitPage(IPartHost* host);
    // The selected index of the work tab control; 0 before InitPage.
    int GetCurWorkPage() const;

    UDiskRenewSelectWorkHandler* GetSelectWorkHandler() { return &selectWork_; }
    UDiskRenewDownloadHandler* GetDownloadHandler() { return &download_; }
    UDiskRenewErrorHandler* GetErrorHandler() { return &error_; }
    UDiskRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }
    SOUI::SWindow* GetPageWindow() const { return page_; }
    IPartHost* GetHost() const { return host_; }
    SOUI::STabCtrl* GetWorkTab() const { return workTab_; }
    SOUI::STabCtrl* GetMainTab() const { return mainTab_; }

    // The error page: kind 1 (work area) or 3 (network); other kinds do nothing.
    void ShowError(int kind);
    void ShowNeedSpaceError(std::wstring_view drive, std::wstring_view neededSpace);  // kind 2
    void ShowCommonError(std::wstring_view text);                                     // kind 4

    // Control events: only those sent from inside the page window (or with
    // no sender window), offered to the pages in order.
    virtual BOOL HandleEvent(SOUI::EventArgs* e);
    BOOL _HandleEvent(SOUI::EventArgs* e) { return HandleEvent(e); }

    // A timer is never taken by the container itself: every page sees it.
    BEGIN_MSG_MAP_EX(UDiskRenewHandler)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP_MEMBER(selectWork_)
    CHAIN_MSG_MAP_MEMBER(download_)
    CHAIN_MSG_MAP_MEMBER(error_)
    CHAIN_MSG_MAP_MEMBER(startRenew_)
    END_MSG_MAP()

private:
    void OnTimer(UINT_PTR id);

    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* mainTab_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    // Built in this order and destroyed in reverse.
    UDiskRenewSelectWorkHandler selectWork_;
    UDiskRenewDownloadHandler download_;
    UDiskRenewErrorHandler error_;
    UDiskRenewStartRenewHandler startRenew_;
};
