/*
 * Presents clickable text by presetting link colours and a hand cursor, then underlining the font
 * just before the base class draws it.
 */
#include "shipped/soui/SLink.h"

namespace SOUI {

SLink::SLink() {
    focusable_ = TRUE;
    cursor_ = IDC_HAND;
    textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    colorText_[0] = RGBA(0x1E, 0x6F, 0xD9, 0xFF);
    colorText_[1] = RGBA(0x3A, 0x8C, 0xF5, 0xFF);
    colorText_[2] = RGBA(0x10, 0x4E, 0xA8, 0xFF);
}

void SLink::OnDrawText(SRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) {
    if (IsUnderlined()) {
        // Alters a copy, keeping face and size.
        LOGFONTW lf = rt->GetFont();
        lf.lfUnderline = TRUE;
        rt->SelectFont(lf);
    }
    SWindow::OnDrawText(rt, text, rc, format);
}

}  // namespace SOUI
