/*
 * Keeps a row of columns, draws them and turns mouse input into resizing, swapping and click
 * events. items_ is in display order, while each item's iOrder holds its data index and travels
 * with it. GetItemRect adds up the visible widths, and painting, hit testing and dragging all
 * build on it. A button press sets drag_ to a press or a resize, mouse moves may turn the press
 * into a swap, and the release commits the result and fires the event. Widths are pixels at
 * lastScale_ and are converted when the scale changes.
 */
#include "shipped/soui/SHeaderCtrl.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {
constexpr int kEdge = 4;  // pixels either side of a column edge that resize it
}

SHeaderCtrl::SHeaderCtrl() {
    textAlign_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
}

HRESULT SHeaderCtrl::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    // References are resolved for the attributes handled here; the base class gets the raw v0.
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"itemskin" || n == L"sortskin") {
        ISkinObj* s = v.empty() ? nullptr : GETSKIN(v, scale_);
        // An empty value clears the skin, while an unknown name is refused and leaves the old skin
        // and name in place.
        if (!v.empty() && !s)
            return E_INVALIDARG;
        (n == L"itemskin" ? itemSkin_ : sortSkin_) = s;
        (n == L"itemskin" ? itemSkinName_ : sortSkinName_) = v;
        return S_OK;
    }
    if (n == L"fixwidth")
        return fixWidth_ = ParseBool(v), S_FALSE;
    if (n == L"itemswapenable")
        return itemSwapEnable_ = ParseBool(v), S_FALSE;
    if (n == L"sortheader")
        return sortHeader_ = ParseBool(v), S_FALSE;
    return SWindow::OnSetAttribute(n, v0, loading);
}

BOOL SHeaderCtrl::CreateChildren(pugi::xml_node node) {
    pugi::xml_node items;
    // Tag names are compared without case, and the last <items> element wins. Without one,
    // LoadItems gets an empty node and the header simply has no columns.
    for (auto c : node.children())
        if (_stricmp(c.name(), "items") == 0)
            items = c;
    LoadItems(items);
    return TRUE;
}

BOOL SHeaderCtrl::LoadItems(pugi::xml_node itemsNode) {
    if (!itemsNode)
        return FALSE;
    for (auto it : itemsNode.children()) {
        if (_stricmp(it.name(), "item") != 0)
            continue;
        SStringW text = Utf8ToW(it.text().get());
        text.Trim();
        if (App())
            text = App()->ResolveRef(text);
        SLayoutSize w(50, GetDefaultUnit());
        SLayoutSize::Parse(Utf8ToW(it.attribute("width").as_string("50")), w);
        int sort = it.attribute("sortFlag").as_int(0);
        // Widths are stored in pixels at the current scale. A sortFlag of 1 is up, 2 is down, and
        // other values mean no mark.
        InsertItem(-1, text.c_str(), w.ToPixel(scale_), sort == 1 ? ST_UP : (sort == 2 ? ST_DOWN : ST_NULL),
                   it.attribute("userData").as_llong(0),
                   ParseBool(Utf8ToW(it.attribute("visible").as_string("1"))));
    }
    lastScale_ = scale_;
    return TRUE;
}

int SHeaderCtrl::InsertItem(int index, const wchar_t* text, int width, SHDSORTFLAG sort, LPARAM data,
                            bool visible) {
    SHDITEM item;
    item.strText = text ? text : L"";
    item.cx = std::max(width, 0);
    item.stFlag = sort;
    item.lParam = data;
    item.bVisible = visible;
    if (index < 0 || index > GetItemCount())
        index = GetItemCount();
    // The data index of a new column is its insertion place; later columns move up.
    for (auto& it : items_)
        if (it.iOrder >= index)
            ++it.iOrder;
    // The shift goes by iOrder, not by position. With data indexes 2, 0, 1 on display, an
    // insertion at 1 gives 3, 1, 0, 2: still each index once.
    item.iOrder = index;
    items_.insert(items_.begin() + index, item);
    lastScale_ = scale_;
    Invalidate();
    return index;
}

BOOL SHeaderCtrl::DeleteItem(int index) {
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    // Read before the erase, which invalidates the item. Closing the gap keeps the indexes dense:
    // deleting position 1 of 2, 0, 1 leaves 1, 0.
    int order = items_[index].iOrder;
    items_.erase(items_.begin() + index);
    for (auto& it : items_)
        if (it.iOrder > order)
            --it.iOrder;
    Invalidate();
    return TRUE;
}

void SHeaderCtrl::DeleteAllItems() {
    items_.clear();
    Invalidate();
}

const SHDITEM* SHeaderCtrl::GetItemPtr(int index) const {
    return (index >= 0 && index < GetItemCount()) ? &items_[index] : nullptr;
}

