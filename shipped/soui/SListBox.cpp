/*
 * Keeps a vector of rows and converts between row index and pixels through one row height and the
 * vertical scroll offset, which painting, hit testing and scrolling share. Mouse and keyboard
 * choices end in NotifySelChange, which asks listeners first and then stores the result through
 * SetCurSel; calling SetCurSel directly raises no events. Inserting or deleting a row also shifts
 * the selected index and refreshes the scroll range. Icons are raw handles owned by the rows, so
 * the code that removes rows must free them by hand.
 */
#include "shipped/soui/SListBox.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

SListBox::SListBox() {
    textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
}

SListBox::~SListBox() {
    DeleteAll();
}

HRESULT SListBox::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    // References are resolved for the attributes handled here; the base class gets the unresolved
    // text. Names are compared in lower case, so the caller must pass them that way.
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"itemheight") {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value <= 0)
            return E_INVALIDARG;
        itemHeight_ = s;
        if (!loading)
            UpdateScrollBar();
        return S_OK;
    }
    struct {
        const wchar_t* name;
        SLayoutSize* field;
    } pos[] = {{L"icon-x", &iconX_}, {L"icon-y", &iconY_}, {L"text-x", &textX_}, {L"text-y", &textY_}};
    // A failed parse leaves the field as it was, including its parsed flag, which drawing uses to
    // tell a set position from an unset one.
    for (auto& p : pos)
        if (n == p.name)
            return SLayoutSize::Parse(v, *p.field) ? S_OK : E_INVALIDARG;
    struct {
        const wchar_t* name;
        COLORREF* field;
    } colors[] = {{L"coloritembkgnd", &crItemBg_},
                  {L"coloritembkgnd2", &crItemBg2_},
                  {L"coloritemselbkgnd", &crItemSelBg_},
                  {L"coloritemhotbkgnd", &crItemHotBg_},
                  {L"colorseltext", &crSelText_}};
    for (auto& c : colors)
        if (n == c.name)
            return ParseColor(v, *c.field) ? S_OK : E_INVALIDARG;
    if (n == L"itemskin" || n == L"iconskin") {
        // An empty value clears the skin. The name is kept beside the pointer so OnScaleChanged
        // can fetch the skin again for another scale.
        ISkinObj* s = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !s)
            return E_INVALIDARG;
        (n == L"itemskin" ? itemSkin_ : iconSkin_) = s;
        (n == L"itemskin" ? itemSkinName_ : iconSkinName_) = v;
        return S_OK;
    }
    if (n == L"hottrack")
        return hotTrack_ = ParseBool(v), S_FALSE;
    if (n == L"cursel") {
        int x = 0;
        if (!ParseInt(v, x) || x < -1)
            return E_INVALIDARG;
        // During loading the index is only remembered, because SetCurSel refuses an index that has
        // no row yet; OnInitFinished applies it.
        if (loading)
            initSel_ = x;
        else
            SetCurSel(x);
        return S_OK;
    }
    return SPanel::OnSetAttribute(n, v0, loading);
}

BOOL SListBox::CreateChildren(pugi::xml_node node) {
    for (auto c : node.children()) {
        if (_stricmp(c.name(), "items") != 0)
            continue;
        for (auto it : c.children()) {
            if (_stricmp(it.name(), "item") != 0)
                continue;
            // The text attribute wins over the element's own text. A missing icon becomes -1,
            // meaning no image, and missing data becomes 0.
            SStringW text = Utf8ToW(it.attribute("text").value());
            if (text.empty())
                text = Utf8ToW(it.text().get());
            if (App())
                text = App()->ResolveRef(text);
            AddString(text.c_str(), it.attribute("icon").as_int(-1), it.attribute("data").as_llong(0));
        }
    }
    // Window children other than the item list are built as usual.
    pugi::xml_document rest;
    // The base class receives a temporary tree without the item lists, so it does not try to build
    // windows from them.
    pugi::xml_node root = rest.append_child("children");
    for (auto c : node.children())
        if (c.type() == pugi::node_element && _stricmp(c.name(), "items") != 0)
            root.append_copy(c);
    return SWindow::CreateChildren(root);
}

void SListBox::OnInitFinished(pugi::xml_node) {
    if (initSel_ >= 0)
        SetCurSel(initSel_);
}

