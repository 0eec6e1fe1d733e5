#include "UI/online/OnlineRenewEnvTestHandler.h"

void OnlineRenewEnvTestHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_env_test") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    online_pages::FollowWorkTab(online_pages::WorkTab(root), kPageIndex, this,
                                &OnlineRenewEnvTestHandler::OnPageShown);
}

BOOL OnlineRenewEnvTestHandler::_HandleEvent(SOUI::EventArgs*) {
    return FALSE;
}

void OnlineRenewEnvTestHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
}
