/*
 * Adds scroll bars to a window and, built on that, a view that scrolls its children. Bar state
 * sits in sb_, index 0 for horizontal and 1 for vertical. Wheel, track clicks and thumb drags go
 * through the virtual OnScroll, which works out a position and lets SetScrollPos clamp it. The
 * panel just moves the bar and repaints, while SScrollView also places its children again. A
 * layout pass of the view settles content size and bars first, because the children's rectangle is
 * derived from both.
 */
#include "shipped/soui/SPanel.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {
constexpr int kMinThumb = 12;
}

SPanel::SPanel() {
    focusable_ = TRUE;
}

HRESULT SPanel::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"sbskin") {
        sbSkinName_ = v;
        // The name is kept beside the skin so that OnScaleChanged can fetch the skin again for
        // another scale.
        sbSkin_ = v.empty() ? nullptr : GETSKIN(v, scale_);
        return S_OK;
    }
    if (n == L"sbwidth") {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value < 0)
            return E_INVALIDARG;
        sbWidth_ = s;
        return S_OK;
    }
    if (n == L"scrollspeed") {
        int x = 0;
        if (!ParseInt(v, x) || x <= 0)
            return E_INVALIDARG;
        scrollSpeed_ = x;
        return S_FALSE;
    }
    if (n == L"sbenable") {
        sbEnable_ = ParseBool(v);
        // Bars already shown are hidden here; ShowScrollBar refuses to show them while sbEnable_
        // is off.
        if (!sbEnable_)
            sb_[0].show = sb_[1].show = false;
        return S_OK;
    }
    // The base gets the original text, not the resolved one.
    return SWindow::OnSetAttribute(n, v0, loading);
}

void SPanel::OnScaleChanged(int scale) {
    if (!sbSkinName_.empty())
        sbSkin_ = GETSKIN(sbSkinName_, scale);
}

int SPanel::GetSbWidth() const {
    int w = sbWidth_.ToPixel(scale_);
    return w > 0 ? w : 1;
}

CRect SPanel::GetClientRect() const {
    CRect rc = SWindow::GetClientRect();
    // The vertical bar takes its width from the right and the horizontal one its height from the
    // bottom. The max calls keep the rectangle from turning inside out in a tiny window.
    if (sb_[1].show)
        rc.right = std::max<int>(rc.left, rc.right - GetSbWidth());
    if (sb_[0].show)
        rc.bottom = std::max<int>(rc.top, rc.bottom - GetSbWidth());
    return rc;
}

CRect SPanel::GetScrollBarRect(BOOL vert) const {
    if (!sb_[vert ? 1 : 0].show)
        return CRect();
    CRect rc = SWindow::GetClientRect();
    int w = GetSbWidth();
    if (vert) {
        CRect r(rc.right - w, rc.top, rc.right, rc.bottom);
        // With both bars shown, each stops short of the corner, so they do not overlap and the
        // corner square belongs to neither.
        if (sb_[0].show)
            r.bottom -= w;
        return r;
    }
    CRect r(rc.left, rc.bottom - w, rc.right, rc.bottom);
    if (sb_[1].show)
        r.right -= w;
    return r;
}

int SPanel::GetScrollMaxPos(BOOL vert) const {
    const auto& s = sb_[vert ? 1 : 0];
    // nMax is inclusive, hence the 1: a range of 0 to 399 with a page of 100 ends at position 300.
    // A page larger than the range leaves nMin as the one position.
    return std::max(s.nMin, s.nMax + 1 - s.nPage);
}

CRect SPanel::GetScrollThumbRect(BOOL vert) const {
    CRect bar = GetScrollBarRect(vert);
    if (bar.IsRectEmpty())
        return CRect();
    const auto& s = sb_[vert ? 1 : 0];
    int track = vert ? bar.Height() : bar.Width();
    int range = std::max(1, s.nMax - s.nMin + 1);
    // The thumb's share of the track is the page's share of the range: a track of 200, a page of
    // 100 and a range of 400 give 50 pixels. The product is taken in 64 bits so that large ranges
    // do not overflow.
    int len = std::clamp(static_cast<int>(static_cast<long long>(track) * s.nPage / range), kMinThumb, track);
    int span = GetScrollMaxPos(vert) - s.nMin;
    // The free track maps to the scrollable span: with 150 pixels free and 300 positions, position
    // 150 puts the thumb at 75. A span of zero keeps it at the start.
    int off = span > 0 ? static_cast<int>(static_cast<long long>(track - len) * (s.nPos - s.nMin) / span) : 0;
    if (vert)
        return CRect(bar.left, bar.top + off, bar.right, bar.top + off + len);
    return CRect(bar.left + off, bar.top, bar.left + off + len, bar.bottom);
}

