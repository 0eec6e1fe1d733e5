/*
 * Shows an icon that is either loaded by name for the current scale or handed in by a caller. A
 * non-empty iconName_ marks the icon as owned, and the destructor, DropOwnIcon and the scale
 * change all decide by it whether the handle may be destroyed. SetIcon, "src2" and a scale change
 * each call RecordBitmap after replacing the icon, because GetIconDrawRect works from the recorded
 * dimensions.
 */
#include "uikit/SCtrlIConEx.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

SCtrlIConEx::~SCtrlIConEx() {
    // Only an icon loaded through "src2" is ours; the base must not destroy
    // one that came from outside.
    if (iconName_.empty())
        m_theIcon = nullptr;
}

void SCtrlIConEx::DropOwnIcon() {
    if (!iconName_.empty() && m_theIcon) {
        ::DestroyIcon(m_theIcon);
        m_theIcon = nullptr;
    }
}

// GetIconInfo creates bitmaps that the caller must delete, hence the two DeleteObject calls.
// Without an icon or a colour bitmap the record stays zero, and GetIconDrawRect then returns the
// whole client rectangle.
void SCtrlIConEx::RecordBitmap() {
    bitmap_ = BITMAP{};
    ICONINFO ii{};
    if (!m_theIcon || !::GetIconInfo(m_theIcon, &ii))
        return;
    if (ii.hbmColor)
        ::GetObject(ii.hbmColor, sizeof(bitmap_), &bitmap_);
    if (ii.hbmColor)
        ::DeleteObject(ii.hbmColor);
    if (ii.hbmMask)
        ::DeleteObject(ii.hbmMask);
}

void SCtrlIConEx::SetIcon(HICON icon) {
    if (icon == m_theIcon)
        return;
    // Must run before the name is cleared, since the name tells whether the old icon is owned.
    DropOwnIcon();
    iconName_.clear();
    m_theIcon = icon;
    RecordBitmap();
    // A new layout is needed only where a dimension wraps the content; with fixed sizes a repaint
    // is enough.
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    Invalidate();
}

HRESULT SCtrlIConEx::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n != L"src2")
        return SIconWnd::OnSetAttribute(n, v, loading);
    DropOwnIcon();
    if (iconName_.empty())
        m_theIcon = nullptr;  // an outside icon is left to its owner
    int colon = v.Find(L':');
    iconName_ = colon >= 0 ? v.Left(colon) : v;
    HICON icon = nullptr;
    if (colon >= 0) {
        int size = 0;
        ParseInt(v.Mid(colon + 1), size);
        baseSize_ = size;
        int px = SUiUtil::ScaleByPercent(baseSize_, scale_);
        icon = App() ? App()->LoadIcon(iconName_.c_str(), px, px) : nullptr;
    } else {
        icon = App() ? App()->LoadIcon(iconName_.c_str()) : nullptr;
        // The icon's own size stands for the current scale.
        baseSize_ = icon ? IconSize(icon).cx * 100 / scale_ : 0;
    }
    m_theIcon = icon;
    RecordBitmap();
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    return S_FALSE;
}

void SCtrlIConEx::OnScaleChanged(int scale) {
    // Only a named icon can be loaded again; one from outside keeps its handle and pixel size. The
    // size comes from the argument, as the base class is told of the new scale only afterwards.
    if (!iconName_.empty()) {
        if (m_theIcon)
            ::DestroyIcon(m_theIcon);
        int px = SUiUtil::ScaleByPercent(baseSize_, scale);
        m_theIcon = App() ? App()->LoadIcon(iconName_.c_str(), px, px) : nullptr;
        RecordBitmap();
    }
    SIconWnd::OnScaleChanged(scale);
}

// Shrinks but never enlarges. A 64x32 icon in a 40x40 client area starts with cw 40 and ch 32; the
// ratio 2 makes ch 20, and centring puts the top at 10, which gives (0, 10, 40, 30).
CRect SCtrlIConEx::GetIconDrawRect() const {
    CRect rc = GetClientRect();
    int w = bitmap_.bmWidth, h = bitmap_.bmHeight;
    if (w <= 0 || h <= 0)
        return rc;
    int cw = std::min<int>(w, rc.Width()), ch = std::min<int>(h, rc.Height());
    double ratio = static_cast<double>(w) / h;
    if (w < h)
        cw = static_cast<int>(ch * ratio);
    else
        ch = static_cast<int>(cw / ratio);
    int left = rc.left + (rc.Width() - cw) / 2, top = rc.top + (rc.Height() - ch) / 2;
    return CRect(left, top, left + cw, top + ch);
}

void SCtrlIConEx::OnPaint(SRenderTarget* rt) {
    if (!m_theIcon)
        return;
    CRect rc = GetIconDrawRect();
    rt->DrawIconEx(rc.left, rc.top, m_theIcon, rc.Width(), rc.Height());
}

}  // namespace SOUI
