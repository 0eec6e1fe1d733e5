/*
 * Lays out rows of adapter panels under a column header, plus an optional holder panel that
 * occupies a slot of its own among the rows. The four mouse handlers feed OnMouseEvent, which
 * decides between key selection, dragging selected rows, a rubber band, hover and forwarding to
 * the row. Scrolling, resizing, data changes and header changes lead to UpdateVisibleItems, which
 * refreshes the panels and then places their columns and the holder. The multiple selection lives
 * in the adapter, while sel_ holds just the current row. Geometry depends on the locator and the
 * scroll positions, so these must be current before panels are placed.
 */
#include "uikit/SMCListViewEx.h"

#include <algorithm>
#include <vector>

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {
// Mouse flags are masked with these before they are compared for equality, so that other bits,
// such as the extra mouse buttons, cannot make a plain or modified left press fail to match.
constexpr UINT kButtons = MK_LBUTTON | MK_RBUTTON | MK_MBUTTON;
constexpr UINT kKeys = MK_SHIFT | MK_CONTROL;
}  // namespace

SMCListViewDataSetObserverEx::SMCListViewDataSetObserverEx(SMCListViewEx* view)
    : SLvDataSetObserver(view), view_(view) {}

void SMCListViewDataSetObserverEx::OnItemChanged(int) {
    // One changed row refreshes the whole view.
    if (view_)
        view_->OnDataSetChanged();
}

SMCListViewEx::SMCListViewEx() {
    // The base class's observer is replaced by one that treats a single changed row as a change of
    // the whole data set.
    observer_->Detach();
    observer_.Attach(new SMCListViewDataSetObserverEx(this));
    // OnMouseEvent reads the time through this function, so the press delays are counted in
    // milliseconds.
    ticks_ = [] { return ::GetTickCount64(); };
}

SMCListViewEx::~SMCListViewEx() {
    // The adapter can outlive the view, so the observer is unregistered while adapter_ is still
    // set; otherwise the adapter would go on notifying a destroyed view.
    if (adapter_)
        adapter_->unregisterDataSetObserver(observer_);
    observer_->Detach();
    adapter_ = nullptr;
}

HRESULT SMCListViewEx::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    // The attributes handled here use the resolved value, while the base class is handed the
    // original v0. A value that fails to parse leaves its field as it was.
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    // The caller chooses the success code: droplineheight returns S_OK, the other integer
    // attributes S_FALSE.
    auto integer = [&](int& field, HRESULT ok) -> HRESULT {
        int x = 0;
        if (!ParseInt(v, x))
            return E_INVALIDARG;
        field = x;
        return ok;
    };
    auto colour = [&](COLORREF& field) -> HRESULT {
        COLORREF c;
        if (v.empty() || !ParseColor(v, c))
            return E_FAIL;
        field = c;
        return S_FALSE;
    };
    if (n == L"headerheight") {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s))
            return E_INVALIDARG;
        headerHeight_ = s;
        return S_FALSE;
    }
    if (n == L"hottrack")
        return integer(hotTrackAttr_, S_FALSE);
    if (n == L"wanttab")
        return integer(wantTab_, S_FALSE);
    if (n == L"canswapitem")
        return integer(canSwapItem_, S_FALSE);
    if (n == L"colorswapline")
        return colour(crSwapLine_);
    if (n == L"colordropbk")
        return colour(crDropBk_);
    if (n == L"dropbkalpha") {
        // Values outside 0 to 255 are refused. 255 has a meaning of its own in RedrawRegion: the
        // band is then drawn as an outline without a fill.
        int x = 0;
        if (!ParseInt(v, x) || x < 0 || x > 255)
            return E_INVALIDARG;
        dropBkAlpha_ = x;
        return S_FALSE;
    }
    // The comma operator stores the flag first and then yields S_FALSE as the return value.
    if (n == L"hscrollshow")
        return hscrollShow_ = ParseBool(v), S_FALSE;
    if (n == L"vscrollshow")
        return vscrollShow_ = ParseBool(v), S_FALSE;
    if (n == L"droplineheight")
        return integer(dropLineHeight_, S_OK);
    return SListView::OnSetAttribute(n, v0, loading);
}

// ---- layout node ----

BOOL SMCListViewEx::CreateChildren(pugi::xml_node node) {
    // The holder's template is taken out of the child list before the base class sees it, since
    // CreateHolder builds that panel later. The other elements are copied in their order. If there
    // are several template_holder elements the last one wins, because each resets holderTpl_.
    pugi::xml_document rest;
    pugi::xml_node root = rest.append_child("children");
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        if (_stricmp(c.name(), "template_holder") == 0) {
            holderTpl_.reset();
            holderTpl_.append_copy(c);
        } else {
            root.append_copy(c);
        }
    }
    if (!SListView::CreateChildren(root))
        return FALSE;
    // The first child of class header becomes the column header. The view cannot be created
    // without one, as the column widths come from it.
    for (SWindow* c = GetWindow(GSW_FIRSTCHILD); c; c = c->GetWindow(GSW_NEXTSIBLING))
        if (c->IsClass(L"header")) {
            header_ = static_cast<SHeaderCtrl*>(c);
            break;
        }
    if (!header_) {
        SLog(4, L"mclistviewex %s has no header", GetName().c_str());
        return FALSE;
    }
    header_->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,-0," + std::to_wstring(HeaderHeight())), TRUE);
    // Resizing or swapping columns changes the total width and the cell positions, so the scroll
    // range is computed first and the rows are placed after it.
    auto relayout = [this](EventArgs*) {
        UpdateScrollBar();
        UpdateVisibleItems();
        Invalidate();
        return false;
    };
    header_->SubscribeEvent(EVT_HEADER_ITEMCHANGING, relayout);
    header_->SubscribeEvent(EVT_HEADER_ITEMSWAP, relayout);
    header_->SubscribeEvent(EVT_HEADER_CLICK, [this](EventArgs* e) {
        OnHeaderClick(static_cast<EventHeaderClick*>(e)->iItem);
        return false;
    });
    CreateHolder();
    return TRUE;
}