BOOL SHeaderCtrl::GetItem(int index, SHDITEM* item) const {
    const SHDITEM* p = GetItemPtr(index);
    if (!p || !item)
        return FALSE;
    *item = *p;
    return TRUE;
}

BOOL SHeaderCtrl::SetItemText(int index, const wchar_t* text) {
    if (!GetItemPtr(index))
        return FALSE;
    items_[index].strText = text ? text : L"";
    Invalidate();
    return TRUE;
}

// A hidden column answers 0 but keeps its cx, so it takes no room in the sums and returns at its
// old width when shown again.
int SHeaderCtrl::GetItemWidth(int index) const {
    const SHDITEM* p = GetItemPtr(index);
    return (p && p->bVisible) ? p->cx : 0;
}

BOOL SHeaderCtrl::SetItemWidth(int index, int cx) {
    if (!GetItemPtr(index) || cx < 0)
        return FALSE;
    items_[index].cx = cx;
    Invalidate();
    // Fired on every accepted call, even when cx equals the old width.
    FireItemChanged(index, false);
    return TRUE;
}

BOOL SHeaderCtrl::SetItemSort(int index, SHDSORTFLAG flag) {
    if (!GetItemPtr(index))
        return FALSE;
    items_[index].stFlag = flag;
    Invalidate();
    return TRUE;
}

BOOL SHeaderCtrl::SetItemVisible(int index, bool visible) {
    if (!GetItemPtr(index))
        return FALSE;
    items_[index].bVisible = visible;
    Invalidate();
    FireItemChanged(index, false);
    return TRUE;
}

BOOL SHeaderCtrl::IsItemVisible(int index) const {
    const SHDITEM* p = GetItemPtr(index);
    return p && p->bVisible;
}

int SHeaderCtrl::GetTotalWidth() const {
    int w = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        w += GetItemWidth(i);
    return w;
}

// Walks the columns before index, so the cost grows with the index. A hidden column yields an
// empty rectangle at the place where it would stand.
CRect SHeaderCtrl::GetItemRect(int index) const {
    CRect rc = GetClientRect();
    int x = rc.left;
    for (int i = 0; i < index && i < GetItemCount(); ++i)
        x += GetItemWidth(i);
    return CRect(x, rc.top, x + GetItemWidth(index), rc.bottom);
}

int SHeaderCtrl::HitTest(CPoint pt, bool* onEdge) const {
    if (onEdge)
        *onEdge = false;
    CRect rc = GetClientRect();
    if (pt.y < rc.top || pt.y >= rc.bottom)
        return -1;
    int edge = ScaleInt(kEdge, scale_);
    for (int i = 0; i < GetItemCount(); ++i) {
        if (!items_[i].bVisible)
            continue;
        CRect r = GetItemRect(i);
        // The edge is tested before the inside, so a point just past a column still resizes that
        // column. With columns at 0..50 and 50..120 and an edge of 4, x = 53 answers column 0 on
        // its edge; without onEdge the same point answers column 1. A header with fixWidth_
        // reports no edges.
        if (onEdge && !fixWidth_ && std::abs(pt.x - r.right) <= edge) {
            *onEdge = true;
            return i;
        }
        if (pt.x >= r.left && pt.x < r.right)
            return i;
    }
    return -1;
}

void SHeaderCtrl::OnScaleChanged(int scale) {
    if (!itemSkinName_.empty())
        itemSkin_ = GETSKIN(itemSkinName_, scale);
    if (!sortSkinName_.empty())
        sortSkin_ = GETSKIN(sortSkinName_, scale);
    // Going from 100 to 150 turns a width of 50 into 75. The division rounds down, and lastScale_
    // has to be updated afterwards so that the next change starts from the scale these widths now
    // have.
    if (lastScale_ > 0 && lastScale_ != scale)
        for (auto& it : items_)
            it.cx = it.cx * scale / lastScale_;
    lastScale_ = scale;
}

void SHeaderCtrl::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    BeforePaint(rt);
    for (int i = 0; i < GetItemCount(); ++i)
        DrawItem(rt, GetItemRect(i), items_[i]);
    // swapTarget_ runs from 0 to the item count. The count itself means behind the last column, so
    // the marker then stands at that column's right edge.
    if (drag_ == DRAG_SWAP && swapTarget_ >= 0) {
        // Where the dragged column would land.
        CRect r = swapTarget_ < GetItemCount() ? GetItemRect(swapTarget_) : GetItemRect(GetItemCount() - 1);
        int x = swapTarget_ < GetItemCount() ? r.left : r.right;
        rt->FillSolidRect(CRect(x - 1, r.top, x + 1, r.bottom), RGBA(0x33, 0x66, 0xCC, 0xFF));
    }
}

