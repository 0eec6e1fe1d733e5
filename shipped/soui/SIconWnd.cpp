/*
 * Holds one icon handle and paints it at its natural size. Both the src attribute and direct
 * callers go through SetIcon, which frees the handle it replaces. IconSize serves measuring and
 * painting alike, so the two agree.
 */
#include "shipped/soui/SIconWnd.h"

#include "shipped/soui/SApplication.h"

namespace SOUI {

SIconWnd::~SIconWnd() {
    if (m_theIcon)
        ::DestroyIcon(m_theIcon);
}

void SIconWnd::SetIcon(HICON icon) {
    // Setting the current handle again has to stop here, or the icon would be destroyed below and
    // its dead handle kept.
    if (icon == m_theIcon)
        return;
    if (m_theIcon)
        ::DestroyIcon(m_theIcon);
    m_theIcon = icon;
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        RequestRelayout();
    Invalidate();
}

CSize SIconWnd::IconSize(HICON icon) {
    ICONINFO ii{};
    if (!icon || !::GetIconInfo(icon, &ii))
        return CSize();
    BITMAP bm{};
    ::GetObject(ii.hbmColor ? ii.hbmColor : ii.hbmMask, sizeof(bm), &bm);
    // An icon without a colour bitmap stores its two masks stacked in one, so a 32 x 64 mask means
    // a 32 x 32 icon.
    CSize sz(bm.bmWidth, ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2);
    // GetIconInfo creates both bitmaps for the caller, so skipping these deletes would leak GDI
    // objects on each paint.
    if (ii.hbmColor)
        ::DeleteObject(ii.hbmColor);
    if (ii.hbmMask)
        ::DeleteObject(ii.hbmMask);
    return sz;
}

HRESULT SIconWnd::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"src") {
        SStringW name = v;
        int size = 0;
        int colon = v.Find(L':');
        if (colon >= 0) {
            name = v.Left(colon);
            if (!ParseInt(v.Mid(colon + 1), size) || size <= 0)
                return E_INVALIDARG;
            size = ScaleInt(size, scale_);
        }
        HICON icon = App() ? App()->LoadIcon(name, size, size) : nullptr;
        if (!icon)
            return E_INVALIDARG;
        SetIcon(icon);
        return S_OK;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

CSize SIconWnd::GetDesiredSize(int, int) {
    return IconSize(m_theIcon);
}

void SIconWnd::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    if (!m_theIcon)
        return;
    CRect rc = GetClientRect();
    CSize sz = IconSize(m_theIcon);
    rt->DrawIconEx(rc.left, rc.top, m_theIcon, sz.cx, sz.cy);
}

}  // namespace SOUI