void SMCListViewEx::CreateHolder() {
    // A second call does nothing, and without a template the view simply has no holder.
    if (holder_ || !holderTpl_.first_child())
        return;
    holder_ = SItemPanel::Create(this, holderTpl_.first_child(), this);
    // Index -1 marks the panel as not being a data row. A click on it therefore clears the current
    // row in HandleChildEvent, and GetHoverRow gives -1 while the pointer is on it.
    holder_->SetItemIndex(-1);
    InsertChild(holder_);
    holder_->SetVisible(TRUE);
    LayoutHolder();
}

// ---- geometry ----

int SMCListViewEx::HeaderHeight() const {
    // The height is 0 until a headerheight attribute has been parsed, and the rows then start at
    // the top of the client area.
    return headerHeight_.parsed ? headerHeight_.ToPixel(scale_) : 0;
}

CRect SMCListViewEx::GetListArea() const {
    CRect rc = GetClientRect();
    // The top is held at the bottom edge, so a view shorter than its header gets an empty list
    // area and not an inverted one.
    rc.top = std::min<int>(rc.bottom, rc.top + HeaderHeight());
    return rc;
}

// Turns a slot into window coordinates without regard to the space the holder takes; GetItemRect
// adds that. With a client top of 0, a header of 24, an item position of 90 and a scroll position
// of 40, the top is 74. A slot at or past the row count takes the holder's height, since the
// locator has no row there.
CRect SMCListViewEx::SlotRect(int slot) const {
    CRect client = GetClientRect();
    if (!locator_)
        return CRect();
    int top = client.top + HeaderHeight() + locator_->Item2Position(slot) - GetScrollPos(TRUE);
    int left = client.left - GetScrollPos(FALSE);
    int width = header_ ? header_->GetTotalWidth() : client.Width();
    int height =
        slot < (adapter_ ? adapter_->getCount() : 0) ? locator_->GetItemHeight(slot) : HolderHeight();
    return CRect(left, top, left + width, top + height);
}

// With fixed row heights the holder is as tall as a row. Otherwise its content is measured at the
// full column width, with 100000 as a height limit that leaves it room to grow.
int SMCListViewEx::HolderHeight() const {
    if (!holder_ || !locator_)
        return 0;
    if (locator_->IsFixHeight())
        return locator_->GetItemHeight(0);
    int w = header_ ? header_->GetTotalWidth() : GetClientRect().Width();
    return holder_->GetDesiredSize(w, 100000).cy;
}

// Finds the slot the holder takes: right after the last row when the rows end early, otherwise the
// last slot that shows in the view. With a row pitch of 30 at scroll position 0, a height of 100
// gives slot 3, which is partly cut, and a height of 90 gives slot 2. With just 2 rows both give
// 2. The pitch is that of row 0 plus the divider, and a pitch of 0 or less returns the count to
// avoid dividing by it.
int SMCListViewEx::GetHolderSlot() {
    if (!holder_)
        return -1;
    if (!adapter_ || !locator_)
        return 0;
    int count = adapter_->getCount();
    int h = GetListArea().Height();
    int r = locator_->GetItemHeight(0) + locator_->GetDividerSize();
    if (r <= 0)
        return count;
    int first = GetScrollPos(TRUE) / r;
    int rows = (h % r) ? h / r : h / r - 1;
    int slot = first + rows;
    return slot > count - 1 ? count : slot;
}

CRect SMCListViewEx::GetItemRect(int position) const {
    CRect rc = SlotRect(position);
    int slot = const_cast<SMCListViewEx*>(this)->GetHolderSlot();
    // Rows from the holder's slot onwards move down by the holder and one divider, which opens the
    // gap that LayoutHolder puts the holder into.
    if (holder_ && slot >= 0 && position >= slot)
        rc.OffsetRect(0, HolderHeight() + (locator_ ? locator_->GetDividerSize() : 0));
    return rc;
}

CSize SMCListViewEx::GetContentSize(int) {
    int h = locator_ ? locator_->GetTotalHeight() : 0;
    if (holder_)
        h += HolderHeight();
    return CSize(header_ ? header_->GetTotalWidth() : 0, h);
}

void SMCListViewEx::GetVisibleRange(int& first, int& last) {
    first = last = -1;
    if (!locator_)
        return;
    int pos = GetScrollPos(TRUE), h = GetListArea().Height();
    first = locator_->Position2Item(pos);
    // The last row is the one under the last visible pixel, so position 60 with height 90 asks for
    // pixel 149. The maximum keeps an empty area from asking for a pixel before the first.
    last = locator_->Position2Item(pos + std::max(h, 1) - 1);
}

void SMCListViewEx::PlaceHeader() {
    if (!header_)
        return;
    CRect client = GetClientRect();
    int left = client.left - GetScrollPos(FALSE);
    // The header follows the horizontal scroll position together with the rows, and is at least as
    // wide as the client area so that it leaves no bare strip when the columns are narrow.
    int width = std::max<int>(header_->GetTotalWidth(), client.Width());
    header_->Move(CRect(left, client.top, left + width, client.top + HeaderHeight()));
}

