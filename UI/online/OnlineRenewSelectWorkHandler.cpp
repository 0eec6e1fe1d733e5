#include "UI/online/OnlineRenewSelectWorkHandler.h"

using online_pages::EventRow;

void OnlineRenewSelectWorkHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_select_work") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    online_pages::FollowWorkTab(online_pages::WorkTab(root), kPageIndex, this,
                                &OnlineRenewSelectWorkHandler::OnPageShown);
}

const std::vector<EventRow<OnlineRenewSelectWorkHandler>>& OnlineRenewSelectWorkHandler::EventRows() {
    static const std::vector<EventRow<OnlineRenewSelectWorkHandler>> rows = {
        {L"btn_renew", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnBtnRenew},
        {L"wnd_info_refresh", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnBtnRefresh},
        {L"btn_select_system", SOUI::EVT_CMD, &OnlineRenewSelectWorkHandler::OnBtnSelectSystem},
    };
    return rows;
}

BOOL OnlineRenewSelectWorkHandler::_HandleEvent(SOUI::EventArgs* e) {
    return online_pages::RouteEvent(*this, root_, EventRows(), e);
}

void OnlineRenewSelectWorkHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
}

// The choose-image page's own work lives with the page's content: the
// confirmation and the move to the environment test, the refresh of the
// machine facts, and the image chooser.
void OnlineRenewSelectWorkHandler::OnBtnRenew() {}
void OnlineRenewSelectWorkHandler::OnBtnRefresh() {}
void OnlineRenewSelectWorkHandler::OnBtnSelectSystem() {}