BOOL SPanel::ShowScrollBar(int wBar, BOOL show) {
    if (!sbEnable_)
        show = FALSE;
    bool changed = false;
    for (int i = 0; i < 2; ++i) {
        // Index 1 is the vertical bar, so a bar is meant when both comparisons agree, or when
        // SB_BOTH is asked for.
        bool mine = wBar == SB_BOTH || (i == 1) == (wBar == SB_VERT);
        if (mine && sb_[i].show != (show != FALSE)) {
            sb_[i].show = show != FALSE;
            changed = true;
        }
    }
    if (changed)
        Invalidate();
    return TRUE;
}

BOOL SPanel::SetScrollInfo(const SCROLLINFO& si, BOOL vert) {
    auto& s = sb_[vert ? 1 : 0];
    if (si.fMask & SIF_RANGE) {
        s.nMin = si.nMin;
        s.nMax = std::max(si.nMin, si.nMax);
    }
    if (si.fMask & SIF_PAGE)
        s.nPage = static_cast<int>(si.nPage);
    if (si.fMask & SIF_POS)
        s.nPos = si.nPos;
    // Fields outside fMask keep their values, so the position is clamped even when it was not set:
    // a smaller range or a larger page pulls it back to the new end.
    s.nPos = std::clamp(s.nPos, s.nMin, GetScrollMaxPos(vert));
    Invalidate();
    return TRUE;
}

BOOL SPanel::GetScrollInfo(SCROLLINFO* si, BOOL vert) const {
    if (!si)
        return FALSE;
    const auto& s = sb_[vert ? 1 : 0];
    si->nMin = s.nMin;
    si->nMax = s.nMax;
    si->nPage = static_cast<UINT>(s.nPage);
    si->nPos = s.nPos;
    si->nTrackPos = s.nPos;
    return TRUE;
}

BOOL SPanel::SetScrollRange(BOOL vert, int nMin, int nMax, BOOL redraw) {
    SCROLLINFO si{sizeof(si), SIF_RANGE, nMin, nMax, 0, 0, 0};
    SetScrollInfo(si, vert);
    if (redraw)
        Invalidate();
    return TRUE;
}

BOOL SPanel::GetScrollRange(BOOL vert, int* nMin, int* nMax) const {
    if (nMin)
        *nMin = sb_[vert ? 1 : 0].nMin;
    if (nMax)
        *nMax = sb_[vert ? 1 : 0].nMax;
    return TRUE;
}

BOOL SPanel::SetScrollPos(BOOL vert, int pos, BOOL redraw) {
    auto& s = sb_[vert ? 1 : 0];
    int p = std::clamp(pos, s.nMin, GetScrollMaxPos(vert));
    // FALSE means that nothing moved. OnScroll passes this on, and SScrollView uses it to skip
    // placing its children again.
    if (p == s.nPos)
        return FALSE;
    s.nPos = p;
    if (redraw)
        Invalidate();
    return TRUE;
}

// Content and page are in pixels: content 500 with 200 visible gives a range of 0 to 499, a page
// of 200 and a last position of 300.
void SPanel::SetBarFromContent(BOOL vert, int content, int visible) {
    SCROLLINFO si{sizeof(si),
                  SIF_RANGE | SIF_PAGE,
                  0,
                  std::max(content - 1, 0),
                  static_cast<UINT>(std::max(visible, 0)),
                  0,
                  0};
    SetScrollInfo(si, vert);
    ShowScrollBar(vert ? SB_VERT : SB_HORZ, content > visible);
    // A hidden bar must stand at zero, or the content would stay shifted with no bar to bring it
    // back.
    if (!sb_[vert ? 1 : 0].show)
        sb_[vert ? 1 : 0].nPos = 0;
}