// Lines up each cell with its column. The loop runs in display order, while iOrder gives the
// column number by which the adapter names the cell. x advances even when no cell is found, so a
// missing name does not shift the columns after it: with widths 100 and 80 the third starts 180
// from the left.
void SMCListViewEx::PlaceColumns(SItemPanel* panel) {
    if (!adapterEx_ || !header_ || !panel)
        return;
    CRect rc = panel->GetWindowRect();
    int x = rc.left;
    for (int i = 0; i < header_->GetItemCount(); ++i) {
        int w = header_->GetItemWidth(i);
        SStringW name = adapterEx_->GetColumnName(header_->GetItemPtr(i)->iOrder);
        if (SWindow* child = name.empty() ? nullptr : panel->FindChildByName(name.c_str(), 1))
            child->Move(CRect(x, rc.top, x + w, rc.bottom));
        x += w;
    }
}

void SMCListViewEx::LayoutHolder() {
    if (!holder_ || !header_)
        return;
    int slot = GetHolderSlot();
    CRect rc = SlotRect(std::max(slot, 0));
    // The slot may belong to a row of another height, so the bottom is set again from the holder's
    // own height.
    rc.bottom = rc.top + HolderHeight();
    holder_->Move(rc);
    // The panel's own layout runs first, because PlaceColumns must have the last word on the
    // cells.
    holder_->UpdateChildrenPosition();
    PlaceColumns(holder_);
}

void SMCListViewEx::UpdateChildrenPosition() {
    SPanel::UpdateChildrenPosition();
    PlaceHeader();
    UpdateScrollBar();
    // The header's left edge depends on the horizontal scroll position, which UpdateScrollBar may
    // just have clamped, so it is placed again.
    PlaceHeader();
    UpdateVisibleItems();
}

// Works out both bars together, since each takes room from the other. With content 400 by 500, a
// view of 410 by 300 and bars of 16, the vertical bar is needed and leaves a width of 394, which
// is less than 400, so the horizontal bar appears as well. The vertical page then shrinks to 284.
void SMCListViewEx::UpdateScrollBar() {
    int W = header_ ? header_->GetTotalWidth() : 0;
    int T = GetContentSize(0).cy;
    CRect full = SWindow::GetClientRect();
    full.top = std::min<int>(full.bottom, full.top + HeaderHeight());
    int vh = std::max<int>(full.Height(), 0), vw = full.Width();
    int sbw = GetSbWidth();
    SScrollBarState& v = sb_[1];
    SScrollBarState& h = sb_[0];
    v.show = h.show = false;
    auto set = [](SScrollBarState& s, int maxPos, int page) {
        s.nMin = 0;
        s.nMax = std::max(maxPos, 0);
        s.nPage = std::max(page, 0);
    };
    // The second half covers rows that fit until the horizontal bar takes its strip off the
    // height.
    bool needV = vh < T || (vh < T + sbw && vw < W && hscrollShow_);
    if (needV) {
        set(v, T - 1, vh);
        v.show = vscrollShow_;
        if (hscrollShow_ && vw - sbw < W) {
            h.show = true;
            v.nPage = std::max(vh - sbw, 0);
            set(h, W - 1, vw - sbw);
        } else {
            set(h, vw - 1, vw);
            h.nPos = 0;
        }
    } else {
        set(v, vh - 1, vh);
        v.nPos = 0;
        if (hscrollShow_) {
            h.show = vw < W;
            set(h, W - 1, vw);
        } else {
            set(h, vw - 1, vw);
            h.nPos = 0;
        }
    }
    // The largest position is nMax + 1 - nPage, so with 499 and 284 it is 216. Clamping pulls the
    // view back when the content has shrunk or the window has grown.
    for (SScrollBarState* s : {&v, &h})
        s->nPos = std::clamp(s->nPos, 0, std::max(0, s->nMax + 1 - s->nPage));
    Invalidate();
}

void SMCListViewEx::UpdateVisibleItems() {
    SAdapterViewBase::UpdateVisibleItems();
    for (auto& vi : visible_)
        PlaceColumns(vi.panel);
    // The base class may have put the hovered panel out of use, so hover_ is dropped unless it is
    // still a visible row or the holder. A stale pointer would otherwise receive later mouse
    // events.
    bool hoverShown = hover_ == holder_;
    for (auto& vi : visible_)
        hoverShown |= vi.panel == hover_;
    if (!hoverShown)
        hover_ = nullptr;
    LayoutHolder();
}

DWORD SMCListViewEx::ItemState(int position) const {
    DWORD st = 0;
    if (hover_ && hover_ != holder_ && static_cast<int>(hover_->GetItemIndex()) == position)
        st |= WndState_Hover;
    // The check state follows the adapter's selection and not sel_, so several rows can show it at
    // once.
    if (adapterEx_ && adapterEx_->IsItemSelected(position))
        st |= WndState_Check;
    return st;
}

int SMCListViewEx::GetRecycledPanelCount() const {
    int n = 0;
    for (auto& list : recycle_)
        n += static_cast<int>(list.size());
    return n;
}

int SMCListViewEx::GetHoverRow() const {
    return hover_ ? static_cast<int>(hover_->GetItemIndex()) : -1;
}

