/*
 * Paints list items with an icon, check or radio image beside their text, and measures the size
 * the whole list would like. Attributes are stored as unscaled layout sizes and turned into pixels
 * at the current scale while painting or measuring, so a scale change only has to fetch the named
 * skins again. Painting places each item and hands its padded rectangle to the item drawing, which
 * picks colours and skin state from the selection and hover that the mouse handling maintains.
 */
#include "uikit/SListBoxEx.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

namespace {
// A list of exactly n layout sizes separated by commas.
bool ParseSizes(const SStringW& v, SLayoutSize* out, size_t n) {
    // Parses into a temporary first, so a bad entry leaves the caller's sizes as they were. The
    // temporary holds four, which is the largest n allowed.
    auto parts = SplitList(v);
    if (parts.size() != n)
        return false;
    SLayoutSize tmp[4];
    for (size_t i = 0; i < n; ++i)
        if (!SLayoutSize::Parse(parts[i], tmp[i]))
            return false;
    std::copy(tmp, tmp + n, out);
    return true;
}
// A size that was never set counts as 0 pixels.
int Px(const SLayoutSize& s, int scale) {
    return s.parsed ? s.ToPixel(scale) : 0;
}
}  // namespace

SListBoxEx::SListBoxEx() = default;

HRESULT SListBoxEx::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"imagetype") {
        // The position in this table is cast to ImageType, so the order of the names has to follow
        // the enumeration.
        static const wchar_t* kNames[] = {L"icon", L"check", L"radio", L"autoicon"};
        for (int i = 0; i < 4; ++i)
            if (v.CompareNoCase(kNames[i]) == 0)
                return imageType_ = static_cast<ImageType>(i), S_OK;
        return E_FAIL;
    }
    if (n == L"checkskin" || n == L"radioskin") {
        // An empty value removes the skin. An unknown name is refused before anything is stored,
        // so the earlier skin and name both stay.
        ISkinObj* s = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !s)
            return E_INVALIDARG;
        (n == L"checkskin" ? checkSkin_ : radioSkin_) = s;
        (n == L"checkskin" ? checkSkinName_ : radioSkinName_) = v;
        return S_OK;
    }
    if (n == L"iconsize")
        return ParseSizes(v, iconSize_, 2) ? S_OK : E_INVALIDARG;
    if (n == L"itempadding")
        return ParseSizes(v, itemPadding_, 4) ? S_OK : E_INVALIDARG;
    if (n == L"interval")
        return SLayoutSize::Parse(v, interval_) ? S_OK : E_INVALIDARG;
    if (n == L"dottedmode") {
        dottedMode_ = App() ? App()->TrText(v, SStringW()) : v;
        return S_OK;
    }
    if (n == L"colorhovertext") {
        COLORREF c;
        if (v.empty() || !ParseColor(v, c))
            return E_FAIL;
        crHoverText_ = c;
        return S_OK;
    }
    (void)loading;
    return SListBox::OnSetAttribute(n, v0, loading);
}

// Any value other than "middle", including an empty one, means the ellipsis goes at the end.
bool SListBoxEx::IsMiddleEllipsis() const {
    return dottedMode_ == L"middle";
}

// kAutoIcon has no skin and lands in the default case; its picture is the item's own hIcon.
ISkinObj* SListBoxEx::GetImageSkin(ImageType type) const {
    switch (type) {
        case kIcon:
            return iconSkin_;
        case kCheck:
            return checkSkin_;
        case kRadio:
            return radioSkin_;
        default:
            return nullptr;
    }
}

int SListBoxEx::GetItemImageIndex(int index) const {
    const LBITEM* it = GetItem(index);
    return it ? it->nImage : 0;
}

// Skins belong to a scale, so both are fetched again by the names kept when the attributes were
// set.
void SListBoxEx::OnScaleChanged(int scale) {
    SListBox::OnScaleChanged(scale);
    if (!checkSkinName_.empty())
        checkSkin_ = GETSKIN(checkSkinName_, scale);
    if (!radioSkinName_.empty())
        radioSkin_ = GETSKIN(radioSkinName_, scale);
}

