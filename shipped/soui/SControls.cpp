/*
 * Turns attributes into the state of buttons, check boxes and static text, and measures and paints
 * the last two. A button's key goes from its attribute to the container's accelerator manager,
 * which calls back into the button to click it. The check box gets its box from one helper for
 * both painting and measuring, so the two agree. Static text measures and draws its own lines only
 * when a gap must be kept between them; otherwise it relies on the base class.
 */
#include "shipped/soui/SControls.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/STextLines.h"

namespace SOUI {

// The manager was given this object's address, so the registration has to go before the button
// does.
SButton::~SButton() {
    if (accelMgr_)
        accelMgr_->UnregisterAccelerators(this);
}

HRESULT SButton::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"accel") {
        SStringW text = App() ? App()->TrText(App()->ResolveRef(v), SStringW()) : v;
        DWORD code = CAccelerator::TranslateAccelKey(text);
        // An empty text is valid and leaves the button without a key. A text that names no key
        // fails here, before the old registration is touched, so the earlier key stays in force.
        if (!code && !text.empty())
            return E_INVALIDARG;
        // The old key goes first, through the manager that holds it; otherwise both the old and
        // the new key would click the button.
        if (accelMgr_)
            accelMgr_->UnregisterAccelerators(this);
        accel_ = code;
        accelMgr_ = container_ ? container_->GetAcceleratorMgr() : nullptr;
        if (accelMgr_ && accel_)
            accelMgr_->RegisterAccelerator(CAccelerator(accel_), this);
        return S_FALSE;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

// A hidden or disabled button answers false, so the key press is reported as not taken.
bool SButton::OnAcceleratorPressed(const CAccelerator&) {
    if (!IsVisible(TRUE) || IsDisabled(TRUE))
        return false;
    OnClick();
    return true;
}

HRESULT SCheckBox::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"skin") {
        // A check box's skin draws its box; the background stays plain.
        checkSkinName_ = v;
        checkSkin_ = GETSKIN(v, scale_);
        return S_OK;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

// The box sits at the left edge, centred vertically: 13 pixels in a client area 20 high start 3
// below its top, as 7 / 2 rounds down.
CRect SCheckBox::BoxRect() const {
    CRect rc = GetClientRect();
    CSize sz = checkSkin_ ? checkSkin_->GetSkinSize() : CSize(ScaleInt(13, scale_), ScaleInt(13, scale_));
    int top = rc.top + (rc.Height() - sz.cy) / 2;
    return CRect(rc.left, top, rc.left + sz.cx, top + sz.cy);
}

void SCheckBox::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    // The skin is looked up again by name when the first lookup found none or when the scale has
    // changed since.
    if (checkSkinName_.size() && (!checkSkin_ || checkSkin_->GetScale() != scale_))
        checkSkin_ = GETSKIN(checkSkinName_, scale_);
    CRect box = BoxRect();
    // The disabled flag goes into a copy, so painting leaves the window's own state as it was.
    DWORD st = state_;
    if (IsDisabled(TRUE))
        st |= WndState_Disable;
    if (checkSkin_) {
        checkSkin_->DrawByState(rt, box, st);
    } else {
        rt->FillSolidRect(box, RGBA(255, 255, 255, 255));
        rt->DrawRectangle(box, RGBA(0x66, 0x66, 0x66, 255));
        if (IsChecked()) {
            CRect in = box;
            in.DeflateRect(3, 3);
            rt->FillSolidRect(in, RGBA(0x22, 0x22, 0x22, 255));
        }
    }
    SStringW text = GetWindowText();
    if (!text.empty()) {
        BeforePaint(rt);
        CRect rc = GetClientRect();
        // The gap of 4 must match the one in GetDesiredSize, or the text would get less room than
        // was measured for it.
        rc.left = box.right + ScaleInt(4, scale_);
        OnDrawText(rt, text, rc, textAlign_);
    }
}

CSize SCheckBox::GetDesiredSize(int wid, int hei) {
    CSize text = SWindow::GetDesiredSize(wid, hei);
    CRect box = BoxRect();
    return CSize(text.cx + box.Width() + ScaleInt(4, scale_), std::max<int>(text.cy, box.Height()));
}

HRESULT SStatic::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    if (n == L"interheight") {
        SStringW v = App() ? App()->ResolveRef(v0) : v0;
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value < 0)
            return E_INVALIDARG;
        interHeight_ = s;
        if (parent_ && !loading)
            parent_->RequestRelayout();
        return S_OK;
    }
    if (n == L"maxwidth") {
        SStringW v = App() ? App()->ResolveRef(v0) : v0;
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value < 0)
            return E_INVALIDARG;
        maxWidth_ = s;
        if (parent_ && !loading)
            parent_->RequestRelayout();
        return S_OK;
    }
    return SWindow::OnSetAttribute(n, v0, loading);
}

void SStatic::OnDrawText(SRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) {
    int gap = GetInterHeight();
    if ((format & DT_SINGLELINE) || gap <= 0) {
        // A wrapped text that may end in an ellipsis (a description in a
        // box of a few lines) leaves no character alone on its last line.
        const bool wrapsToBox = (format & DT_WORDBREAK) && (format & DT_END_ELLIPSIS);
        SWindow::OnDrawText(rt, wrapsToBox ? KeepLastCharacterCompany(rt, text, rc, format) : text, rc,
                            format);
        return;
    }
    DrawTextLines(rt, text, rc, format, gap, alpha_);
}

CSize SStatic::GetDesiredSize(int wid, int hei) {
    int limit = GetMaxWidth();
    if (limit <= 0 || GetChildrenCount() > 0)
        return MeasureText(wid, hei);
    // With a limit of 200, an offered width of 300 measures at 200, one of 120 at 120, and none at
    // all (0) at 200.
    CSize sz = MeasureText(wid > 0 ? std::min(wid, limit) : limit, hei);
    // Text that does not wrap can still measure wider than the limit.
    sz.cx = std::min<int>(sz.cx, limit);
    return sz;
}

CSize SStatic::MeasureText(int wid, int hei) {
    int gap = GetInterHeight();
    if ((textAlign_ & DT_SINGLELINE) || gap <= 0 || GetChildrenCount() > 0)
        return SWindow::GetDesiredSize(wid, hei);
    CRect pad = GetPadding();
    SRenderTarget rt(1, 1);
    BeforePaint(&rt);
    // The width includes the padding, so it is taken off for wrapping and added back to the
    // result: 200 with 5 on either side wraps at 190. A wrap of 0 stands for no wrapping.
    int wrap = ((textAlign_ & DT_WORDBREAK) && wid > 0) ? wid - pad.left - pad.right : 0;
    CSize sz = MeasureTextLines(&rt, GetWindowText(), wrap, gap);
    return CSize(sz.cx + pad.left + pad.right, sz.cy + pad.top + pad.bottom);
}

}  // namespace SOUI
