/*
 * Builds the columns from layout XML, shares the header's width over them and paints them. Loading
 * keeps each column's width as a weight by position and its padding by data index; a size change
 * turns the weights into pixel widths, and drawing finds the padding through the item's iOrder.
 * Width sharing has to be on before the columns load, because weights are recorded only then.
 */
#include "uikit/SHeaderCtrlEx.h"

#include <cwchar>

#include "shipped/soui/SApplication.h"

namespace SOUI {

HRESULT SHeaderCtrlEx::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"matchparent") {
        // Decimal, or hexadecimal with 0x; only 1 switches sharing on.
        matchParent_ = static_cast<int>(wcstol(v.c_str(), nullptr, 0));
        return S_FALSE;
    }
    if (n == L"dividerskin") {
        ISkinObj* s = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !s)
            return E_INVALIDARG;
        dividerSkin_ = s;
        dividerSkinName_ = v;
        return S_OK;
    }
    if (n == L"dividerright")
        return dividerRight_ = ParseBool(v), S_OK;
    return SHeaderCtrl::OnSetAttribute(n, v0, loading);
}

// The stored name is kept for this: the divider skin is looked up again for the new scale.
void SHeaderCtrlEx::OnScaleChanged(int scale) {
    SHeaderCtrl::OnScaleChanged(scale);
    if (!dividerSkinName_.empty())
        dividerSkin_ = GETSKIN(dividerSkinName_, scale);
}

BOOL SHeaderCtrlEx::LoadItems(pugi::xml_node itemsNode) {
    if (!itemsNode)
        return FALSE;
    for (auto it : itemsNode.children()) {
        if (_stricmp(it.name(), "item") != 0)
            continue;
        SStringW text = Utf8ToW(it.text().get());
        text.Trim();
        if (App())
            text = App()->ResolveRef(text);
        // Only the number of the width counts, as pixels.
        SLayoutSize w(50, GetDefaultUnit());
        SStringW wtext = Utf8ToW(it.attribute("width").as_string("50"));
        if (App())
            wtext = App()->ResolveRef(wtext);
        SLayoutSize::Parse(wtext, w);
        std::array<int, 4> pad{0, 0, 0, 0};
        // Missing numbers stay 0 and extra ones are ignored: "4,2" gives left 4, top 2, right 0,
        // bottom 0.
        auto parts = SplitList(Utf8ToW(it.attribute("itemPadding").as_string("0,0,0,0")));
        for (size_t i = 0; i < parts.size() && i < 4; ++i)
            pad[i] = static_cast<int>(wcstol(parts[i].c_str(), nullptr, 10));
        int width = static_cast<int>(w.value);
        if (IsMatchParent())
            weights_.push_back(width);
        int sort = it.attribute("sortFlag").as_int(0);
        int index = InsertItem(-1, text.c_str(), width, sort == 1 ? ST_UP : (sort == 2 ? ST_DOWN : ST_NULL),
                               it.attribute("userData").as_llong(0),
                               ParseBool(Utf8ToW(it.attribute("visible").as_string("1"))));
        // Stored by iOrder, not by position, to match the lookup in GetItemPadding; the resize
        // fills gaps with zero padding.
        int order = items_[index].iOrder;
        if (static_cast<int>(paddings_.size()) <= order)
            paddings_.resize(order + 1, std::array<int, 4>{0, 0, 0, 0});
        paddings_[order] = pad;
    }
    lastScale_ = scale_;
    if (IsMatchParent())
        fixWidth_ = TRUE;
    return TRUE;
}

// An index outside the stored paddings gets zero insets. The result holds four insets for
// DeflateRect, not a rectangle.
CRect SHeaderCtrlEx::GetItemPadding(int order) const {
    if (order < 0 || order >= static_cast<int>(paddings_.size()))
        return CRect();
    const auto& p = paddings_[order];
    auto px = [this](int v) { return SLayoutSize(v, GetDefaultUnit()).ToPixel(scale_); };
    return CRect(px(p[0]), px(p[1]), px(p[2]), px(p[3]));
}

void SHeaderCtrlEx::OnSize(UINT, CSize) {
    if (IsMatchParent())
        ShareOutWidth(rcWnd_.Width());
}

// Each weighted column after the first one gets total * weight / sum, rounded down, and the first
// takes the remainder, so no pixel is lost to rounding. Weights 100, 50, 50 over 401 pixels give
// 100 to each of the last two and 201 to the first. Columns of weight zero keep their cx.
void SHeaderCtrlEx::ShareOutWidth(int total) {
    int count = std::min<int>(GetItemCount(), static_cast<int>(weights_.size()));
    if (count == 0)
        return;  // no column to share out to
    long long sum = 0;
    for (int i = 0; i < count; ++i)
        sum += weights_[i];
    int first = 0;
    while (first < count && weights_[first] == 0)
        ++first;
    // When all weights are zero, the first column takes the whole width; the loop below skips the
    // others and so never divides by the zero sum.
    if (first == count)
        first = 0;
    int remainder = total;
    for (int i = count - 1; i > first; --i) {
        if (weights_[i] == 0)
            continue;
        int w = static_cast<int>(total * static_cast<long long>(weights_[i]) / sum);
        items_[i].cx = w;
        remainder -= w;
    }
    items_[first].cx = remainder;
}

void SHeaderCtrlEx::DrawItem(SRenderTarget* rt, const CRect& rc0, const SHDITEM& item) {
    CRect rc = rc0;
    // The item must be a reference into items_; a copy would give a meaningless position.
    int position = static_cast<int>(&item - items_.data());
    if (dividerSkin_ && position > 0) {
        dividerSkin_->DrawByState(rt, CRect(rc.left, rc.top, rc.left + 1, rc.bottom), item.state);
        // Gives up the divider's pixel so that the item skin does not paint over it.
        rc.left += 1;
    }
    if (dividerSkin_ && dividerRight_ && position == GetItemCount() - 1) {
        dividerSkin_->DrawByState(rt, CRect(rc.right - 1, rc.top, rc.right, rc.bottom), item.state);
        rc.right -= 1;
    }
    if (!item.bVisible)
        return;
    if (itemSkin_)
        itemSkin_->DrawByState(rt, rc, item.state);
    SStringW text =
        App() ? App()->TrText(item.strText, container_ ? container_->GetTranslatorContext() : SStringW())
              : item.strText;
    CRect rcText = rc;
    rcText.DeflateRect(GetItemPadding(item.iOrder));
    rt->DrawText(text.c_str(), text.GetLength(), &rcText, textAlign_, alpha_);
    if (item.stFlag != ST_NULL && sortSkin_) {
        CSize sz = sortSkin_->GetSkinSize();
        // The sort mark sits opposite right-aligned text, otherwise at the right: with rc.right
        // 100 and a mark 8 wide, x is 90.
        int x = (textAlign_ & DT_RIGHT) ? rc.left + 2 : rc.right - 2 - sz.cx;
        CRect mark(CPoint(x, rc.top + (rc.Height() - sz.cy) / 2), sz);
        sortSkin_->DrawByIndex(rt, mark, item.stFlag == ST_UP ? 0 : 1);
    }
}

// Bypasses SHeaderCtrl's handler, which keeps the resize cursor away.
BOOL SHeaderCtrlEx::OnSetCursor(const CPoint& pt) {
    return SWindow::OnSetCursor(pt);
}

}  // namespace SOUI