SItemPanel* SMCListViewEx::HitTestRow(CPoint pt) const {
    if (!GetListArea().PtInRect(pt))
        return nullptr;
    for (auto& vi : visible_)
        if (vi.panel->GetWindowRect().PtInRect(pt))
            return vi.panel;
    if (holder_ && holder_->GetWindowRect().PtInRect(pt))
        return holder_;
    return nullptr;
}

int SMCListViewEx::LastVisibleRow() const {
    return visible_.empty() ? -1 : firstVisible_ + static_cast<int>(visible_.size()) - 1;
}

// ---- adapter and data ----

BOOL SMCListViewEx::SetAdapter(ILvAdapter* adapter) {
    // An adapter without the extended interface is refused before anything changes. Null is
    // accepted and leaves the view without an adapter, which turns the row handling of the mouse
    // and the keyboard off.
    auto* ex = dynamic_cast<IMcListAdapterEx*>(adapter);
    if (adapter && !ex)
        return FALSE;
    hover_ = nullptr;
    if (!SListView::SetAdapter(adapter))
        return FALSE;
    adapterEx_ = ex;
    curSel_ = -1;
    OnDataSetChanged();
    return TRUE;
}

void SMCListViewEx::OnDataSetChanged() {
    if (!adapter_)
        return;
    // The locator is refreshed first because the scroll range below is computed from its total
    // height.
    if (locator_)
        locator_->OnDataSetChanged();
    if (sel_ >= adapter_->getCount())
        sel_ = -1;
    UpdateScrollBar();
    PlaceHeader();
    UpdateScrollBar();
    UpdateVisibleItems();
    Invalidate();
}

void SMCListViewEx::OnScaleChanged(int scale) {
    SListView::OnScaleChanged(scale);
    if (holder_)
        holder_->SetScale(scale);
}

int SMCListViewEx::InsertColumn(int index, const wchar_t* text, int width, LPARAM data) {
    if (!header_)
        return -1;
    int i = header_->InsertItem(index, text, width, ST_NULL, data);
    UpdateScrollBar();
    return i;
}

BOOL SMCListViewEx::DeleteColumn(int index) {
    if (!header_ || !header_->DeleteItem(index))
        return FALSE;
    UpdateScrollBar();
    return TRUE;
}

BOOL SMCListViewEx::SetColumnVisible(int index, BOOL visible) {
    if (!header_ || index < 0 || index >= header_->GetItemCount())
        return FALSE;
    header_->SetItemVisible(index, visible != FALSE);
    UpdateScrollBar();
    UpdateVisibleItems();
    // The result is the column's visibility after the call and not a success code, so hiding a
    // column gives FALSE as well.
    return header_->IsItemVisible(index);
}

int SMCListViewEx::GetColumnCount() const {
    return header_ ? header_->GetItemCount() : 0;
}

void SMCListViewEx::OnHeaderClick(int item) {
    if (!adapterEx_ || !header_ || item < 0 || item >= header_->GetItemCount())
        return;
    int n = header_->GetItemCount();
    // The sort flags are indexed by iOrder, not by display position, so the adapter sees stable
    // column numbers after a swap. If the display order is 2, 0, 1, a click on the first column
    // sorts by 2 and its flag is flags[2]. The adapter edits the array in place, and the second
    // loop carries it back to the header.
    std::vector<SHDSORTFLAG> flags(n, ST_NULL);
    for (int i = 0; i < n; ++i) {
        const SHDITEM* it = header_->GetItemPtr(i);
        if (it->iOrder >= 0 && it->iOrder < n)
            flags[it->iOrder] = it->stFlag;
    }
    if (!adapterEx_->OnSort(header_->GetItemPtr(item)->iOrder, flags.data(), n))
        return;
    for (int i = 0; i < n; ++i) {
        int order = header_->GetItemPtr(i)->iOrder;
        if (order >= 0 && order < n)
            header_->SetItemSort(i, flags[order]);
    }
    OnDataSetChanged();
}

// ---- selection ----

void SMCListViewEx::SetSel(int index, BOOL notify) {
    if (!adapterEx_ || index >= adapter_->getCount())
        return;
    if (index < 0)
        index = -1;
    int old = sel_;
    sel_ = index;
    // The adapter learns of the new row before the changing event is sent, so a cancelled event
    // has to restore both sel_ and the adapter. This part also runs when the row stays the same;
    // only the panel updates and the changed event are skipped then.
    adapterEx_->OnCurItemChanged(index);
    if (notify) {
        EventLVSelChanging e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iOldSel = old;
        e.iNewSel = index;
        FireEvent(e);
        if (e.bCancel) {
            sel_ = old;
            adapterEx_->OnCurItemChanged(old);
            return;
        }
    }
    if (index == old)
        return;
    if (SItemPanel* p = GetItemPanel(old)) {
        p->KillFocus();
        p->ModifyState(0, WndState_Check);
        p->Invalidate();
    }
    if (SItemPanel* p = GetItemPanel(index)) {
        p->ModifyState(WndState_Check, 0);
        p->Invalidate();
    }
    if (notify) {
        EventLVSelChanged e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iOldSel = old;
        e.iNewSel = index;
        FireEvent(e);
    }
}

BOOL SMCListViewEx::HandleChildEvent(EventArgs* e) {
    if (e->GetID() == EventItemPanelClick::EventID) {
        auto* panel = dynamic_cast<SItemPanel*>(e->sender);
        // Only panels directly below this view count, so clicks from a list nested in a row do not
        // alter the selection here.
        if (panel && panel->GetParent() == this && panel->GetItemIndex() != sel_)
            SetSel(static_cast<int>(panel->GetItemIndex()), TRUE);
        return FALSE;
    }
    return FALSE;
}