void SHeaderCtrl::DrawItem(SRenderTarget* rt, const CRect& rc, const SHDITEM& item) {
    if (!item.bVisible || rc.IsRectEmpty())
        return;
    if (itemSkin_) {
        itemSkin_->DrawByState(rt, rc, item.state);
    } else {
        // Pushed wins over hover when both bits are set.
        COLORREF bg = (item.state & WndState_PushDown) ? RGBA(0xD8, 0xD8, 0xD8, 0xFF)
                      : (item.state & WndState_Hover)  ? RGBA(0xEA, 0xEA, 0xEA, 0xFF)
                                                       : RGBA(0xF4, 0xF4, 0xF4, 0xFF);
        rt->FillSolidRect(rc, bg);
        rt->FillSolidRect(CRect(rc.right - 1, rc.top, rc.right, rc.bottom), RGBA(0xC8, 0xC8, 0xC8, 0xFF));
        rt->FillSolidRect(CRect(rc.left, rc.bottom - 1, rc.right, rc.bottom), RGBA(0xC8, 0xC8, 0xC8, 0xFF));
    }
    SStringW text =
        App() ? App()->TrText(item.strText, container_ ? container_->GetTranslatorContext() : SStringW())
              : item.strText;
    CRect rcText = rc;
    rcText.DeflateRect(ScaleInt(4, scale_), 0);
    rt->DrawText(text.c_str(), text.GetLength(), &rcText, textAlign_, alpha_);
    if (item.stFlag != ST_NULL) {
        int gap = ScaleInt(2, scale_);
        CSize sz = sortSkin_ ? sortSkin_->GetSkinSize() : CSize(ScaleInt(7, scale_), ScaleInt(4, scale_));
        // The mark sits at the right end, or at the left when the text is right-aligned. With
        // rc.right = 100, a gap of 2 and a mark 7 wide, x is 90.
        int x = (textAlign_ & DT_RIGHT) ? rc.left + gap : rc.right - gap - sz.cx - 1;
        CRect mark(CPoint(x, rc.top + (rc.Height() - sz.cy) / 2), sz);
        if (sortSkin_) {
            sortSkin_->DrawByIndex(rt, mark, item.stFlag == ST_UP ? 0 : 1);
        } else {
            // A small triangle made of shrinking lines.
            COLORREF c = RGBA(0x70, 0x70, 0x70, 0xFF);
            for (int row = 0; row < mark.Height(); ++row) {
                // A mark of 7 by 4 gets insets 0, 0, 1, 2, so its lines are 7, 7, 5 and 3 pixels
                // wide. For ST_UP the rows are laid from the bottom upwards, which puts the narrow
                // end on top.
                int inset = row * mark.Width() / (2 * mark.Height());
                int y = item.stFlag == ST_UP ? mark.bottom - 1 - row : mark.top + row;
                rt->FillSolidRect(CRect(mark.left + inset, y, mark.right - inset, y + 1), c);
            }
        }
    }
}

CSize SHeaderCtrl::GetDesiredSize(int wid, int hei) {
    CSize sz = SWindow::GetDesiredSize(wid, hei);
    CRect pad = GetPadding();
    // A one-pixel target is enough, since it only serves to measure the font.
    SRenderTarget rt(1, 1);
    rt.SelectFont(GetFontDesc().ToLogFont(scale_));
    int h = rt.MeasureText(L"Ag", 2).cy + ScaleInt(8, scale_);
    // The header asks for at least the room of its visible columns and one line of text, even if
    // the base class wants less.
    return CSize(std::max<int>(sz.cx, GetTotalWidth() + pad.left + pad.right),
                 std::max<int>(sz.cy, h + pad.top + pad.bottom));
}

void SHeaderCtrl::SetItemState(int index, DWORD state) {
    // An index out of range is ignored, so callers may pass hotItem_ while it is -1. An unchanged
    // state causes no repaint.
    if (!GetItemPtr(index) || items_[index].state == state)
        return;
    items_[index].state = state;
    InvalidateRect(GetItemRect(index));
}

// The index must be valid, for items_ is read without a check. changing is true for the steps of a
// resize drag and false once a width or visibility is settled.
void SHeaderCtrl::FireItemChanged(int index, bool changing) {
    if (changing) {
        EventHeaderItemChanging e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iItem = index;
        e.nWidth = items_[index].cx;
        FireEvent(e);
    } else {
        EventHeaderItemChanged e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iItem = index;
        e.nWidth = items_[index].cx;
        FireEvent(e);
    }
}