// Skins are looked up by name for the new scale, and the row height in pixels may change too, so
// the scroll range is recomputed last.
void SListBox::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    if (!itemSkinName_.empty())
        itemSkin_ = GETSKIN(itemSkinName_, scale);
    if (!iconSkinName_.empty())
        iconSkin_ = GETSKIN(iconSkinName_, scale);
    UpdateScrollBar();
}

BOOL SListBox::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result) {
    if (msg == WM_DESTROY) {
        DeleteAll();
        result = 0;
        return TRUE;
    }
    // Rows store untranslated text and GetText translates on each call, so a repaint is enough.
    // The message is still reported as unhandled.
    if (msg == UM_SETLANGUAGE) {
        Invalidate();
        (void)wParam;
    }
    return FALSE;
}

// The default 20 dp gives 30 pixels at scale 150. The floor of 1 matters because hit testing,
// painting and paging divide by this height.
int SListBox::GetItemHeight() const {
    return std::max(1, itemHeight_.ToPixel(scale_));
}

BOOL SListBox::SetItemHeight(int cy) {
    if (cy <= 0)
        return FALSE;
    itemHeight_ = SLayoutSize(cy, unit_px);
    UpdateScrollBar();
    Invalidate();
    return TRUE;
}

// The content height is rows times row height, so 100 rows of 20 pixels make 2000. Call this after
// anything that changes either factor.
void SListBox::UpdateScrollBar() {
    CRect full = SWindow::GetClientRect();
    SetBarFromContent(TRUE, GetCount() * GetItemHeight(), full.Height());
    Invalidate();
}

void SListBox::UpdateChildrenPosition() {
    UpdateScrollBar();
    SPanel::UpdateChildrenPosition();
}

int SListBox::InsertString(int index, const wchar_t* text, int image, LPARAM data) {
    LBITEM item;
    item.strText = text ? text : L"";
    item.nImage = image;
    item.lParam = data;
    // The index is normalised before the selection is compared with it. With row 2 selected,
    // inserting at 1 moves the selection to 3, so the same item stays selected.
    if (index < 0 || index > GetCount())
        index = GetCount();
    items_.insert(items_.begin() + index, std::move(item));
    if (curSel_ >= index)
        ++curSel_;
    UpdateScrollBar();
    // A list sized to its content may need a new size from its parent after gaining a row.
    if (layoutParam_.width.IsWrap() || layoutParam_.height.IsWrap())
        if (parent_)
            parent_->RequestRelayout();
    return index;
}

int SListBox::InsertIconItem(int index, const wchar_t* text, HICON icon, LPARAM data) {
    int i = InsertString(index, text, -1, data);
    // The caller keeps its own handle and stays responsible for it.
    items_[i].hIcon = icon ? ::CopyIcon(icon) : nullptr;
    return i;
}

BOOL SListBox::DeleteString(int index) {
    if (index < 0 || index >= GetCount())
        return FALSE;
    // LBITEM has no destructor, so the icon must be destroyed before erase drops the handle.
    if (items_[index].hIcon)
        ::DestroyIcon(items_[index].hIcon);
    items_.erase(items_.begin() + index);
    // Deleting the selected row clears the selection without an event; deleting an earlier one
    // moves the index down by one.
    if (curSel_ == index)
        curSel_ = -1;
    else if (curSel_ > index)
        --curSel_;
    hover_ = -1;
    UpdateScrollBar();
    return TRUE;
}

// Runs on WM_DESTROY and again from the destructor. Clearing the vector after freeing the icons
// keeps the second run from destroying them twice.
void SListBox::DeleteAll() {
    for (auto& it : items_)
        if (it.hIcon)
            ::DestroyIcon(it.hIcon);
    items_.clear();
    curSel_ = hover_ = -1;
    sb_[1].nPos = 0;
    if (container_)
        UpdateScrollBar();
}

// The pointer refers into the vector, so inserting or deleting rows can invalidate it.
const LBITEM* SListBox::GetItem(int index) const {
    return (index >= 0 && index < GetCount()) ? &items_[index] : nullptr;
}

SStringW SListBox::GetText(int index, BOOL raw) const {
    const LBITEM* it = GetItem(index);
    if (!it)
        return SStringW();
    if (raw || !App())
        return it->strText;
    return App()->TrText(it->strText, container_ ? container_->GetTranslatorContext() : SStringW());
}

