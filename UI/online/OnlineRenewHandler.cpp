#include "UI/online/OnlineRenewHandler.h"

#include "UI/common/IPartHost.h"
#include "platform/soui/STabCtrl.h"

OnlineRenewHandler::OnlineRenewHandler() : main_(this) {}

OnlineRenewHandler::~OnlineRenewHandler() = default;

void OnlineRenewHandler::Init(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_online_renew") : nullptr;
    if (!page_)
        return;
    rootTab_ = page_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_root");
    main_.Init(host, page_->FindChildByName(L"page_online_main"));
    ShowMainPage();
}

void OnlineRenewHandler::ShowMainPage() {
    if (rootTab_)
        rootTab_->SetCurSel(kMainPage);
}
