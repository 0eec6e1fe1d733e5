#include "UI/online/OnlineRenewStartRenewHandler.h"

#include "log/QMLog.h"

using online_pages::EventRow;

void OnlineRenewStartRenewHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_start_renew") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    online_pages::FollowWorkTab(online_pages::WorkTab(root), kPageIndex, this,
                                &OnlineRenewStartRenewHandler::OnPageShown);
}

const std::vector<EventRow<OnlineRenewStartRenewHandler>>& OnlineRenewStartRenewHandler::EventRows() {
    static const std::vector<EventRow<OnlineRenewStartRenewHandler>> rows = {
        {L"btn_restart_late", SOUI::EVT_CMD, &OnlineRenewStartRenewHandler::OnBtnRestartLate},
        {L"btn_restart", SOUI::EVT_CMD, &OnlineRenewStartRenewHandler::OnBtnRestartImmediately},
    };
    return rows;
}

BOOL OnlineRenewStartRenewHandler::_HandleEvent(SOUI::EventArgs* e) {
    return online_pages::RouteEvent(*this, root_, EventRows(), e);
}

void OnlineRenewStartRenewHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
}

// The restart now or later, with the page's countdown, belong to the page's
// content.
void OnlineRenewStartRenewHandler::OnBtnRestartLate() {}
void OnlineRenewStartRenewHandler::OnBtnRestartImmediately() {}

void OnlineRenewStartRenewHandler::OnAppQuit() {
    quitRun_ = true;
    QMLOG_INFO(L"start-reinstall page: quit step");
}