BOOL SListBox::SetText(int index, const wchar_t* text) {
    if (!GetItem(index))
        return FALSE;
    items_[index].strText = text ? text : L"";
    RedrawItem(index);
    return TRUE;
}

LPARAM SListBox::GetItemData(int index) const {
    const LBITEM* it = GetItem(index);
    return it ? it->lParam : 0;
}
BOOL SListBox::SetItemData(int index, LPARAM data) {
    if (!GetItem(index))
        return FALSE;
    items_[index].lParam = data;
    return TRUE;
}
int SListBox::GetItemImage(int index) const {
    const LBITEM* it = GetItem(index);
    return it ? it->nImage : -1;
}
BOOL SListBox::SetItemImage(int index, int image) {
    if (!GetItem(index))
        return FALSE;
    items_[index].nImage = image;
    RedrawItem(index);
    return TRUE;
}
// The list still owns the returned handle; the caller must not destroy it.
HICON SListBox::GetItemIcon(int index) const {
    const LBITEM* it = GetItem(index);
    return it ? it->hIcon : nullptr;
}

// Searches after start, so -1 begins at the first row and passing the last hit finds the next one.
// It compares the whole stored text, not the translation, and does not wrap around.
int SListBox::FindString(int start, const wchar_t* text) const {
    for (int i = std::max(start + 1, 0); i < GetCount(); ++i)
        if (items_[i].strText == (text ? text : L""))
            return i;
    return -1;
}

BOOL SListBox::SetCurSel(int index) {
    if (index >= GetCount())
        return FALSE;
    if (index < 0)
        index = -1;
    if (index == curSel_)
        return TRUE;
    // Both the old and the new row need repainting, one on each side of the assignment. RedrawItem
    // ignores -1, so having no selection needs no special case.
    RedrawItem(curSel_);
    curSel_ = index;
    RedrawItem(curSel_);
    return TRUE;
}

BOOL SListBox::NotifySelChange(int nOldSel, int nNewSel) {
    if (nNewSel >= GetCount() || nNewSel == nOldSel)
        return FALSE;
    // Listeners can veto here while the old selection is still in place.
    EventLBSelChanging changing(this);
    changing.idFrom = GetID();
    changing.nameFrom = GetName();
    changing.nOldSel = nOldSel;
    changing.nNewSel = nNewSel;
    FireEvent(changing);
    if (changing.bCancel)
        return FALSE;
    SetCurSel(nNewSel);
    EventLBSelChanged changed(this);
    changed.idFrom = GetID();
    changed.nameFrom = GetName();
    changed.nOldSel = nOldSel;
    // Reports the stored index, not the requested one, since SetCurSel checks the range again
    // after the first event's handlers have run.
    changed.nNewSel = curSel_;
    FireEvent(changed);
    return TRUE;
}

// A partly scrolled row counts as the top one: offset 50 with 20-pixel rows gives 2.
int SListBox::GetTopIndex() const {
    return GetScrollPos(TRUE) / GetItemHeight();
}

BOOL SListBox::SetTopIndex(int index) {
    if (index < 0 || index >= GetCount())
        return FALSE;
    OnScroll(TRUE, SB_THUMBPOSITION, index * GetItemHeight());
    return TRUE;
}

void SListBox::EnsureVisible(int index) {
    if (index < 0 || index >= GetCount())
        return;
    // Scrolls by the least amount needed. With 20-pixel rows, a 100-pixel page and offset 0, row 7
    // ends at 160, so the offset becomes 60.
    int h = GetItemHeight(), top = index * h, page = GetClientRect().Height();
    int pos = GetScrollPos(TRUE);
    if (top < pos)
        OnScroll(TRUE, SB_THUMBPOSITION, top);
    else if (top + h > pos + page)
        OnScroll(TRUE, SB_THUMBPOSITION, top + h - page);
}

// The index is not checked, and rows scrolled out of view get rectangles above or below the client
// area.
CRect SListBox::GetItemRect(int index) const {
    CRect rc = GetClientRect();
    int h = GetItemHeight();
    int top = rc.top + index * h - GetScrollPos(TRUE);
    return CRect(rc.left, top, rc.right, top + h);
}

void SListBox::RedrawItem(int index) {
    if (index >= 0 && index < GetCount())
        InvalidateRect(GetItemRect(index));
}