BOOL SMCListViewEx::ScrollItemToEdge(int index, BOOL vertical, BOOL alignStart) {
    if (index < 0 || !locator_)
        return FALSE;
    CRect area = GetListArea();
    CRect rc = GetItemRect(index);
    bool inside = vertical ? (rc.top >= area.top && rc.bottom <= area.bottom)
                           : (rc.left >= area.left && rc.right <= area.right);
    if (inside)
        return TRUE;
    int pos = locator_->Item2Position(index);
    // Aligns the row's end, keeping room for its divider. A row at 300 with height 30 and divider
    // 1 in an area of 200 gives 131, so it shows from 169 to 199.
    if (!alignStart)
        pos -= area.Height() - locator_->GetItemHeight(index) - locator_->GetDividerSize();
    OnScroll(vertical, SB_THUMBPOSITION, pos);
    return TRUE;
}

// ---- item container ----

BOOL SMCListViewEx::OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const {
    if (pItem && pItem == holder_) {
        rcItem = holder_->GetWindowRect();
        return TRUE;
    }
    return SListView::OnItemGetRect(pItem, rcItem);
}

void SMCListViewEx::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
    if (bCapture) {
        SetCapture();
        capture_ = pItem;
    } else {
        capture_ = nullptr;
        // Giving up capture for a particular panel only clears capture_; the view itself lets go
        // of the mouse when no panel is named.
        if (!pItem)
            ReleaseCapture();
    }
}

UINT SMCListViewEx::OnGetDlgCode() const {
    return wantTab_ ? 0xFFFF : 0x80000001;
}

// ---- mouse ----

SWindow* SMCListViewEx::SwndFromPoint(CPoint pt, BOOL includeMsgTransparent) {
    // Rows do not take the mouse themselves: the view sees every message over
    // them and hands it on.
    if (adapterEx_ && IsVisible(TRUE) && GetListArea().PtInRect(pt))
        return this;
    return SListView::SwndFromPoint(pt, includeMsgTransparent);
}

void SMCListViewEx::OnMouseMove(UINT flags, CPoint pt) {
    OnMouseEvent(WM_MOUSEMOVE, flags, pt);
}
void SMCListViewEx::OnLButtonDown(UINT flags, CPoint pt) {
    OnMouseEvent(WM_LBUTTONDOWN, flags, pt);
}
void SMCListViewEx::OnLButtonUp(UINT flags, CPoint pt) {
    OnMouseEvent(WM_LBUTTONUP, flags, pt);
}
void SMCListViewEx::OnLButtonDbClick(UINT flags, CPoint pt) {
    OnMouseEvent(WM_LBUTTONDBLCLK, flags, pt);
}

void SMCListViewEx::Forward(SItemPanel* row, UINT msg, UINT flags, CPoint pt) {
    switch (msg) {
        case WM_MOUSEMOVE:
            row->OnMouseMove(flags, pt);
            break;
        case WM_LBUTTONDOWN:
            row->OnLButtonDown(flags, pt);
            break;
        case WM_LBUTTONUP:
            row->OnLButtonUp(flags, pt);
            break;
        case WM_LBUTTONDBLCLK:
            row->OnLButtonDbClick(flags, pt);
            break;
        default:
            break;
    }
}

// The calls name SListView explicitly. Calling this class's own handlers would lead back into
// OnMouseEvent and recurse without end.
void SMCListViewEx::PanelMouseEvent(UINT msg, UINT flags, CPoint pt) {
    switch (msg) {
        case WM_MOUSEMOVE:
            SListView::OnMouseMove(flags, pt);
            break;
        case WM_LBUTTONDOWN:
            SListView::OnLButtonDown(flags, pt);
            break;
        case WM_LBUTTONUP:
            SListView::OnLButtonUp(flags, pt);
            break;
        case WM_LBUTTONDBLCLK:
            SListView::OnLButtonDbClick(flags, pt);
            break;
        default:
            break;
    }
}

void SMCListViewEx::MoveWithButtonDown(SItemPanel* row, CPoint pt, ULONGLONG now) {
    // A press time of 0 means that no press is pending. A drag begins on the first move more than
    // 100 ms after the press: pressed at 5000, a move at 5100 is too early and one at 5101 starts
    // it.
    if (dragPressTime_ && now - dragPressTime_ > 100 && canSwapItem_)
        dragging_ = true;
    if (bandPressTime_ && now - bandPressTime_ > pressHoldDelay_ && row)
        adapterEx_->OnItemPressHold(row);
    if (bandActive_)
        StretchBand(row, pt);
    else if (dragging_)
        DragOver(row, pt);
}

void SMCListViewEx::StretchBand(SItemPanel* row, CPoint pt) {
    leftOf_ = rightOf_ = above_ = below_ = false;
    // The band is invalidated with its old end and again with the new one, so the former outline
    // is erased as well as the new one drawn.
    InvalidateBand();
    bandEnd_ = pt;
    InvalidateBand();
    // When the pointer is beside the rows, the row is looked up at the x where the band began, so
    // the selection still follows the pointer's height.
    SItemPanel* reached = row ? row : HitTestRow(CPoint(bandAnchor_.x, pt.y));
    if (reached)
        adapterEx_->SelectItemsInBand(static_cast<int>(reached->GetItemIndex()));
    // Outside the rows the band keeps scrolling on its timer.
    CRect area = GetWindowRect();
    area.top += HeaderHeight();
    if (pt.x < area.left)
        leftOf_ = true;
    else if (pt.x > area.right)
        rightOf_ = true;
    if (pt.y < area.top)
        above_ = true;
    else if (pt.y > area.bottom)
        below_ = true;
    // The timer starts with the first stretch, even inside the rows, and its ticks do not scroll
    // until above_ or below_ is set.
    if (!bandTimerRunning_)
        bandTimerRunning_ = SetTimer(kBandTimer, 10) != FALSE;
}

