#include "UI/account/SDlgQQLogin.h"

#include "uikit/AccountModule.h"
#include "uikit/SUiUtil.h"
#include "res/UiTables.h"

namespace SOUI {

namespace {
constexpr wchar_t kLayout[] = L"LAYOUTGLOBAL:XML_DLG_QQ_LOGIN";
}  // namespace

SDlgQQLogin::SDlgQQLogin() : SDlgBase(kLayout) {}

SDlgQQLogin::~SDlgQQLogin() = default;

bool SDlgQQLogin::IsErrorShown() const {
    return error_ && error_->IsVisible(FALSE);
}

BOOL SDlgQQLogin::OnInitDialog(HWND focus, LPARAM lParam) {
    RunBaseInitDialog(focus, lParam);
    if (SWindow* title = FindChildByName(L"text_title"))
        title->SetWindowText(L"Velmora一键重装");
    main_ = FindChildByName(L"dlg_main");
    loading_ = FindChildByName(L"wnd_loading");
    error_ = FindChildByName(L"wnd_error");
    webView_ = FindChildByName2<SWkeWebkit>(L"wke_login");
    ShowError(false);
    ShowLoading(true);
    CenterOnParent();
    if (webView_)
        webView_->SetAttribute(L"url", url_.c_str());
    ready_ = true;
    return 0;
}

void SDlgQQLogin::ResizeKeepingTopLeft(int w, int h) {
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SDlgQQLogin::CenterOnParent() {
    if (!m_hWnd)
        return;
    HWND parent = ::GetWindow(m_hWnd, GW_OWNER);
    CenterWindow(parent ? parent : ::GetDesktopWindow());
}

void SDlgQQLogin::ShowError(bool show) {
    if (error_)
        error_->SetVisible(show ? TRUE : FALSE, TRUE);
    if (show) {
        const int side = SUiUtil::ScaleByPercent(160, GetScale());
        ResizeKeepingTopLeft(side, side);
        CenterOnParent();
    }
    if (main_)
        main_->SetVisible(show ? FALSE : TRUE, TRUE);
}

void SDlgQQLogin::ShowLoading(bool show) {
    if (main_)
        main_->SetVisible(show ? FALSE : TRUE, TRUE);
    if (loading_)
        loading_->SetVisible(show ? TRUE : FALSE, TRUE);
    if (show) {
        const int side = SUiUtil::ScaleByPercent(140, GetScale());
        CRect m = GetRoot()->GetPadding();
        ResizeKeepingTopLeft(side + m.left + m.right, side + m.top + m.bottom);
    }
    loadingShown_ = show;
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
        lastResult_ = code;
        ShowError(true);
        AnimateHostWindow(80, AW_BLEND);
    }
}

void SDlgQQLogin::Reload() {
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

BOOL SDlgQQLogin::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EventCmd::EventID) {
        const SStringW& name = e->nameFrom;
        if (name == ControlNameTable.btn_close) {
            EndDialog(IDCLOSE);
            return TRUE;
        }
        if (name == L"btn_flush") {
            Reload();
            return TRUE;
        }
        if (name == L"btn_fail_cutomer") {
            OpenPcButtonPage();
            return TRUE;
        }
    }
    return SDlgBase::_HandleEvent(e);
}

BOOL SDlgQQLogin::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    switch (uMsg) {
        case WM_INITDIALOG:
            lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
            return TRUE;
        case UM_WKE_LOAD_RESULT:
            OnLoadResult(static_cast<int>(static_cast<INT_PTR>(wParam)));
            lResult = 0;
            return TRUE;
        case WM_CLOSE:
            EndDialog(IDCLOSE);
            lResult = 0;
            return TRUE;
        case 0x02E0: {  // WM_DPICHANGED: the toolkit rescales, then the current state's size is applied again
            BOOL r = SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            if (ready_)
                ::SendMessageW(m_hWnd, UM_WKE_LOAD_RESULT,
                               static_cast<WPARAM>(static_cast<INT_PTR>(lastResult_)), 0);
            return r;
        }
        default:
            break;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace SOUI