int SListBox::HitTest(CPoint pt) const {
    CRect rc = GetClientRect();
    if (!rc.PtInRect(pt))
        return -1;
    // At offset 50 with 20-pixel rows, a point 15 pixels down gives 65 / 20, row 3. Space below
    // the last row gives -1.
    int i = (pt.y - rc.top + GetScrollPos(TRUE)) / GetItemHeight();
    return i < GetCount() ? i : -1;
}

void SListBox::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    CRect rc = GetClientRect();
    rt->PushClipRect(rc);
    BeforePaint(rt);
    int h = GetItemHeight();
    int first = GetScrollPos(TRUE) / h;
    // Rounds up and adds one, because a partly hidden top row exposes another at the bottom. A
    // 100-pixel view at offset 50 touches rows 2 to 7, six in all.
    int count = (rc.Height() + h - 1) / h + 1;
    for (int i = first; i < GetCount() && i < first + count; ++i) {
        CRect item = GetItemRect(i);
        DrawItem(rt, item, i);
    }
    rt->PopClip();
}

void SListBox::DrawItem(SRenderTarget* rt, CRect& rc, int index) {
    COLORREF bg = crItemBg_;
    if ((index & 1) && crItemBg2_ != CR_INVALID)
        bg = crItemBg2_;
    COLORREF text = GetTextColor();
    int skinIndex = 0;
    // Selection takes precedence over hover. With an item skin the state shows through the skin
    // index, so the selected and hot colours are not used, though the normal row colour is still
    // filled beneath it.
    if (index == curSel_) {
        skinIndex = 2;
        if (!itemSkin_ && crItemSelBg_ != CR_INVALID)
            bg = crItemSelBg_;
        if (crSelText_ != CR_INVALID)
            text = crSelText_;
    } else if (index == hover_ && hotTrack_) {
        skinIndex = 1;
        if (!itemSkin_ && crItemHotBg_ != CR_INVALID)
            bg = crItemHotBg_;
    }
    if (bg != CR_INVALID)
        rt->FillSolidRect(rc, bg);
    if (itemSkin_)
        itemSkin_->DrawByIndex(rt, rc, skinIndex);
    const LBITEM& it = items_[index];
    CRect rcIcon;
    // An image from the icon skin is preferred; the row's own icon is drawn only when that does
    // not apply.
    if (iconSkin_ && it.nImage != -1) {
        CSize sz = iconSkin_->GetSkinSize();
        int x = iconX_.parsed ? iconX_.ToPixel(scale_) : 0;
        int y = iconY_.parsed ? iconY_.ToPixel(scale_) : std::max<int>(0, (rc.Height() - sz.cy) / 2);
        rcIcon = CRect(CPoint(rc.left + x, rc.top + y), sz);
        iconSkin_->DrawByIndex(rt, rcIcon, it.nImage);
    } else if (it.hIcon) {
        // Owned icons are drawn as a 16-pixel square at 100 %, so 24 pixels at scale 150.
        int s = ScaleInt(16, scale_);
        int x = iconX_.parsed ? iconX_.ToPixel(scale_) : 0;
        int y = iconY_.parsed ? iconY_.ToPixel(scale_) : std::max(0, (rc.Height() - s) / 2);
        rcIcon = CRect(CPoint(rc.left + x, rc.top + y), CSize(s, s));
        rt->DrawIconEx(rcIcon.left, rcIcon.top, it.hIcon, s, s);
    }
    CRect rcText = rc;
    // text-x counts from the icon's right edge, or from the row's left if there is none. With
    // icon-x 4, a 16-pixel icon and text-x 6, text starts at 26.
    rcText.left = rc.left + (rcIcon.IsRectEmpty() ? 0 : rcIcon.right - rc.left);
    if (textX_.parsed)
        rcText.left += textX_.ToPixel(scale_);
    UINT fmt = DT_SINGLELINE | (textAlign_ & (DT_CENTER | DT_RIGHT | DT_END_ELLIPSIS));
    if (textY_.parsed)
        rcText.top = rc.top + textY_.ToPixel(scale_);
    else
        fmt |= DT_VCENTER;
    // The previous colour is put back so a row's text colour does not leak into later drawing.
    COLORREF old = rt->GetTextColor();
    rt->SetTextColor(text);
    SStringW str = GetText(index);
    rt->DrawText(str.c_str(), str.GetLength(), &rcText, fmt, alpha_);
    rt->SetTextColor(old);
}