void SMCListViewEx::DragOver(SItemPanel* row, CPoint pt) {
    movedWhileDragging_ = true;
    if (!row || row == holder_)
        return;
    CRect rc = row->GetWindowRect();
    // The upper half of a row means dropping before it. For a row from 100 to 130, y 114 is before
    // and y 115 is after.
    dropBefore_ = pt.y < rc.top + rc.Height() / 2;
    row->Invalidate();
    CRect client = GetClientRect();
    if (rc.bottom >= client.bottom)
        OnScroll(TRUE, SB_LINEDOWN, 0);
    else if (rc.top <= client.top + HeaderHeight())
        OnScroll(TRUE, SB_LINEUP, 0);
}

// A true result tells OnMouseEvent to stop, so the press reaches neither the row nor the base
// class. Exactly one of Shift and Control must be held. A modified press off the rows is also
// consumed, which leaves the selection alone.
bool SMCListViewEx::PressWithKey(SItemPanel* row, int rowIndex, UINT flags, ULONGLONG now) {
    const UINT pressed = flags & (kButtons | kKeys);
    if (pressed != (MK_SHIFT | MK_LBUTTON) && pressed != (MK_CONTROL | MK_LBUTTON))
        return false;
    if (rowIndex < 0)
        return true;
    // A key press also starts the drag clock, so holding the button can go on to drag the
    // selection.
    dragPressTime_ = now;
    if (pressed == (MK_SHIFT | MK_LBUTTON)) {
        adapterEx_->SelectItemRange(rowIndex);
    } else {
        adapterEx_->ToggleItemSelect(rowIndex);
        if (adapterEx_->IsItemSelected(rowIndex))
            row->ModifyState(WndState_Check, 0, TRUE);
        else
            row->ModifyState(0, WndState_Check, TRUE);
    }
    adapterEx_->OnSelectFinished();
    return true;
}

void SMCListViewEx::PlainPress(SItemPanel* row, int rowIndex, CPoint pt, ULONGLONG now) {
    if (rowIndex >= 0 && adapterEx_->IsItemSelected(rowIndex) && canSwapItem_) {
        // A press on a selected row may start dragging the selection.
        dragging_ = movedWhileDragging_ = false;
        dragPressTime_ = now;
        return;
    }
    // On empty space row is null, and OnMouseEvent clears the current row itself once the hover
    // has been updated.
    if (row)
        SetSel(-1, TRUE);
    bandActive_ = true;
    bandAnchor_ = bandEnd_ = pt;
    adapterEx_->SelectItemOnly(rowIndex);
    if (row)
        bandPressTime_ = now;
}

void SMCListViewEx::UpdateHover(SItemPanel* row, UINT flags, CPoint pt) {
    if (row == hover_)
        return;
    if (hover_) {
        hover_->OnMouseLeave();
        hover_->Invalidate();
    }
    hover_ = row;
    if (hover_) {
        hover_->OnMouseHover(flags, pt);
        hover_->Invalidate();
    }
}

void SMCListViewEx::Release(SItemPanel* row, int rowIndex, UINT flags, CPoint pt) {
    bandPressTime_ = 0;
    if (!(flags & kKeys))
        dragPressTime_ = 0;
    if (dragging_) {
        // A drag that never moved is a plain click on the row.
        if (!movedWhileDragging_ && row && row != holder_) {
            Forward(row, WM_LBUTTONDOWN, flags | MK_LBUTTON, pt);
            Forward(row, WM_LBUTTONUP, flags, pt);
        }
        // The drop target is an insertion position: the lower half of row 4 gives 5, its upper
        // half 4, and empty space -1. A drop on the holder moves nothing. The test for a null row
        // keeps drops on empty space working when the view has no holder and both pointers are
        // null.
        if (row != holder_ || !row)
            adapterEx_->MoveSelectedItems(row ? (dropBefore_ ? rowIndex : rowIndex + 1) : -1);
        dragging_ = false;
        Invalidate();
    }
    if (bandActive_)
        EndBand(true);
    if (hover_)
        hover_->Invalidate();
    ReleaseCapture();
}