BOOL SPanel::OnScroll(BOOL vert, UINT code, int pos) {
    auto& s = sb_[vert ? 1 : 0];
    int line = GetScrollLineSize(vert);
    // The new position may leave the range here, since SetScrollPos clamps it.
    int p = s.nPos;
    switch (code) {
        case SB_LINEUP:
            p -= line;
            break;
        case SB_LINEDOWN:
            p += line;
            break;
        case SB_PAGEUP:
            // A page of zero still moves by one.
            p -= std::max(s.nPage, 1);
            break;
        case SB_PAGEDOWN:
            p += std::max(s.nPage, 1);
            break;
        case SB_THUMBTRACK:
        case SB_THUMBPOSITION:
            p = pos;
            break;
        case SB_TOP:
            p = s.nMin;
            break;
        case SB_BOTTOM:
            p = GetScrollMaxPos(vert);
            break;
        default:
            return FALSE;
    }
    return SetScrollPos(vert, p, TRUE);
}

// Returns the index into sb_, or -1 for neither bar. A hidden bar has an empty rectangle and
// cannot be hit.
int SPanel::HitScrollBar(CPoint pt) const {
    if (GetScrollBarRect(TRUE).PtInRect(pt))
        return 1;
    if (GetScrollBarRect(FALSE).PtInRect(pt))
        return 0;
    return -1;
}

SWindow* SPanel::SwndFromPoint(CPoint pt, BOOL includeMsgTransparent) {
    if (!visible_ || !rcWnd_.PtInRect(pt))
        return nullptr;
    // Scroll bars and the frame belong to the panel; children only inside the client.
    if (HitScrollBar(pt) >= 0 || !GetClientRect().PtInRect(pt))
        return this;
    return SWindow::SwndFromPoint(pt, includeMsgTransparent);
}

void SPanel::RedrawRegion(SRenderTarget* rt) {
    if (!visible_ || rcWnd_.IsRectEmpty())
        return;
    rt->PushClipRect(rcWnd_);
    OnPaint(rt);
    // Children are clipped to the client area inside the clip for the whole window. The inner clip
    // is popped before the bars are drawn, because they lie outside the client area.
    rt->PushClipRect(GetClientRect());
    for (SWindow* c : children_)
        c->RedrawRegion(rt);
    rt->PopClip();
    for (int v = 0; v < 2; ++v)
        if (sb_[v].show)
            DrawScrollBar(rt, v);
    rt->PopClip();
}

void SPanel::DrawScrollBar(SRenderTarget* rt, BOOL vert) {
    CRect bar = GetScrollBarRect(vert);
    rt->FillSolidRect(bar, RGBA(0xF0, 0xF0, 0xF0, 0xFF));
    CRect thumb = GetScrollThumbRect(vert);
    int bi = vert ? 1 : 0;
    // A drag takes precedence over hover, so the thumb keeps its pressed look wherever the pointer
    // goes.
    DWORD st = dragBar_ == bi ? WndState_PushDown : (hoverBar_ == bi ? WndState_Hover : WndState_Normal);
    if (sbSkin_) {
        sbSkin_->DrawByState(rt, thumb, st);
        return;
    }
    COLORREF c = st == WndState_PushDown ? RGBA(0x90, 0x90, 0x90, 0xFF)
                 : st == WndState_Hover  ? RGBA(0xA8, 0xA8, 0xA8, 0xFF)
                                         : RGBA(0xC4, 0xC4, 0xC4, 0xFF);
    thumb.DeflateRect(2, 2);
    // Half the shorter side as radius gives the thumb fully round ends.
    int r = std::min(thumb.Width(), thumb.Height()) / 2;
    rt->FillRoundRect(thumb, CPoint(r, r), c);
}