void SHeaderCtrl::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    bool edge = false;
    int i = HitTest(pt, &edge);
    dragStart_ = pt;
    dragItem_ = i;
    swapTarget_ = -1;
    if (i < 0) {
        drag_ = DRAG_NONE;
        return;
    }
    if (edge) {
        drag_ = DRAG_RESIZE;
        // The width at the press is the base for the whole drag, so rounding or clamping in one
        // move does not carry into the next.
        dragStartWidth_ = items_[i].cx;
        return;
    }
    drag_ = DRAG_PRESS;
    if (sortHeader_ || itemSwapEnable_)
        SetItemState(i, WndState_PushDown);
}

void SHeaderCtrl::OnMouseMove(UINT flags, CPoint pt) {
    SWindow::OnMouseMove(flags, pt);
    if (drag_ == DRAG_RESIZE && dragItem_ >= 0) {
        // With a start width of 80 pressed at x = 200, the mouse at 170 gives 50, and at 100 the
        // result of -20 is held at 0.
        int cx = std::max(0, static_cast<int>(dragStartWidth_ + pt.x - dragStart_.x));
        if (cx != items_[dragItem_].cx) {
            items_[dragItem_].cx = cx;
            FireItemChanged(dragItem_, true);
            Invalidate();
        }
        return;
    }
    // Shorter moves stay a press, so a slightly shaky click still counts as one. Once this turns
    // into a swap, the release fires no click.
    if (drag_ == DRAG_PRESS && itemSwapEnable_ && std::abs(pt.x - dragStart_.x) > ScaleInt(kEdge, scale_))
        drag_ = DRAG_SWAP;
    if (drag_ == DRAG_SWAP) {
        // Drop place: before the column whose left half holds the point.
        int target = GetItemCount();
        for (int i = 0; i < GetItemCount(); ++i) {
            CRect r = GetItemRect(i);
            if (items_[i].bVisible && pt.x < r.left + r.Width() / 2) {
                target = i;
                break;
            }
        }
        if (target != swapTarget_) {
            swapTarget_ = target;
            Invalidate();
        }
        return;
    }
    if (drag_ == DRAG_NONE) {
        int i = HitTest(pt);
        if (i != hotItem_) {
            // The old column is cleared before the new one is marked; either may be -1, which
            // SetItemState ignores.
            SetItemState(hotItem_, 0);
            hotItem_ = i;
            SetItemState(hotItem_, WndState_Hover);
        }
    }
}

void SHeaderCtrl::OnLButtonUp(UINT flags, CPoint pt) {
    // The drag state is copied and reset before the base class runs, so whatever that call
    // triggers already sees the drag as over.
    auto drag = drag_;
    int item = dragItem_;
    drag_ = DRAG_NONE;
    dragItem_ = -1;
    SWindow::OnLButtonUp(flags, pt);
    if (item < 0)
        return;
    SetItemState(item, HitTest(pt) == item ? DWORD(WndState_Hover) : DWORD(0));
    if (drag == DRAG_RESIZE) {
        FireItemChanged(item, false);
    } else if (drag == DRAG_SWAP) {
        int target = swapTarget_;
        swapTarget_ = -1;
        // The item is taken out before it is put back, so places behind it move down by one.
        // Dragging column 1 to target 3 gives 2; targets 1 and 2 both give 1, which is no move.
        int newIndex = target > item ? target - 1 : target;
        if (target >= 0 && newIndex != item) {
            // The whole item moves, iOrder included, so the data index survives the swap. The
            // event reports display positions.
            SHDITEM moved = items_[item];
            items_.erase(items_.begin() + item);
            items_.insert(items_.begin() + newIndex, moved);
            EventHeaderItemSwap e(this);
            e.idFrom = GetID();
            e.nameFrom = GetName();
            e.iOldIndex = item;
            e.iNewIndex = newIndex;
            FireEvent(e);
        }
        Invalidate();
    } else if (drag == DRAG_PRESS && sortHeader_ && HitTest(pt) == item) {
        // A click needs the press and the release on the same column, with no swap begun between
        // them.
        EventHeaderClick e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iItem = item;
        FireEvent(e);
    }
}

void SHeaderCtrl::OnMouseLeave() {
    // During a drag the column keeps its look until OnLButtonUp sets it.
    if (drag_ == DRAG_NONE) {
        SetItemState(hotItem_, 0);
        hotItem_ = -1;
    }
    SWindow::OnMouseLeave();
}

BOOL SHeaderCtrl::OnSetCursor(const CPoint& pt) {
    bool edge = false;
    // The resize cursor stays for the whole drag, even when the pointer has run ahead of the edge.
    if (drag_ == DRAG_RESIZE || (HitTest(pt, &edge) >= 0 && edge)) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_SIZEWE));
        return TRUE;
    }
    return SWindow::OnSetCursor(pt);
}

}  // namespace SOUI
