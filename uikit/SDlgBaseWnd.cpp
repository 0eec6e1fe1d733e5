/*
 * Passes a top-level window's messages along a fixed chain: reflected notifications first, then
 * the cases handled here or offered to the receivers, then SHostWnd, and last the DPI handler. The
 * style pool is created with the object, set up from the layout node before the host reads that
 * node, and released in the destructor. The tooltip manager is installed once WM_CREATE has
 * succeeded and released on WM_DESTROY.
 */
#include "uikit/SDlgBaseWnd.h"

#include <algorithm>

#include "frame/MainThreadDispatcher.h"
#include "frame/UiTheme.h"
#include "uikit/HostWndCommon.h"

namespace SOUI {

SDlgBaseWnd::SDlgBaseWnd(const wchar_t* layoutName) : SHostWnd(layoutName), theme_(GetStyleTheme()) {
    stylePool_.Attach(new SStylePool());
}

SDlgBaseWnd::~SDlgBaseWnd() {
    uikit::ReleaseThemeStyle(stylePool_);
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        // The window goes before the derived parts: its tooltip manager with it.
        uikit::ReleaseMgrTooltip(*this);
    }
}

void SDlgBaseWnd::RemoveMsgReceiver(SWindow* w) {
    // Erases the first match only: a window added twice stays registered once after a single
    // removal, and an unknown one is ignored.
    auto it = std::find(receivers_.begin(), receivers_.end(), w);
    if (it != receivers_.end())
        receivers_.erase(it);
}

SMgrTooltip* SDlgBaseWnd::GetMgrTooltip() const {
    return uikit::GetMgrTooltip(*this);
}

BOOL SDlgBaseWnd::InitFromXml(pugi::xml_node node) {
    uikit::ApplyThemeStyle(stylePool_, node, theme_);
    return SHostWnd::InitFromXml(node);
}

void SDlgBaseWnd::OnDisplayChange(LPARAM screenSize) {
    uikit::FitToMinSize(*this, screenSize);
}

BOOL SDlgBaseWnd::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG)
        CMainThreadDispatcher::Instance().FlushPending();  // and the message goes on
    if (ReflectNotifications(uMsg, wParam, lParam, lResult))
        return TRUE;
    switch (uMsg) {
        case WM_CREATE:
            // The host runs first because its result decides the rest: a non-zero result from
            // WM_CREATE means the window will not exist, so there is nothing to fit or to give a
            // tooltip.
            SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            if (lResult == 0) {
                if (ownTooltip_)
                    uikit::ReplaceToolTip(*this);
                FitToContent();
            }
            return TRUE;
        case WM_DESTROY:
            // Released before the host handles the message, while the window handle is still
            // valid.
            if (ownTooltip_)
                uikit::ReleaseMgrTooltip(*this);
            SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            lResult = 0;
            return TRUE;
        case WM_DISPLAYCHANGE:
            OnDisplayChange(lParam);
            lResult = 0;
            return TRUE;
        case WM_COPYDATA:
        case WM_COMMAND:
        case WM_TIMER:
            if (uikit::ForwardToReceivers(receivers_, uMsg, wParam, lParam, lResult))
                return TRUE;
            break;
        case UM_MAIN_THREAD_TASK:
            CMainThreadDispatcher::Instance().OnMessage(hWnd, uMsg, wParam, lParam);
            lResult = 0;
            return TRUE;
        default:
            // UM_MAIN_THREAD_TASK (31027) is also above WM_USER (1024); its own case above keeps
            // it from the receivers.
            if (uMsg >= WM_USER && uikit::ForwardToReceivers(receivers_, uMsg, wParam, lParam, lResult))
                return TRUE;
            break;
    }
    if (SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    if (GetDefaultUnit() == unit_dp &&
        SDpiHandler<SDlgBaseWnd>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    return FALSE;
}

}  // namespace SOUI
