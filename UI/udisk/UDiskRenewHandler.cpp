/*
 * Ties the four work pages of the boot-disk flow together. InitPage binds each page to the window
 * tree and then links their tasks; afterwards events from inside the page are offered to the pages
 * in turn, and errors are passed on to the error page.
 */
#include "UI/udisk/UDiskRenewHandler.h"

#include "UI/common/IPartHost.h"
#include "UI/udisk/UDiskFlowLinks.h"
#include "UI/udisk/UDiskPageEvents.h"
#include "shipped/soui/STabCtrl.h"

// The pages receive `this` while the container is still being built, so their constructors must do
// no more than keep the pointer.
UDiskRenewHandler::UDiskRenewHandler()
    : selectWork_(this), download_(this), error_(this), startRenew_(this) {}

UDiskRenewHandler::~UDiskRenewHandler() = default;

void UDiskRenewHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_udisk_renew") : nullptr;
    mainTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_main") : nullptr;
    workTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
    selectWork_.InitPage(host);
    download_.InitPage(host);
    error_.InitPage(host);
    startRenew_.InitPage(host);
    // The download page runs the real download task and the making page reads
    // what the other pages hold when it starts.
    LinkUDiskTasks(*this);
}

int UDiskRenewHandler::GetCurWorkPage() const {
    return workTab_ ? workTab_->GetCurSel() : kSelectWork;
}

// Kinds 2 and 4 need texts to show and have methods of their own.
void UDiskRenewHandler::ShowError(int kind) {
    if (kind == 1)
        error_.ShowWorkspaceError();
    else if (kind == 3)
        error_.ShowNetworkError();
}

void UDiskRenewHandler::ShowNeedSpaceError(std::wstring_view drive, std::wstring_view neededSpace) {
    error_.ShowNeedSpaceError(drive, neededSpace);
}

void UDiskRenewHandler::ShowCommonError(std::wstring_view text) {
    error_.ShowCommonError(text);
}

BOOL UDiskRenewHandler::HandleEvent(SOUI::EventArgs* e) {
    if (!page_ || !udisk_pages::SentFromInside(page_, e))
        return FALSE;
    // The first page that takes the event ends the search.
    return selectWork_.HandleEvent(e) || download_.HandleEvent(e) || error_.HandleEvent(e) ||
           startRenew_.HandleEvent(e);
}

void UDiskRenewHandler::OnTimer(UINT_PTR) {
    // The timer entry stands before the chained pages in the message map; left marked as handled,
    // the message would never reach them.
    SetMsgHandled(FALSE);
}
