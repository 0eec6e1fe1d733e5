/*
 * Draws a rating as a row of stars and lets the pointer set it. The layout's attributes give the
 * two skins, the gap and the counts; painting lays the chosen stars over the plain row from the
 * same left edge. OnMouseMove works out the star from the same width and gap, stores it in
 * starChooseNums_ and asks for a repaint.
 */
#include "uikit/SStarsRating.h"

#include <shlwapi.h>

#include "shipped/soui/SSkin.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

HRESULT SStarsRating::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"starfore") {
        // The name is kept beside the skin so that OnScaleChanged can fetch the skin again for a
        // new scale.
        foreName_ = v;
        starFore_ = GETSKIN(v, scale_);
        return S_OK;
    }
    if (n == L"starchoose") {
        chooseName_ = v;
        starChoose_ = GETSKIN(v, scale_);
        return S_OK;
    }
    if (n == L"stargap")
        return SUiUtil::ReadInt(v, starGap_) ? S_OK : E_INVALIDARG;
    if (n == L"starnums")
        return SUiUtil::ReadInt(v, starNums_) ? S_OK : E_INVALIDARG;
    if (n == L"starchoosenums")
        return SUiUtil::ReadInt(v, starChooseNums_) ? S_OK : E_INVALIDARG;
    return SWindow::OnSetAttribute(n, v, loading);
}

void SStarsRating::DrawStars(SRenderTarget* rt, ISkinObj* skin, int count, const CRect& rc) const {
    if (!skin)
        return;
    CSize sz = skin->GetSkinSize();
    for (int i = 0; i < count; ++i) {
        // With stars 20 wide, a gap of 5 and rc.left 0, the stars start at 0, 25 and 50.
        int x = rc.left + i * starGap_ + i * sz.cx;
        skin->DrawByIndex(rt, CRect(CPoint(x, rc.top), sz), 0, alpha_);
    }
}

void SStarsRating::OnPaint(SRenderTarget* rt) {
    // The background goes first so that it never covers the stars.
    SWindow::OnPaint(rt);
    BeforePaint(rt);
    CRect rc = GetClientRect();
    DrawStars(rt, starFore_, starNums_, rc);
    DrawStars(rt, starChoose_, starChooseNums_, rc);
}

void SStarsRating::OnMouseMove(UINT flags, CPoint pt) {
    SWindow::OnMouseMove(flags, pt);
    if (!starFore_)
        return;
    int w = starFore_->GetSkinSize().cx;
    CRect rc = GetClientRect();
    for (int i = 1; i <= starNums_; ++i) {
        // The gap after a star counts as part of it. With width 20, gap 5 and left 0, pt.x 30 is
        // not below 25 but is below 50, so i is 2. Past the last star the value stays.
        if (pt.x < rc.left + i * (w + starGap_)) {
            starChooseNums_ = i;
            Invalidate();
            return;
        }
    }
}

CSize SStarsRating::GetDesiredSize(int wid, int hei) {
    if (!starFore_)
        return SWindow::GetDesiredSize(wid, hei);
    CSize star = starFore_->GetSkinSize();
    CRect pad = GetPadding();
    // A row has one gap fewer than stars: 5 stars of 20 with gap 5 need 120, plus the padding.
    return CSize((starNums_ - 1) * starGap_ + starNums_ * star.cx + pad.left + pad.right,
                 star.cy + pad.top + pad.bottom);
}

void SStarsRating::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (!foreName_.empty())
        starFore_ = GETSKIN(foreName_, scale);
    if (!chooseName_.empty())
        starChoose_ = GETSKIN(chooseName_, scale);
}

}  // namespace SOUI