void SListBoxEx::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    CRect rc = GetClientRect();
    rt->PushClipRoundRect(rc, CPoint(ScaleInt(round_.x, scale_), ScaleInt(round_.y, scale_)));
    BeforePaint(rt);
    int h = GetItemHeight();
    int pos = GetScrollPos(TRUE);
    int first = pos / h;
    int count = (rc.Height() + h - 1) / h + 1;
    int gap = GetInterval();
    CRect pad(Px(itemPadding_[0], scale_), Px(itemPadding_[1], scale_), Px(itemPadding_[2], scale_),
              Px(itemPadding_[3], scale_));
    for (int i = first; i < GetCount() && i < first + count; ++i) {
        CRect item(0, 0, rc.Width(), h);
        // Each item after the first sits one gap below its predecessor.
        item.OffsetRect(rc.left, rc.top + h * i - pos + gap * i);
        // DrawItem fills only the rectangle it is given, so the padding strip around an item keeps
        // showing the list's background.
        item.DeflateRect(pad);
        DrawItem(rt, item, i);
    }
    rt->PopClip();
}

void SListBoxEx::DrawItem(SRenderTarget* rt, CRect& rc, int index) {
    const LBITEM* it = GetItem(index);
    if (!it)
        return;
    // Odd indexes take the second colour if one is set, giving striped rows. Selection or hover
    // may replace it below, but only when there is no item skin.
    COLORREF bg = crItemBg_;
    if ((index & 1) && crItemBg2_ != CR_INVALID)
        bg = crItemBg2_;
    COLORREF text = GetTextColor();
    int bgIndex = -1;
    int state = 0;
    // Selection is tested before hover, so a selected item under the mouse keeps its selected
    // look. The item skin's pictures are 0 normal, 1 hovered and 2 selected.
    if (index == curSel_) {
        state = itemSkin_ ? 2 : 0;
        if (itemSkin_)
            bgIndex = 2;
        else if (crItemSelBg_ != CR_INVALID)
            bg = crItemSelBg_;
        if (crSelText_ != CR_INVALID)
            text = crSelText_;
    } else if (index == hover_ && hotTrack_) {
        state = itemSkin_ ? 1 : 0;
        if (itemSkin_)
            bgIndex = 1;
        else if (crItemHotBg_ != CR_INVALID)
            bg = crItemHotBg_;
        if (crHoverText_ != CR_INVALID)
            text = crHoverText_;
    } else if (itemSkin_) {
        bgIndex = 0;
    }
    // The colour goes down first, so it shows through wherever the item skin is transparent.
    if (bg != CR_INVALID)
        rt->FillSolidRect(rc, bg);
    if (itemSkin_ && bgIndex >= 0)
        itemSkin_->DrawByIndex(rt, rc, bgIndex);

    CRect rcIcon;
    auto place = [&](CSize sz) {
        int x = iconX_.parsed ? iconX_.ToPixel(scale_) : 0;
        // Without iconY_ a 16-pixel image at item height 20 starts 2 pixels below rc.top; an image
        // taller than the item starts at rc.top instead of above it.
        int y = iconY_.parsed ? iconY_.ToPixel(scale_) : std::max<int>(0, (GetItemHeight() - sz.cy) / 2);
        return CRect(CPoint(rc.left + x, rc.top + y), sz);
    };
    if (imageType_ == kAutoIcon && it->hIcon) {
        CSize sz(Px(iconSize_[0], scale_), Px(iconSize_[1], scale_));
        rcIcon = place(sz);
        rt->DrawIconEx(rcIcon.left, rcIcon.top, it->hIcon, sz.cx, sz.cy);
    } else if (it->nImage != -1 && GetImageSkin(imageType_)) {
        ISkinObj* skin = GetImageSkin(imageType_);
        rcIcon = place(skin->GetSkinSize());
        skin->DrawByIndex(rt, rcIcon, imageType_ == kIcon ? it->nImage : state);
    }

    CRect rcText = rc;
    // The text starts after the image's width plus textX_: a 16-pixel image and a textX_ of 6 put
    // it at rc.left + 22.
    rcText.left = rc.left + rcIcon.Width();
    if (textX_.parsed)
        rcText.left += textX_.ToPixel(scale_);
    // Only centre and right are taken over from textAlign_. Vertical placement is decided by
    // textY_: a set value fixes the top, otherwise the line is centred vertically.
    UINT fmt = DT_SINGLELINE | (textAlign_ & (DT_CENTER | DT_RIGHT));
    if (textY_.parsed)
        rcText.top = rc.top + textY_.ToPixel(scale_);
    else
        fmt |= DT_VCENTER;
    SStringW str = GetText(index);
    // The string itself is shortened before drawing, because DrawText's flag can only cut at the
    // end and not in the middle.
    if (textAlign_ & DT_END_ELLIPSIS) {
        fmt |= DT_END_ELLIPSIS;
        RECT none{};
        str = IsMiddleEllipsis() ? SUiUtil::EllipsizeMiddle(str, this, none)
                                 : SUiUtil::EllipsizeEnd(str, this, none);
    }
    // The target is shared with whatever is painted next, so its text colour is put back
    // afterwards.
    COLORREF old = rt->GetTextColor();
    rt->SetTextColor(text);
    rt->DrawText(str.c_str(), str.GetLength(), &rcText, fmt, alpha_);
    rt->SetTextColor(old);
}

