#include "UI/online/OnlineRenewMainHandler.h"

#include "UI/common/IPartHost.h"
#include "platform/soui/STabCtrl.h"

void OnlineRenewMainHandler::Init(IPartHost* host, SOUI::SWindow* root) {
    host_ = host;
    root_ = root;
    workTab_ = root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work") : nullptr;
    startRenew_.Init(host);
}

int OnlineRenewMainHandler::GetCurrentWorkPage() const {
    return workTab_ ? workTab_->GetCurSel() : kSelectWork;
}
