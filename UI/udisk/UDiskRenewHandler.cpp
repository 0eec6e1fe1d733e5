#include "UI/udisk/UDiskRenewHandler.h"

#include "UI/common/IPartHost.h"
#include "platform/soui/STabCtrl.h"

UDiskRenewHandler::UDiskRenewHandler() = default;

UDiskRenewHandler::~UDiskRenewHandler() = default;

void UDiskRenewHandler::InitPage(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_udisk_renew") : nullptr;
    workTab_ = page_ ? page_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
    startRenew_.Init(host);
}

int UDiskRenewHandler::GetCurWorkPage() const {
    return workTab_ ? workTab_->GetCurSel() : kSelectWork;
}

void UDiskRenewHandler::OnTimer(UINT_PTR) {
    SetMsgHandled(FALSE);
}
