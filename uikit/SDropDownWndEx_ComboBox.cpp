/*
 * Installs the program's tooltip manager after the base has created the window, and releases it
 * before the base handles WM_DESTROY.
 */
#include "uikit/SDropDownWndEx_ComboBox.h"

#include "uikit/HostWndCommon.h"

namespace SOUI {

BOOL SDropDownWndEx_ComboBox::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                   LRESULT& lResult, DWORD dwMsgMapID) {
    if (uMsg == WM_CREATE) {
        SDropDownWnd_ComboBox::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
        // Answering -1 to WM_CREATE refuses the window, so a failed creation gets no tooltip.
        if (lResult == 0)
            uikit::ReplaceToolTip(*this);
        return TRUE;
    }
    if (uMsg == WM_DESTROY)
        uikit::ReleaseMgrTooltip(*this);
    return SDropDownWnd_ComboBox::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace SOUI