CSize SListBox::GetDesiredSize(int wid, int hei) {
    CRect pad = GetPadding();
    int count = GetCount();
    int textW = 0;
    // This tiny target exists only to measure text in the list's font; nothing is drawn on it.
    SRenderTarget measure(1, 1);
    measure.SelectFont(GetFontDesc().ToLogFont(scale_));
    for (int i = 0; i < count; ++i) {
        SStringW t = GetText(i);
        textW = std::max<int>(textW, measure.MeasureText(t.c_str(), t.GetLength()).cx);
    }
    // Negative offsets are counted as 0, so they cannot shrink the width. The offered width and
    // height play no part in the result.
    int iconW = iconSkin_ ? iconSkin_->GetSkinSize().cx : 0;
    if (iconX_.parsed)
        iconW += std::max(0, iconX_.ToPixel(scale_));
    if (textX_.parsed)
        iconW += std::max(0, textX_.ToPixel(scale_));
    (void)wid;
    (void)hei;
    return CSize(iconW + textW + pad.left + pad.right, count * GetItemHeight() + pad.top + pad.bottom);
}

void SListBox::SetHover(int index) {
    if (index == hover_)
        return;
    int old = hover_;
    hover_ = index;
    // The hovered index is tracked in either mode, but it changes the drawing only with hot
    // tracking, so the repaint is skipped otherwise.
    if (hotTrack_) {
        RedrawItem(old);
        RedrawItem(hover_);
    }
}

void SListBox::OnLButtonDown(UINT flags, CPoint pt) {
    if (HitScrollBar(pt) >= 0) {
        SPanel::OnLButtonDown(flags, pt);
        return;
    }
    SPanel::OnLButtonDown(flags, pt);
    int i = HitTest(pt);
    // Without hot tracking the press selects; with it, the choice waits for the release, so the
    // user can slide to another row first.
    if (i >= 0 && !hotTrack_)
        NotifySelChange(curSel_, i);
}

void SListBox::OnLButtonUp(UINT flags, CPoint pt) {
    // Read before the base handler runs, as that may change the press state. A release without a
    // press on this list selects nothing.
    bool ownPress = (state_ & WndState_PushDown) != 0;
    if (ownPress && hotTrack_) {
        int i = HitTest(pt);
        if (i >= 0) {
            SetHover(i);
            NotifySelChange(curSel_, i);
        }
    }
    SPanel::OnLButtonUp(flags, pt);
}

// Windows sends the second press of a quick pair as a double click instead of a button-down, so it
// is treated as a normal press.
void SListBox::OnLButtonDbClick(UINT flags, CPoint pt) {
    OnLButtonDown(flags, pt);
}

void SListBox::OnMouseMove(UINT flags, CPoint pt) {
    SPanel::OnMouseMove(flags, pt);
    // While a scroll bar is being dragged, the hovered row stays as it was.
    if (dragBar_ < 0)
        SetHover(HitTest(pt));
}

void SListBox::OnMouseLeave() {
    SetHover(-1);
    SPanel::OnMouseLeave();
}

LRESULT SListBox::OnKeyEvent(UINT msg, WPARAM key, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (msg != WM_KEYDOWN || GetCount() == 0)
        return 0;
    // At least one row, so paging still moves in a view shorter than a row.
    int page = std::max(1, GetClientRect().Height() / GetItemHeight());
    int sel = curSel_;
    switch (key) {
        case VK_UP:
            sel = sel <= 0 ? 0 : sel - 1;
            break;
        case VK_DOWN:
            sel = std::min(sel + 1, GetCount() - 1);
            break;
        case VK_PRIOR:
            sel = std::max(0, sel - page);
            break;
        case VK_NEXT:
            // Having no selection counts as row 0 here: with a page of 5 and 20 rows, Page Down
            // goes to row 5.
            sel = std::min(GetCount() - 1, std::max(sel, 0) + page);
            break;
        case VK_HOME:
            sel = 0;
            break;
        case VK_END:
            sel = GetCount() - 1;
            break;
        default:
            return 0;
    }
    handled = TRUE;
    // Scrolling comes before the notification, so the target row is brought into view even if a
    // listener cancels or the selection is already there.
    EnsureVisible(sel);
    NotifySelChange(curSel_, sel);
    return 0;
}

}  // namespace SOUI