void SMCListViewEx::OnMouseEvent(UINT msg, UINT flags, CPoint pt) {
    // Presses on a scroll bar and all events during a bar drag belong to the base class. Plain
    // moves over a bar continue below, so that the hover is still brought up to date.
    if (!adapterEx_ || (msg != WM_MOUSEMOVE && HitScrollBar(pt) >= 0) || dragBar_ >= 0) {
        PanelMouseEvent(msg, flags, pt);
        return;
    }
    SItemPanel* row = HitTestRow(pt);
    // The holder gives a row pointer but index -1, so the helpers can tell it from empty space,
    // where both are missing.
    int rowIndex = row && row != holder_ ? static_cast<int>(row->GetItemIndex()) : -1;
    ULONGLONG now = ticks_();

    if (msg == WM_MOUSEMOVE && (flags & MK_LBUTTON))
        MoveWithButtonDown(row, pt, now);
    if (msg == WM_LBUTTONDOWN) {
        if (PressWithKey(row, rowIndex, flags, now))
            return;
        if ((flags & (kButtons | kKeys)) == MK_LBUTTON)
            PlainPress(row, rowIndex, pt, now);
    }

    // Hover, forwarding to the row, then the panel's own handling.
    UpdateHover(row, flags, pt);
    bool press = msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK;
    if (!hover_) {
        if (press)
            SetSel(-1, TRUE);
    } else if (!dragging_) {
        // Rows get no events during a drag, so moving the selection across them does not trigger
        // their own controls.
        Forward(hover_, msg, flags, pt);
    }
    PanelMouseEvent(msg, flags, pt);

    if (msg == WM_LBUTTONUP)
        Release(row, rowIndex, flags, pt);
}

void SMCListViewEx::OnMouseLeave() {
    if (hover_) {
        hover_->OnMouseLeave();
        hover_->Invalidate();
        hover_ = nullptr;
    }
    SListView::OnMouseLeave();
}

BOOL SMCListViewEx::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    // The current row may take the wheel first.
    if (SItemPanel* current = GetItemPanel(sel_))
        if (current->OnMouseWheel(flags, delta, pt))
            return TRUE;
    return SListView::OnMouseWheel(flags, delta, pt);
}

void SMCListViewEx::OnKillFocus() {
    SListView::OnKillFocus();
    // Losing the focus abandons a drag without moving any rows, while a running band is ended and
    // its selection kept.
    dragging_ = false;
    if (bandActive_)
        EndBand(adapterEx_ != nullptr);
    StopBandTimer();
    ReleaseCapture();
}

// ---- keyboard ----

void SMCListViewEx::EnsureVisible(int index) {
    if (!adapter_ || !locator_ || index < 0 || index >= adapter_->getCount())
        return;
    // The first and last visible rows may be cut off, so they are aligned too and only the rows
    // between them need no scrolling. A row at the lower edge is placed through the start of the
    // next one: next row at 310, area height 200, position 110. The last row has no next one and
    // scrolls to the bottom instead.
    int last = LastVisibleRow();
    if (index <= firstVisible_) {
        OnScroll(TRUE, SB_THUMBPOSITION, locator_->Item2Position(index));
    } else if (index >= last) {
        if (index == adapter_->getCount() - 1)
            OnScroll(TRUE, SB_BOTTOM, 0);
        else
            OnScroll(TRUE, SB_THUMBPOSITION, locator_->Item2Position(index + 1) - GetListArea().Height());
    }
}

LRESULT SMCListViewEx::OnKeyEvent(UINT msg, WPARAM key, LPARAM lParam, BOOL& handled) {
    handled = FALSE;
    if (!adapterEx_)
        return 0;
    SItemPanel* current = GetItemPanel(sel_);
    if (msg != WM_KEYDOWN)
        return current ? current->OnKeyEvent(msg, key, lParam, handled) : 0;
    // With wantTab_ set, the current row may use a key before it serves for navigation or goes to
    // the owner.
    if (wantTab_ && current) {
        LRESULT r = current->OnKeyEvent(msg, key, lParam, handled);
        if (handled)
            return r;
    }
    if ((key == VK_ESCAPE || key == VK_RETURN) && GetOwner())
        return GetOwner()->OnKeyEvent(msg, key, lParam, handled);
    int count = adapter_->getCount();
    int pick = -1;
    switch (key) {
        case VK_DOWN:
            if (sel_ < count - 1)
                pick = sel_ + 1;
            break;
        case VK_UP:
            if (sel_ > 0)
                pick = sel_ - 1;
            break;
        case VK_PRIOR:
        case VK_HOME:
            OnScroll(TRUE, key == VK_HOME ? SB_TOP : SB_PAGEUP, 0);
            // The scroll above has already refreshed firstVisible_, so the pick is the row at the
            // new position.
            pick = firstVisible_;
            break;
        case VK_NEXT:
        case VK_END:
            OnScroll(TRUE, key == VK_END ? SB_BOTTOM : SB_PAGEDOWN, 0);
            pick = LastVisibleRow();
            break;
        default:
            return 0;
    }
    handled = TRUE;
    if (pick >= 0) {
        // Scrolling comes first so that the row has a panel by the time SetSel marks it as
        // checked.
        EnsureVisible(pick);
        SetSel(pick, TRUE);
    }
    return 0;
}

// ---- rubber band ----

CRect SMCListViewEx::GetBandRect() const {
    return CRect(std::min(bandAnchor_.x, bandEnd_.x), std::min(bandAnchor_.y, bandEnd_.y),
                 std::max(bandAnchor_.x, bandEnd_.x), std::max(bandAnchor_.y, bandEnd_.y));
}

void SMCListViewEx::InvalidateBand() {
    CRect rc = GetBandRect();
    // One extra pixel on every side makes sure that the band's outline is repainted too.
    rc.InflateRect(1, 1);
    InvalidateRect(rc);
}

void SMCListViewEx::StopBandTimer() {
    KillTimer(kBandTimer);
    bandTimerRunning_ = false;
}

void SMCListViewEx::EndBand(bool notify) {
    bandActive_ = false;
    StopBandTimer();
    // The band's corners are still stored after bandActive_ is cleared, which lets the repaint
    // erase the final outline.
    InvalidateBand();
    if (notify && adapterEx_)
        adapterEx_->OnSelectFinished();
}

