/*
 * Gives buttons an accelerator key and check boxes their own box drawing. A button turns its
 * "accel" attribute into a key code and registers itself with its container's accelerator manager,
 * which then reaches OnAcceleratorPressed. A check box keeps its skin apart from the background,
 * and BoxRect is the one source of the box geometry for both painting and measuring.
 */
#include "platform/soui/SControls.h"

#include "platform/soui/SApplication.h"

namespace SOUI {

// The manager was given this button as its target, so the registration has to end before the
// object goes.
SButton::~SButton() {
    if (accelMgr_)
        accelMgr_->UnregisterAccelerators(this);
}

HRESULT SButton::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"accel") {
        SStringW text = App() ? App()->TrText(App()->ResolveRef(v), SStringW()) : v;
        DWORD code = CAccelerator::TranslateAccelKey(text);
        // Checked before the old key is dropped, so a text that gives no key leaves the present
        // accelerator in force. An empty text passes.
        if (!code && !text.empty())
            return E_INVALIDARG;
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

CRect SCheckBox::BoxRect() const {
    CRect rc = GetClientRect();
    CSize sz = checkSkin_ ? checkSkin_->GetSkinSize() : CSize(ScaleInt(13, scale_), ScaleInt(13, scale_));
    int top = rc.top + (rc.Height() - sz.cy) / 2;
    return CRect(rc.left, top, rc.left + sz.cx, top + sz.cy);
}

void SCheckBox::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    // Reloads the skin when the scale has changed. This comes before BoxRect, which takes its size
    // from the skin.
    if (checkSkinName_.size() && (!checkSkin_ || checkSkin_->GetScale() != scale_))
        checkSkin_ = GETSKIN(checkSkinName_, scale_);
    CRect box = BoxRect();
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
        rc.left = box.right + ScaleInt(4, scale_);
        OnDrawText(rt, text, rc, textAlign_);
    }
}

CSize SCheckBox::GetDesiredSize(int wid, int hei) {
    // Must match OnPaint: box, scaled gap of 4, text. With no scaling and no skin, a text 50 wide
    // asks for 50 + 13 + 4 = 67.
    CSize text = SWindow::GetDesiredSize(wid, hei);
    CRect box = BoxRect();
    return CSize(text.cx + box.Width() + ScaleInt(4, scale_), std::max<int>(text.cy, box.Height()));
}

}  // namespace SOUI