BOOL SPanel::OnMouseWheel(UINT, short delta, CPoint) {
    // The vertical bar takes the wheel when shown; otherwise the horizontal one does.
    BOOL vert = sb_[1].show ? TRUE : FALSE;
    if (!sb_[vert ? 1 : 0].show)
        return FALSE;
    // A delta of 240 makes two steps, and one below WHEEL_DELTA still makes one.
    int notches = std::max(1, std::abs(delta) / WHEEL_DELTA);
    BOOL moved = FALSE;
    for (int i = 0; i < notches; ++i)
        moved |= OnScroll(vert, delta > 0 ? SB_LINEUP : SB_LINEDOWN, 0);
    return moved;
}

void SPanel::OnLButtonDown(UINT flags, CPoint pt) {
    int bar = HitScrollBar(pt);
    if (bar < 0) {
        SWindow::OnLButtonDown(flags, pt);
        return;
    }
    if (focusable_)
        SetFocus();
    // Capture keeps the moves and the release coming here when the pointer leaves the panel.
    SetCapture();
    CRect thumb = GetScrollThumbRect(bar);
    if (thumb.PtInRect(pt)) {
        dragBar_ = bar;
        dragOrigin_ = bar ? pt.y : pt.x;
        // The drag remembers where pointer and position started. Each move is worked out from that
        // start, so rounding errors do not add up.
        dragStartPos_ = sb_[bar].nPos;
        Invalidate();
        return;
    }
    // A press on the track beside the thumb moves one page towards the pointer.
    bool before = bar ? pt.y < thumb.top : pt.x < thumb.left;
    OnScroll(bar, before ? SB_PAGEUP : SB_PAGEDOWN, 0);
}

void SPanel::OnMouseMove(UINT flags, CPoint pt) {
    if (dragBar_ >= 0) {
        BOOL vert = dragBar_;
        CRect bar = GetScrollBarRect(vert), thumb = GetScrollThumbRect(vert);
        int track = (vert ? bar.Height() - thumb.Height() : bar.Width() - thumb.Width());
        int span = GetScrollMaxPos(vert) - sb_[dragBar_].nMin;
        if (track > 0) {
            // This reverses the thumb's offset formula: with 150 free pixels and 300 positions, 10
            // pixels of movement make 20 positions. Without free track there is nothing to divide
            // by, and the move is ignored.
            int moved = (vert ? pt.y : pt.x) - dragOrigin_;
            OnScroll(vert, SB_THUMBTRACK,
                     dragStartPos_ + static_cast<int>(static_cast<long long>(moved) * span / track));
        }
        return;
    }
    int hb = HitScrollBar(pt);
    // Hover means the thumb itself, not the track around it.
    int hover = (hb >= 0 && GetScrollThumbRect(hb).PtInRect(pt)) ? hb : -1;
    if (hover != hoverBar_) {
        hoverBar_ = hover;
        Invalidate();
    }
    SWindow::OnMouseMove(flags, pt);
}

void SPanel::OnLButtonUp(UINT flags, CPoint pt) {
    // This branch ends a press on a scroll bar, told by the capture and a drag or a pointer over a
    // bar. With the pushed state set, the release goes to the base class instead.
    if (GetContainer() && GetContainer()->GetCapture() == swnd_ && (dragBar_ >= 0 || HitScrollBar(pt) >= 0) &&
        !(state_ & WndState_PushDown)) {
        if (dragBar_ >= 0)
            OnScroll(dragBar_, SB_THUMBPOSITION, sb_[dragBar_].nPos);
        dragBar_ = -1;
        ReleaseCapture();
        Invalidate();
        return;
    }
    dragBar_ = -1;
    SWindow::OnLButtonUp(flags, pt);
}

void SPanel::OnMouseLeave() {
    if (hoverBar_ >= 0) {
        hoverBar_ = -1;
        Invalidate();
    }
    SWindow::OnMouseLeave();
}

// ---- scroll view ----

HRESULT SScrollView::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    if (n == L"viewsize") {
        SStringW v = App() ? App()->ResolveRef(v0) : v0;
        auto parts = SplitList(v);
        SLayoutSize w, h;
        // Both halves are parsed before either is stored, so a bad value leaves the old view size
        // whole.
        if (parts.size() != 2 || !SLayoutSize::Parse(parts[0], w) || !SLayoutSize::Parse(parts[1], h))
            return E_INVALIDARG;
        viewW_ = w;
        viewH_ = h;
        if (!loading)
            RequestRelayout();
        return S_OK;
    }
    return SPanel::OnSetAttribute(n, v0, loading);
}

