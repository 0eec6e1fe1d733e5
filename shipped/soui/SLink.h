#pragma once
// A text link: its colour follows hover and press (colorText, colorTextHover,
// colorTextPush), it is underlined while hovered or pressed, shows the hand
// cursor and raises the command event when clicked.
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SLink : public SWindow {
    SOUI_CLASS_NAME(SLink, L"link")
public:
    SLink();
    void OnDrawText(SRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) override;
    // Underlined while hovered or pressed.
    bool IsUnderlined() const { return (state_ & (WndState_Hover | WndState_PushDown)) != 0; }
};

}  // namespace SOUI
