/*
 * Joins the five work pages to the rest of the flow. Init hands them the shared root window, after
 * which timers and control events are offered to one page after another until one handles them.
 * Errors travel the other way: a page or the container reports a kind or a text here, and the
 * error page puts up the panel and switches the work tab.
 */
#include "UI/online/OnlineRenewMainHandler.h"

#include "UI/online/OnlineRenewHandler.h"
#include "shipped/soui/STabCtrl.h"

// The container is itself still under construction here, since this object is one of its members,
// so a page's constructor may keep the reference but must not call through it.
OnlineRenewMainHandler::OnlineRenewMainHandler(OnlineRenewHandler& container)
    : container_(container),
      select_(container),
      envTest_(container),
      download_(&container),
      startRenew_(container),
      error_(container) {}

void OnlineRenewMainHandler::Init(IPartHost* host, SOUI::SWindow* root) {
    host_ = host;
    root_ = root;
    workTab_ = online_pages::WorkTab(root);
    statusTab_ = online_pages::StatusTab(root);
    select_.OnInit(root);
    envTest_.OnInit(root);
    download_.Init(host, root);
    startRenew_.OnInit(root);
    error_.OnInit(root);
}

// The container's StopForQuit chooses by this value how boot entries are removed: 3 discards the
// entry directly, 0 removes none.
int OnlineRenewMainHandler::GetCurrentWorkPage() const {
    return workTab_ ? workTab_->GetCurSel() : kSelectWork;
}

void OnlineRenewMainHandler::ShowError(int kind) {
    // Covers just the panels that need no text. Kinds 8, 9, 10 and 12 carry texts and come through
    // the methods below, so passing 10 here leaves the current page on show.
    switch (kind) {
        case 1:
            error_.ShowWorkSpaceError();
            break;
        case 2:
            error_.ShowSysDriveSpaceError();
            break;
        case 3:
            error_.ShowRemovableDeviceError();
            break;
        case 4:
            error_.ShowNecessaryToolsError();
            break;
        case 5:
            error_.ShowNoNetworkError();
            break;
        case 7:
            error_.ShowCancelError();
            break;
        case 11:
            error_.ShowDownloadNetworkError();
            break;
        default:
            break;
    }
}

void OnlineRenewMainHandler::ShowEnvCommonError(const std::wstring& text) {
    error_.ShowEnvCommonError(text);
}

void OnlineRenewMainHandler::ShowSysDriveTotalSpaceError(const std::wstring& currentTotal,
                                                         const std::wstring& neededTotal) {
    error_.ShowSysDriveTotalSpaceError(currentTotal, neededTotal);
}

void OnlineRenewMainHandler::ShowDownloadCommonError(const std::wstring& text) {
    error_.ShowDownloadCommonError(text);
}

void OnlineRenewMainHandler::ShowDownloadNeedSpaceError(const std::wstring& drive, const std::wstring& size) {
    error_.ShowDownloadNeedSpaceError(drive, size);
}

BOOL OnlineRenewMainHandler::ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam,
                                                  LRESULT& result, DWORD mapId) {
    // Offered to the pages in tab order; the choose-image and error pages
    // handle no window message.
    if (envTest_.ProcessWindowMessage(hWnd, msg, wParam, lParam, result, mapId))
        return TRUE;
    if (msg == WM_TIMER) {
        // The download page clears the flag for every timer it leaves to others.
        download_.SetMsgHandled(1);
        download_.OnTimer(static_cast<UINT_PTR>(wParam));
        if (download_.IsMsgHandled()) {
            result = 0;
            return TRUE;
        }
    }
    // The last page's answer is the final one: on FALSE for a timer, the container goes on to
    // offer it to the dashboard.
    return startRenew_.ProcessWindowMessage(hWnd, msg, wParam, lParam, result);
}

BOOL OnlineRenewMainHandler::_HandleEvent(SOUI::EventArgs* e) {
    if (!online_pages::SentFromInside(root_, e))
        return FALSE;
    // Evaluation stops at the first page that handles the event, so the order decides who gets an
    // event two pages could take.
    return select_._HandleEvent(e) || envTest_._HandleEvent(e) || download_.ProcessEvent(e) ||
           startRenew_._HandleEvent(e) || error_._HandleEvent(e);
}
