/*
 * Draws either a bitmap of its own or one frame of a skin; the bitmap wins in both measuring and
 * painting. Attributes and setters store the state, and OnPaint combines it: DrawRect picks the
 * target rectangle and DrawMode packs tiling and filter for the bitmap. The skin path does its own
 * tiling and does not use the filter. The skin's name is kept beside it so that a scale change can
 * fetch the skin again.
 */
#include "shipped/soui/SImageWnd.h"

#include <algorithm>

namespace SOUI {

HRESULT SImageWnd::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    int num = 0;
    if (n == L"skin") {
        SAutoRefPtr<ISkinObj> s = v.empty() ? nullptr : GETSKIN(v, scale_);
        // An empty value clears the skin, while a name that finds nothing is refused before the
        // old skin and name are touched.
        if (!v.empty() && !s)
            return E_INVALIDARG;
        imgSkinName_ = v;
        skin_ = s;
        return S_OK;
    }
    if (n == L"iconindex")
        return ParseInt(v, num) && num >= 0 ? (iconIndex_ = num, S_OK) : E_INVALIDARG;
    if (n == L"tile")
        return ParseInt(v, num) && num >= 0 && num <= 2 ? (tile_ = num, S_OK) : E_INVALIDARG;
    if (n == L"keepaspect")
        return keepAspect_ = ParseBool(v), S_OK;
    if (n == L"filter" || n == L"filterlevel") {
        static const wchar_t* names[] = {L"none", L"low", L"medium", L"high"};
        for (int i = 0; i < 4; ++i)
            if (v.CompareNoCase(names[i]) == 0)
                return filter_ = static_cast<FilterLevel>(i), S_OK;
        return ParseInt(v, num) && num >= 0 && num <= 3 ? (filter_ = static_cast<FilterLevel>(num), S_OK)
                                                        : E_INVALIDARG;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

BOOL SImageWnd::SetIcon(int index) {
    // Without a skin there is no frame count to check against, so any index from 0 up is accepted.
    if (index < 0 || (skin_ && index >= skin_->GetStates()))
        return FALSE;
    iconIndex_ = index;
    Invalidate();
    return TRUE;
}

void SImageWnd::SetSkin(ISkinObj* skin, int index) {
    skin_ = skin;
    // The name must change with the skin: OnScaleChanged looks the skin up by it, and a stale name
    // would bring the previous one back.
    imgSkinName_ = skin ? skin->GetName() : SStringW();
    iconIndex_ = index < 0 ? 0 : index;
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    Invalidate();
}

void SImageWnd::SetImage(SBitmap* img, FilterLevel filter) {
    img_ = img;
    filter_ = filter;
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    Invalidate();
}

void SImageWnd::OnScaleChanged(int scale) {
    if (!imgSkinName_.empty())
        skin_ = GETSKIN(imgSkinName_, scale);
}

CSize SImageWnd::GetDesiredSize(int, int) {
    if (img_)
        return img_->Size();
    if (skin_)
        return skin_->GetSkinSize();
    return CSize();
}

CRect SImageWnd::DrawRect(CSize content) const {
    CRect rc = GetClientRect();
    if (!keepAspect_ || content.cx <= 0 || content.cy <= 0 || rc.IsRectEmpty())
        return rc;
    // The largest rectangle of the content's ratio that fits, centred.
    int w = rc.Width(), h = static_cast<int>(static_cast<long long>(w) * content.cy / content.cx);
    // Too tall at full width, so start from the height: 100 x 200 content in a 200 x 200 area
    // first gives h = 400, then h = 200 and w = 100, centred at x = 50.
    if (h > rc.Height()) {
        h = rc.Height();
        w = static_cast<int>(static_cast<long long>(h) * content.cx / content.cy);
    }
    int x = rc.left + (rc.Width() - w) / 2, y = rc.top + (rc.Height() - h) / 2;
    return CRect(x, y, x + w, y + h);
}

ExpandMode SImageWnd::DrawMode() const {
    int mode = tile_ == 1 ? EM_NULL : tile_ == 2 ? EM_TILE : EM_STRETCH;
    return static_cast<ExpandMode>(mode | (static_cast<int>(filter_) << 16));
}

void SImageWnd::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    if (img_) {
        CRect rc = DrawRect(img_->Size());
        rt->DrawBitmapEx(rc, img_, CRect(0, 0, img_->Width(), img_->Height()), DrawMode(), alpha_);
        return;
    }
    if (!skin_)
        return;
    CSize sz = skin_->GetSkinSize();
    CRect rc = DrawRect(sz);
    // A skin without a size is stretched too; as a tiling step, zero would keep the loops below
    // from ending.
    if (tile_ == 0 || sz.cx <= 0 || sz.cy <= 0) {
        skin_->DrawByIndex(rt, rc, iconIndex_, alpha_);
    } else if (tile_ == 1) {
        skin_->DrawByIndex(rt, CRect(rc.TopLeft(), sz), iconIndex_, alpha_);
    } else {
        // The last row and column of tiles can reach past rc, and the clip cuts them off.
        rt->PushClipRect(rc);
        for (int y = rc.top; y < rc.bottom; y += sz.cy)
            for (int x = rc.left; x < rc.right; x += sz.cx)
                skin_->DrawByIndex(rt, CRect(CPoint(x, y), sz), iconIndex_, alpha_);
        rt->PopClip();
    }
}

}  // namespace SOUI
