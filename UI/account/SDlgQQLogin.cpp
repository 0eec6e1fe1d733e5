/*
 * Runs the sign-in dialog by switching between a loading panel, an error panel and the page as
 * load results arrive. OnInitDialog looks up the windows and starts the first load through Reload;
 * OnLoadResult then enlarges the window around the page or shows the error panel, and the refresh
 * command leads back to Reload. SetUrl has to come before the dialog opens, since Reload reads the
 * address.
 */
#include "UI/account/SDlgQQLogin.h"

#include "uikit/AccountModule.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

namespace {
constexpr wchar_t kLayout[] = L"LAYOUTGLOBAL:XML_DLG_QQ_LOGIN";
}  // namespace

SDlgQQLogin::SDlgQQLogin() : SDlgWebPage(kLayout) {}

SDlgQQLogin::~SDlgQQLogin() = default;

BOOL SDlgQQLogin::OnInitDialog(HWND focus, LPARAM lParam) {
    RunBaseInitDialog(focus, lParam);
    if (SWindow* title = FindChildByName(L"text_title"))
        title->SetWindowText(L"Velmora一键重装");
    main_ = FindChildByName(L"dlg_main");
    FindPanels();
    webView_ = FindChildByName2<SWkeWebkit>(L"wke_login");
    Reload();  // the first load: loading panel, centred, the page address given to the view
    return 0;
}

void SDlgQQLogin::ShowError(bool show) {
    ShowErrorPanel(show);
    if (main_)
        main_->SetVisible(show ? FALSE : TRUE, TRUE);
}

void SDlgQQLogin::ShowLoading(bool show) {
    if (main_)
        main_->SetVisible(show ? FALSE : TRUE, TRUE);
    ShowLoadingPanel(show);
}

void SDlgQQLogin::OnLoadResult(int code) {
    if (!m_hWnd || !::IsWindow(m_hWnd))
        return;
    if (code == 0) {
        lastResult_ = 0;
        pageLoaded_ = true;
        ShowError(false);
        ResizeKeepingTopLeft(SUiUtil::ScaleByPercent(460, GetScale()),
                             SUiUtil::ScaleByPercent(560, GetScale()));
        CenterOnParent();
        ShowLoading(false);
        if (webView_)
            webView_->SetFocus();
    } else if ((code == kWkeLoadFailed || code == kWkeLoadStopped) && !pageLoaded_) {
        // Reached only before the first success: pageLoaded_ is never reset, so a later failure
        // leaves the shown page and lastResult_ alone.
        lastResult_ = code;
        ShowError(true);
        FadeIn();
    }
}

void SDlgQQLogin::Reload() {
    // The order matters: ShowError(false) makes main_ visible, and ShowLoading(true) must hide it
    // again while the page loads.
    ShowError(false);
    ShowLoading(true);
    CenterOnParent();
    if (webView_)
        webView_->SetAttribute(L"url", url_.c_str());
}

void SDlgQQLogin::OpenPcButtonPage() {
    CBLLUserSession* s = CBLLUserSession::Instance();
    if (IAccountUrlBuilder* b = s->GetUrlBuilder())
        b->OpenCustomerService(L"Velmora一键重装", L"pc_button", 0, s->GetWebBaseUrl().c_str());
}

}  // namespace SOUI
