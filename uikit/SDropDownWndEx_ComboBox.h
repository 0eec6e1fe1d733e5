#pragma once
// The combo box's drop-down window carrying the program's tooltip manager,
// so the list's tooltips look like every other window's.
#include "shipped/soui/SDropDownWnd.h"

namespace SOUI {

class SDropDownWndEx_ComboBox : public SDropDownWnd_ComboBox {
public:
    using SDropDownWnd_ComboBox::SDropDownWnd_ComboBox;

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
};

}  // namespace SOUI