void SMCListViewEx::OnTimer(char id) {
    if (id != kBandTimer) {
        SListView::OnTimer(id);
        return;
    }
    if (below_)
        OnScroll(TRUE, SB_LINEDOWN, 0);
    else if (above_)
        OnScroll(TRUE, SB_LINEUP, 0);
}

void SMCListViewEx::BandReached(CPoint pt) {
    SItemPanel* row = HitTestRow(CPoint(bandAnchor_.x, pt.y));
    if (row && row != holder_) {
        adapterEx_->SelectItemsInBand(static_cast<int>(row->GetItemIndex()));
        return;
    }
    if (visible_.empty())
        return;
    // Past the ends of the rows the selection is extended to the first or last visible row. The
    // downward case also requires that the adapter's selection state value is not -1.
    if (pt.y < GetListArea().top)
        adapterEx_->SelectItemsInBand(firstVisible_);
    else if (adapterEx_->GetSelectState().value != -1)
        adapterEx_->SelectItemsInBand(LastVisibleRow());
}

BOOL SMCListViewEx::OnScroll(BOOL vert, UINT code, int pos) {
    int old = GetScrollPos(vert);
    SPanel::OnScroll(vert, code, pos);
    int now = GetScrollPos(vert);
    if (now == old) {
        // At the end of the scroll range the position no longer changes, but the band may still
        // have to take in the outermost row.
        if (bandActive_ && adapterEx_)
            BandReached(bandEnd_);
        return FALSE;
    }
    if (vert) {
        UpdateVisibleItems();
        if (bandActive_ && adapterEx_) {
            // The rows were placed just above, so the hit test sees their new positions. The
            // anchor then travels with the content: scrolling from 100 to 120 moves it up by 20.
            BandReached(bandEnd_);
            bandAnchor_.y += old - now;
        }
    } else {
        PlaceHeader();
        UpdateVisibleItems();
    }
    Invalidate();
    return TRUE;
}

// ---- painting ----

void SMCListViewEx::OnPaint(SRenderTarget* rt) {
    SListView::OnPaint(rt);
    if (holder_ && dividerSkin_ && locator_ && locator_->GetDividerSize() > 0) {
        CRect rc = holder_->GetWindowRect();
        dividerSkin_->DrawByIndex(
            rt, CRect(rc.left, rc.bottom, rc.right, rc.bottom + locator_->GetDividerSize()), 0);
    }
}

void SMCListViewEx::RedrawRegion(SRenderTarget* rt) {
    // The qualified name is needed because visible_ in this class is the list of row panels, not
    // the window's flag.
    if (!SWindow::visible_ || rcWnd_.IsRectEmpty())
        return;
    rt->PushClipRect(rcWnd_);
    OnPaint(rt);
    CRect area = GetListArea();
    rt->PushClipRect(area);
    // The header is left out here because this clip covers only the list area. It is drawn later
    // under the client clip, after the band or drop line, and the scroll bars come last.
    for (SWindow* c : children_)
        if (c != header_)
            c->RedrawRegion(rt);
    if (bandActive_) {
        CRect band = GetBandRect();
        CRect clipped;
        clipped.IntersectRect(band, area);
        if (dropBkAlpha_ != 255 && !clipped.IsRectEmpty()) {
            // The colour's own alpha is scaled by dropBkAlpha_, so 255 with a setting of 128 gives
            // 127.
            BYTE a = static_cast<BYTE>((crDropBk_ >> 24) * dropBkAlpha_ / 256);
            rt->FillSolidRect(clipped, (crDropBk_ & 0x00FFFFFF) | (static_cast<COLORREF>(a) << 24));
        }
        if (!clipped.IsRectEmpty()) {
            auto line = [&](int l, int t, int r, int b) { rt->FillSolidRect(CRect(l, t, r, b), crDropBk_); };
            const CRect& c = clipped;
            // An edge is drawn only if the band really ends inside the area. With an area from 24
            // to 224 and a band bottom at 300, the fill stops at 224 without a line, which shows
            // that the band goes on.
            if (band.top >= area.top && band.top < area.bottom)
                line(c.left, c.top, c.right, c.top + 1);
            if (band.bottom > area.top && band.bottom <= area.bottom)
                line(c.left + 1, c.bottom - 1, c.right - 1, c.bottom);
            if (band.left >= area.left && band.left < area.right)
                line(c.left, c.top, c.left + 1, c.bottom);
            if (band.right > area.left && band.right <= area.right)
                line(c.right - 1, c.top + 1, c.right, c.bottom - 1);
        }
    } else if (dragging_ && hover_) {
        CRect rc = hover_->GetWindowRect();
        // The line lies inside the hovered row, so for a row from 100 to 130 and a height of 2 it
        // covers 100 to 102 or 128 to 130.
        CRect lineRc = dropBefore_ ? CRect(rc.left, rc.top, rc.right, rc.top + dropLineHeight_)
                                   : CRect(rc.left, rc.bottom - dropLineHeight_, rc.right, rc.bottom);
        lineRc.IntersectRect(lineRc, GetClientRect());
        rt->FillSolidRect(lineRc, crSwapLine_);
    }
    rt->PopClip();
    if (header_) {
        rt->PushClipRect(GetClientRect());
        header_->RedrawRegion(rt);
        rt->PopClip();
    }
    for (int v = 0; v < 2; ++v)
        if (sb_[v].show)
            DrawScrollBar(rt, v);
    rt->PopClip();
}

}  // namespace SOUI
