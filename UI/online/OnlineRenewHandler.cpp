#include "UI/online/OnlineRenewHandler.h"

#include <chrono>
#include <future>

#include "BLL/WindowsIdentity.h"
#include "UI/common/IPartHost.h"
#include "UI/common/ProtocolDlg.h"
#include "frame/GlobalParamsMgr.h"
#include "shipped/soui/STabCtrl.h"

OnlineRenewHandler::OnlineRenewHandler() : main_(*this), dashboard_(*this) {}

OnlineRenewHandler::~OnlineRenewHandler() = default;

void OnlineRenewHandler::Init(IPartHost* host) {
    host_ = host;
    // The reinstall confirmation names the running Windows by its WMI caption.
    ProtocolDlg::SetOsCaptionProvider([] { return BLLUtil::GetOsCaption(); });
    page_ = host ? host->FindMainChild(L"page_online_renew") : nullptr;
    mainTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_main") : nullptr;
    rootTab_ = host ? host->FindMainChild2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_root") : nullptr;
    if (mainTab_)
        mainTab_->SubscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                                 [this](SOUI::EventArgs* e) { return OnMainTabChanged(e); });
    main_.Init(host, page_);
    ShowMainPage();
}

bool OnlineRenewHandler::OnMainTabChanged(SOUI::EventArgs* e) {
    SetMsgHandled(FALSE);
    if (static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel == 0)
        ShowMainPage();
    return false;
}

void OnlineRenewHandler::ShowMainPage() {
    if (rootTab_)
        rootTab_->SetCurSel(kMainPage);
}

void OnlineRenewHandler::StopForQuit(std::function<void()> then) {
    OnlineRenewDownloadHandler* download = GetDownloadHandler();
    download->StopRun();
    std::shared_future<void> checks = GetEnvTestHandler()->StopChecks();
    const int page = main_.GetCurrentWorkPage();
    if (page == OnlineRenewMainHandler::kStartRenew)
        GetStartRenewHandler()->DiscardBootEntry(std::move(then));
    // On every later page of a run no page has told the user of an entry:
    // once the flow's tasks have ended, every entry of the program goes,
    // this run's or an earlier one's, and a failure is told. Before a run
    // (the stop is the USB flow's) an entry announced earlier stays.
    else if (page != OnlineRenewMainHandler::kSelectWork)
        GetStartRenewHandler()->DiscardAfterTasks({download->GetRunEnded(), std::move(checks)},
                                                  std::move(then));
    else if (then)
        then();
}

bool OnlineRenewHandler::IsRunEnding() {
    auto runs = [](const std::shared_future<void>& ended) {
        return ended.valid() && ended.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };
    OnlineRenewDownloadHandler* download = GetDownloadHandler();
    download->StopRun();
    return runs(download->GetRunEnded()) || runs(GetEnvTestHandler()->StopChecks());
}

BOOL OnlineRenewHandler::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                              LRESULT& result, DWORD mapId) {
    const BOOL saved = msgHandled_;
    BOOL handled = main_.ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId);
    if (!handled && msg == WM_TIMER) {
        dashboard_.SetMsgHandled(TRUE);
        dashboard_.OnTimer(static_cast<UINT_PTR>(wParam));
        if (dashboard_.IsMsgHandled()) {
            result = 0;
            handled = TRUE;
        }
    }
    msgHandled_ = saved;
    return handled;
}

BOOL OnlineRenewHandler::_HandleEvent(SOUI::EventArgs* e) {
    if (!online_pages::SentFromInside(page_, e))
        return FALSE;
    return main_._HandleEvent(e) || dashboard_._HandleEvent(e);
}
