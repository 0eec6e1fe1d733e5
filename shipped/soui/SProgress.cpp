/*
 * Keeps a value within a range and paints it as a filled part of the client rectangle, with
 * optional percent text. Attributes and callers both go through SetRange and SetValue, which keep
 * min_ <= value_ <= max_; GetPosRect turns that into the rectangle OnPaint fills. A value read
 * while loading is remembered and applied again in OnInitFinished, when the range is known.
 */
#include "shipped/soui/SProgress.h"

#include <algorithm>

namespace SOUI {

HRESULT SProgress::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    // An unknown skin name changes nothing, while an empty one clears both skin and name. The name
    // is kept so that OnScaleChanged can look the skin up again.
    auto skin = [&](SAutoRefPtr<ISkinObj>& s, SStringW& name) {
        SAutoRefPtr<ISkinObj> found = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !found)
            return E_INVALIDARG;
        s = found;
        name = v;
        return S_OK;
    };
    if (n == L"bkgndskin")
        return skin(bkSkin_, bkSkinName_);
    if (n == L"posskin")
        return skin(posSkin_, posSkinName_);
    int num = 0;
    if (n == L"min" || n == L"max") {
        if (!ParseInt(v, num))
            return E_INVALIDARG;
        return (n == L"min" ? SetRange(num, max_) : SetRange(min_, num)) ? S_OK : E_INVALIDARG;
    }
    if (n == L"value") {
        if (!ParseInt(v, num))
            return E_INVALIDARG;
        // While loading, min and max may still follow: clamp once all are read.
        if (loading)
            loadedValue_ = num;
        SetValue(num);
        return S_OK;
    }
    if (n == L"vertical")
        return vertical_ = ParseBool(v), S_OK;
    if (n == L"showpercent")
        return showPercent_ = ParseBool(v), S_OK;
    return SWindow::OnSetAttribute(n, v, loading);
}

void SProgress::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    // With value 150 read before max 200, the first SetValue stopped at 100; this one reaches 150.
    if (loadedValue_)
        SetValue(*loadedValue_);
    loadedValue_.reset();
}

BOOL SProgress::SetValue(int value) {
    value = std::clamp(value, min_, max_);
    if (value != value_) {
        value_ = value;
        Invalidate();
    }
    return TRUE;
}

BOOL SProgress::SetRange(int min, int max) {
    if (min > max)
        return FALSE;
    min_ = min;
    max_ = max;
    // A value of 80 becomes 50 when the range shrinks to 0..50.
    value_ = std::clamp(value_, min_, max_);
    Invalidate();
    return TRUE;
}

void SProgress::GetRange(int* min, int* max) const {
    if (min)
        *min = min_;
    if (max)
        *max = max_;
}

CRect SProgress::GetPosRect() const {
    CRect rc = GetClientRect();
    // An empty range would divide by zero below; the empty rectangle makes OnPaint skip the fill.
    if (max_ == min_)
        return CRect(rc.left, rc.top, rc.left, rc.bottom);
    double part = static_cast<double>(value_ - min_) / (max_ - min_);
    if (vertical_) {
        // Fills from the bottom up.
        rc.top = rc.bottom - static_cast<int>(rc.Height() * part + 0.5);
    } else {
        // Adding 0.5 rounds to the nearest pixel: 33 of 100 over a width of 50 is 16.5, filled as
        // 17.
        rc.right = rc.left + static_cast<int>(rc.Width() * part + 0.5);
    }
    return rc;
}

void SProgress::OnScaleChanged(int scale) {
    if (!bkSkinName_.empty())
        bkSkin_ = GETSKIN(bkSkinName_, scale);
    if (!posSkinName_.empty())
        posSkin_ = GETSKIN(posSkinName_, scale);
}

void SProgress::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    CRect rc = GetClientRect();
    // The grey track is drawn only when neither a skin nor a background colour has been set.
    if (bkSkin_)
        bkSkin_->DrawByIndex(rt, rc, 0, alpha_);
    else if (colorBkgnd_ == CR_INVALID && !bkgndSkin_)
        rt->FillSolidRect(rc, RGBA(0xE4, 0xE7, 0xEB, 0xFF));
    CRect pos = GetPosRect();
    if (!pos.IsRectEmpty()) {
        if (posSkin_)
            posSkin_->DrawByIndex(rt, pos, 0, alpha_);
        else
            rt->FillSolidRect(pos, RGBA(0x20, 0x80, 0xF0, 0xFF));
    }
    if (showPercent_ && max_ > min_) {
        BeforePaint(rt);
        // Integer division cuts the fraction off, so 2 of 3 reads 66%.
        SStringW text = SStringW::Format(L"%d%%", (value_ - min_) * 100 / (max_ - min_));
        OnDrawText(rt, text, rc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
}

CSize SProgress::GetDesiredSize(int wid, int hei) {
    CSize sz = SWindow::GetDesiredSize(wid, hei);
    if (bkSkin_) {
        CSize s = bkSkin_->GetSkinSize();
        CRect pad = GetPadding();
        // The skin sets a minimum for the bar's thickness only, its length staying as SWindow
        // measured it.
        if (vertical_)
            sz.cx = std::max<int>(sz.cx, s.cx + pad.left + pad.right);
        else
            sz.cy = std::max<int>(sz.cy, s.cy + pad.top + pad.bottom);
    }
    return sz;
}

}  // namespace SOUI