CSize SScrollView::GetViewSize() const {
    return content_;
}

void SScrollView::SetViewSize(CSize sz) {
    viewW_ = SLayoutSize(sz.cx, unit_px);
    viewH_ = SLayoutSize(sz.cy, unit_px);
    UpdateChildrenPosition();
    Invalidate();
}

void SScrollView::SetViewOrigin(CPoint pt) {
    // Setting both positions directly, without OnScroll, lets the children be placed once for both
    // directions. The SWindow version is called because the bars need no new calculation.
    bool a = SetScrollPos(FALSE, pt.x, FALSE) != FALSE;
    bool b = SetScrollPos(TRUE, pt.y, FALSE) != FALSE;
    if (a || b) {
        SWindow::UpdateChildrenPosition();
        Invalidate();
    }
}

void SScrollView::UpdateScrollBar() {
    CRect full = SWindow::GetClientRect();
    int sbw = GetSbWidth();
    auto contentFor = [&](int visibleW) {
        CSize c;
        // A negative size means automatic: the width follows the visible width, and the height is
        // what the layout measures for that width.
        c.cx = viewW_.value < 0 ? visibleW : viewW_.ToPixel(scale_);
        if (viewH_.value < 0) {
            CSize m = layout_ ? layout_->MeasureChildren(this, c.cx, -1) : CSize();
            c.cy = m.cy;
        } else {
            c.cy = viewH_.ToPixel(scale_);
        }
        return c;
    };
    // A bar takes room from the other direction: settle both in two rounds.
    CSize c = contentFor(full.Width());
    bool needV = c.cy > full.Height();
    // An automatic width shrinks with the vertical bar, which can change the measured height. In a
    // 300 by 200 area with a bar of 10 and a content height of 500, the children are measured
    // again at 290.
    if (needV && viewW_.value < 0)
        c = contentFor(full.Width() - sbw);
    bool needH = c.cx > full.Width() - (needV ? sbw : 0);
    // The horizontal bar takes height too: a fixed view of 400 by 195 in 300 by 200 first needs no
    // vertical bar, but with 10 pixels lost to the horizontal one, 195 exceeds 190 and it does.
    needV = c.cy > full.Height() - (needH ? sbw : 0);
    content_ = c;
    int visW = full.Width() - (needV ? sbw : 0), visH = full.Height() - (needH ? sbw : 0);
    // A content size of 0 stands for a bar that is not needed, so SetBarFromContent hides it and
    // resets its position.
    SetBarFromContent(TRUE, needV ? c.cy : 0, visH);
    SetBarFromContent(FALSE, needH ? c.cx : 0, visW);
    if (needV)
        SetBarFromContent(TRUE, c.cy, visH);
    if (needH)
        SetBarFromContent(FALSE, c.cx, visW);
}

CRect SScrollView::GetChildrenLayoutRect() const {
    CRect rc = GetClientRect();
    // Scrolling moves the layout origin the opposite way: at vertical position 50 the children
    // start 50 pixels above the client area. The rectangle is at least as large as the client, so
    // small content can still fill it.
    int x = rc.left - GetScrollPos(FALSE), y = rc.top - GetScrollPos(TRUE);
    return CRect(x, y, x + std::max<int>(content_.cx, rc.Width()),
                 y + std::max<int>(content_.cy, rc.Height()));
}

void SScrollView::UpdateChildrenPosition() {
    // The bars come first because GetChildrenLayoutRect reads the content size, the bars and the
    // positions set here.
    UpdateScrollBar();
    SPanel::UpdateChildrenPosition();
}

BOOL SScrollView::OnScroll(BOOL vert, UINT code, int pos) {
    if (!SPanel::OnScroll(vert, code, pos))
        return FALSE;
    // Calling the SPanel version skips UpdateScrollBar: scrolling does not change the content
    // size, so measuring the children again would be wasted.
    SPanel::UpdateChildrenPosition();
    Invalidate();
    return TRUE;
}

}  // namespace SOUI