CSize SListBoxEx::GetDesiredSize(int, int) {
    int count = GetCount();
    int imageW = 0;
    if (imageType_ == kAutoIcon)
        imageW = Px(iconSize_[0], scale_);
    else if (ISkinObj* s = GetImageSkin(imageType_))
        imageW = s->GetSkinSize().cx;
    // Only positive offsets widen the list; a negative one does not reduce the width.
    if (iconX_.parsed && iconX_.ToPixel(scale_) > 0)
        imageW += iconX_.ToPixel(scale_);
    if (textX_.parsed && textX_.ToPixel(scale_) > 0)
        imageW += textX_.ToPixel(scale_);
    // The widest item is taken to be the one with the most characters.
    int longest = -1;
    // The -1 test comes first so that GetText is not asked for index -1. Equal lengths keep the
    // earlier item, and an empty list leaves longest at -1 and the text width at 0.
    for (int i = 0; i < count; ++i)
        if (longest < 0 || GetText(i).GetLength() > GetText(longest).GetLength())
            longest = i;
    int textW = 0;
    if (longest >= 0) {
        // Nothing is drawn here: one pixel is enough for a target that only measures, but the
        // list's font has to be selected first.
        SRenderTarget measure(1, 1);
        measure.SelectFont(GetFontDesc().ToLogFont(scale_));
        SStringW t = GetText(longest);
        textW = measure.MeasureText(t.c_str(), t.GetLength()).cx;
    }
    CRect m = GetMargin(), pad = GetPadding();
    // Gaps lie between items only, hence count - 1 of them: three items of 20 with an interval of
    // 4 need 60 + 8 = 68 pixels plus margin and padding.
    int h = m.top + m.bottom + count * GetItemHeight() + pad.top + pad.bottom;
    if (count > 1)
        h += (count - 1) * GetInterval();
    return CSize(imageW + textW + m.left + m.right, h);
}

// Repaints the whole control, not just one row; an index out of range or a hidden list is ignored.
void SListBoxEx::RedrawItem(int index) {
    if (index >= 0 && index < GetCount() && IsVisible(TRUE))
        Invalidate();
}

void SListBoxEx::OnLButtonDown(UINT flags, CPoint pt) {
    // A press that hits neither scroll bar nor item skips SListBox and gets only the plain window
    // handling.
    if (HitScrollBar(pt) < 0 && HitTest(pt) < 0) {
        SWindow::OnLButtonDown(flags, pt);
        return;
    }
    SListBox::OnLButtonDown(flags, pt);
}

void SListBoxEx::OnMouseMove(UINT flags, CPoint pt) {
    // The base updates hover_, so the old value is saved first; the tooltip text is then set only
    // when the mouse enters a different item.
    int old = hover_;
    SListBox::OnMouseMove(flags, pt);
    if (hover_ != old && hover_ >= 0)
        SetToolTipText(GetText(hover_).c_str());
}

}  // namespace SOUI
