/*
 * Keeps the window and panel handling shared by the web page dialogs and leaves the decisions to
 * virtual methods. Messages and clicks are turned into calls such as OnLoadResult and
 * OnCloseCommand; the derived class answers them and uses the panel, resize and centring helpers
 * from there. FindPanels has to run before the panels can be shown, since until then their
 * pointers are null and only the window size changes.
 */
#include "uikit/SDlgWebPage.h"

#include "res/UiTables.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

SDlgWebPage::SDlgWebPage(const wchar_t* layoutName) : SDlgBase(layoutName) {}

SDlgWebPage::~SDlgWebPage() = default;

bool SDlgWebPage::IsErrorShown() const {
    // FALSE asks for the panel's own visible flag, without looking at its parents.
    return error_ && error_->IsVisible(FALSE);
}

void SDlgWebPage::FindPanels() {
    loading_ = FindChildByName(L"wnd_loading");
    error_ = FindChildByName(L"wnd_error");
}

void SDlgWebPage::ShowErrorPanel(bool show) {
    if (error_)
        error_->SetVisible(show ? TRUE : FALSE, TRUE);
    if (show) {
        const int side = SUiUtil::ScaleByPercent(160, GetScale());
        ResizeKeepingTopLeft(side, side);
        CenterOnParent();
    }
}

void SDlgWebPage::ShowLoadingPanel(bool show) {
    if (loading_)
        loading_->SetVisible(show ? TRUE : FALSE, TRUE);
    if (show) {
        const int side = SUiUtil::ScaleByPercent(140, GetScale());
        CRect m = InnerMargins();
        // At 150 percent the side is 210; with margins of 8 on each side the window becomes 226 x
        // 226.
        ResizeKeepingTopLeft(side + m.left + m.right, side + m.top + m.bottom);
    }
    loadingShown_ = show;
}

CRect SDlgWebPage::InnerMargins() const {
    // The cast is needed because GetRoot is called on a non-const object; nothing is changed
    // through it.
    return const_cast<SDlgWebPage*>(this)->GetRoot()->GetPadding();
}

void SDlgWebPage::ResizeKeepingTopLeft(int w, int h) {
    if (m_hWnd)
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SDlgWebPage::CenterOnParent() {
    if (!m_hWnd)
        return;
    HWND parent = ::GetWindow(m_hWnd, GW_OWNER);
    CenterWindow(parent ? parent : ::GetDesktopWindow());
}

void SDlgWebPage::FadeIn() {
    AnimateHostWindow(80, AW_BLEND);
}

BOOL SDlgWebPage::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EventCmd::EventID) {
        const SStringW& name = e->nameFrom;
        if (name == ControlNameTable.btn_close) {
            OnCloseCommand();
            return TRUE;
        }
        if (name == L"btn_flush") {
            OnRefreshCommand();
            return TRUE;
        }
        if (name == L"btn_fail_cutomer") {
            OnCustomerServiceCommand();
            return TRUE;
        }
    }
    return SDlgBase::_HandleEvent(e);
}

BOOL SDlgWebPage::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    switch (uMsg) {
        case WM_INITDIALOG:
            lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam);
            // Set only after OnInitDialog returns, so a scale change during initialisation does
            // not replay a load result into a half-built dialog.
            ready_ = true;
            return TRUE;
        case UM_WKE_LOAD_RESULT:
            OnLoadResult(static_cast<int>(static_cast<INT_PTR>(wParam)));
            lResult = 0;
            return TRUE;
        case WM_CLOSE:
            // The message stops here, so the window closes only if the derived class ends the
            // dialog.
            OnCloseCommand();
            lResult = 0;
            return TRUE;
        case 0x02E0: {  // WM_DPICHANGED: the toolkit rescales, then the current state is laid out again
            BOOL r = SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            // Sent, not posted: the size for the new scale is applied before this message returns.
            if (ready_)
                ::SendMessageW(m_hWnd, UM_WKE_LOAD_RESULT,
                               static_cast<WPARAM>(static_cast<INT_PTR>(CurrentLoadResult())), 0);
            return r;
        }
        default:
            break;
    }
    return SDlgBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace SOUI
