#include "UI/online/OnlineRenewHandler.h"

#include "UI/common/IPartHost.h"
#include "platform/soui/STabCtrl.h"

OnlineRenewHandler::OnlineRenewHandler() : main_(*this), dashboard_(*this) {}

OnlineRenewHandler::~OnlineRenewHandler() = default;

void OnlineRenewHandler::Init(IPartHost* host) {
    host_ = host;
    page_ = host ? host->FindMainChild(L"page_online_renew") : nullptr;
    if (!page_)
        return;
    rootTab_ = page_->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_root");
    mainTab_ = host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_main");
    if (mainTab_) {
        mainTab_->GetEventSet()->subscribeEvent(SOUI::EVT_TAB_SELCHANGED, [this](SOUI::EventArgs* e) {
            if (static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel == 0)
                ShowMainPage();
            return false;
        });
    }
    main_.Init(host, page_);
    ShowMainPage();
}

void OnlineRenewHandler::ShowMainPage() {
    if (rootTab_)
        rootTab_->SetCurSel(kMainPage);
}

BOOL OnlineRenewHandler::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                              LRESULT& result, DWORD mapId) {
    if (main_.ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId))
        return TRUE;
    if (msg == WM_TIMER) {
        dashboard_.SetMsgHandled(TRUE);
        dashboard_.OnTimer(static_cast<UINT_PTR>(wParam));
        if (dashboard_.IsMsgHandled()) {
            result = 0;
            return TRUE;
        }
    }
    return FALSE;
}

BOOL OnlineRenewHandler::_HandleEvent(SOUI::EventArgs* e) {
    return main_._HandleEvent(e) || dashboard_._HandleEvent(e);
}
