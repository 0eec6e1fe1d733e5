/*
 * Shows an adapter's items through a pool of windows that covers just the range scrolled into
 * view, and builds a vertical list on that base. The template is taken out of the child XML first,
 * since SetAdapter refuses to work without it. Data changes, scrolling and layout lead to
 * UpdateVisibleItems, which asks the concrete view for the range and rectangles, reuses windows by
 * view type and has the adapter fill them. The list answers from its row locator and feeds
 * measured heights back to it, which can cause another pass. Selection is kept as a position and
 * shown as the check state.
 */
#include "shipped/soui/SAdapterView.h"

#include <algorithm>
#include <map>

#include "shipped/soui/SApplication.h"

namespace SOUI {

SAdapterViewBase::SAdapterViewBase() {
    observer_.Attach(new SLvDataSetObserver(this));
}

SAdapterViewBase::~SAdapterViewBase() {
    if (adapter_)
        adapter_->unregisterDataSetObserver(observer_);
    // The observer is reference counted and may outlive the view, so its back pointer is cleared;
    // a later notice then does nothing.
    observer_->Detach();
    // Visible item windows are children and go with the tree; the spare ones go here.
    for (auto& list : recycle_)
        for (SItemPanel* p : list)
            delete p;
}

// The template is copied aside and the other elements go to a temporary document, so the base
// builds windows for ordinary children only. A second template element replaces the first.
BOOL SAdapterViewBase::CreateChildren(pugi::xml_node node) {
    pugi::xml_document rest;
    pugi::xml_node root = rest.append_child("children");
    for (auto c : node.children()) {
        if (c.type() != pugi::node_element)
            continue;
        if (_stricmp(c.name(), "template") == 0) {
            template_.reset();
            template_.append_copy(c);
            OnTemplateLoaded(template_.first_child());
        } else {
            root.append_copy(c);
        }
    }
    return SWindow::CreateChildren(root);
}

// Swaps the data source in a fixed order: the old adapter drops the observer, the item windows are
// destroyed because they are sorted by the old adapter's view types, then the new adapter is
// prepared and the view filled. A null adapter leaves the view empty.
BOOL SAdapterViewBase::SetAdapter(ILvAdapter* adapter) {
    if (!template_.first_child()) {
        SLog(4, L"item view %s has no template", GetName().c_str());
        return FALSE;
    }
    if (adapter_) {
        adapter_->unregisterDataSetObserver(observer_);
        for (auto& v : visible_) {
            RemoveChild(v.panel);
            delete v.panel;
        }
        visible_.clear();
        for (auto& list : recycle_)
            for (SItemPanel* p : list)
                delete p;
        recycle_.clear();
    }
    adapter_ = adapter;
    firstVisible_ = -1;
    sel_ = -1;
    if (adapter_) {
        // The adapter sees the template before it is asked to fill a window from it.
        adapter_->InitByTemplate(template_.first_child());
        adapter_->registerDataSetObserver(observer_);
        // One spare list per view type. There is at least one, because types are clamped to this
        // size and used as an index.
        recycle_.resize(std::max(1, adapter_->getViewTypeCount()));
    }
    // The call is virtual, so a derived view can refresh its row positions before the first range
    // is computed.
    OnDataSetChanged();
    return TRUE;
}

void SAdapterViewBase::OnDataSetChanged() {
    // A selection past the new end is dropped without events: with sel_ at 5 and a count of 5, the
    // last position is 4, so sel_ becomes -1.
    if (adapter_ && sel_ >= adapter_->getCount())
        sel_ = -1;
    UpdateScrollBar();
    UpdateVisibleItems();
    Invalidate();
}

void SAdapterViewBase::OnDataSetInvalidated() {
    // Only marks the view; OnPaint does the refill, so several notices before one paint cost a
    // single rebuild.
    invalidated_ = true;
    Invalidate();
}

void SAdapterViewBase::OnItemDataChanged(int iItem) {
    // A position out of view has no window and needs no work here, as it is filled when it scrolls
    // in.
    SItemPanel* p = GetItemPanel(iItem);
    if (!p || !adapter_)
        return;
    adapter_->getView(iItem, p, template_.first_child());
    p->UpdateChildrenPosition();
    p->Invalidate();
}

// A vertical bar narrows the content, so the size is asked again before the horizontal bar is
// decided. In a 300 by 200 area with a bar of 16 and content 500 high, a list is asked again for
// width 284, answers 284, and gets no horizontal bar.
void SAdapterViewBase::UpdateScrollBar() {
    CRect full = SWindow::GetClientRect();
    int sbw = GetSbWidth();
    CSize c = GetContentSize(full.Width());
    bool needV = c.cy > full.Height();
    if (needV)
        c = GetContentSize(full.Width() - sbw);
    bool needH = c.cx > full.Width() - (needV ? sbw : 0);
    SetBarFromContent(TRUE, needV ? c.cy : 0, full.Height() - (needH ? sbw : 0));
    SetBarFromContent(FALSE, needH ? c.cx : 0, full.Width() - (needV ? sbw : 0));
    if (needV)
        SetBarFromContent(TRUE, c.cy, full.Height() - (needH ? sbw : 0));
    if (needH)
        SetBarFromContent(FALSE, c.cx, full.Width() - (needV ? sbw : 0));
}

DWORD SAdapterViewBase::ItemState(int position) const {
    return position == sel_ ? DWORD(WndState_Check) : DWORD(0);
}

// Takes the shown windows out of the tree but keeps them as spares of their type. From then on the
// tree no longer owns them, so SetAdapter or the destructor has to delete them.
void SAdapterViewBase::RecycleAll() {
    for (auto& v : visible_) {
        RemoveChild(v.panel);
        recycle_[std::clamp(v.viewType, 0, static_cast<int>(recycle_.size()) - 1)].push_back(v.panel);
    }
    visible_.clear();
    firstVisible_ = -1;
}

// Matches old windows by position and type, recycles the rest, fills and measures the new set,
// then places it. If 3 to 7 were shown and the range is now 5 to 9 with one type, 5, 6 and 7 keep
// their windows, while those of 3 and 4 become spares and are taken again for 8 and 9.
void SAdapterViewBase::UpdateVisibleItems() {
    // Adapter calls and window changes below can lead back here while visible_ is half rebuilt, so
    // a nested call is dropped.
    if (updating_)
        return;
    invalidated_ = false;
    if (!adapter_) {
        RecycleAll();
        return;
    }
    updating_ = true;
    if (recycle_.empty())
        recycle_.resize(1);
    int first = -1, last = -1;
    if (adapter_->getCount() > 0)
        GetVisibleRange(first, last);
    // Windows of positions still in view keep their place when their type is the same.
    std::map<int, VisibleItem> old;
    for (size_t i = 0; i < visible_.size(); ++i)
        old[firstVisible_ + static_cast<int>(i)] = visible_[i];
    visible_.clear();
    std::vector<VisibleItem> fresh;
    pugi::xml_node tpl = template_.first_child();
    bool sizeChanged = false;
    // A first of -1, from an empty adapter or from the view, skips the loop, and the old windows
    // are then all recycled.
    for (int i = first; first >= 0 && i <= last; ++i) {
        DWORD st = ItemState(i);
        // An adapter may answer a type beyond its declared count; the clamp keeps it a valid index
        // into recycle_.
        int type = std::clamp(adapter_->getItemViewType(i, st), 0, static_cast<int>(recycle_.size()) - 1);
        SItemPanel* panel = nullptr;
        auto it = old.find(i);
        if (it != old.end() && it->second.viewType == type) {
            panel = it->second.panel;
            old.erase(it);
        }
        fresh.push_back({panel, type});
    }
    // What left the view is recycled before new windows are made.
    for (auto& [pos, v] : old) {
        // A window that leaves the view gives up its place in capture_, which would otherwise
        // point at a spare.
        if (capture_ == v.panel)
            capture_ = nullptr;
        RemoveChild(v.panel);
        recycle_[v.viewType].push_back(v.panel);
    }
    for (size_t k = 0; k < fresh.size(); ++k) {
        int i = first + static_cast<int>(k);
        auto& v = fresh[k];
        if (!v.panel) {
            auto& spare = recycle_[v.viewType];
            if (!spare.empty()) {
                v.panel = spare.back();
                spare.pop_back();
            } else {
                v.panel = SItemPanel::Create(this, tpl, this);
            }
            InsertChild(v.panel);
        }
        v.panel->SetItemIndex(i);
        DWORD st = ItemState(i);
        // A reused window may still carry the check state of its former position, so the bit is
        // set or cleared explicitly before the fill.
        v.panel->ModifyState(st & WndState_Check, (~st) & WndState_Check);
        // Windows that kept their place are filled again too, since this same pass also serves
        // changed data.
        adapter_->getView(i, v.panel, tpl);
        sizeChanged |= MeasureItem(i, v.panel) != FALSE;
    }
    visible_ = std::move(fresh);
    firstVisible_ = visible_.empty() ? -1 : first;
    // Placing waits until the whole set is measured, because the height of one row shifts the rows
    // after it.
    for (auto& v : visible_)
        v.panel->Move(GetItemRect(static_cast<int>(v.panel->GetItemIndex())));
    updating_ = false;
    // updating_ is already cleared, or the repeat would be dropped at the top. The repeats stop
    // with the first pass that finds no changed height.
    if (sizeChanged) {
        // Measured rows moved the ones below them: place again with the new heights.
        UpdateScrollBar();
        UpdateVisibleItems();
    }
    Invalidate();
}

SItemPanel* SAdapterViewBase::GetItemPanel(int position) const {
    // visible_ covers consecutive positions, so with firstVisible_ at 10, position 12 is entry 2.
    if (firstVisible_ < 0 || position < firstVisible_ || position >= firstVisible_ + GetVisibleItemCount())
        return nullptr;
    return visible_[position - firstVisible_].panel;
}

SItemPanel* SAdapterViewBase::HitTest(CPoint pt) const {
    // A row partly scrolled out reaches past the client edge, so a point outside the client area
    // is refused before the windows are tried.
    if (!GetClientRect().PtInRect(pt))
        return nullptr;
    for (auto& v : visible_)
        if (v.panel->GetWindowRect().PtInRect(pt))
            return v.panel;
    return nullptr;
}

// An index past the end or equal to the current one does nothing, and a negative one means no
// selection. Only windows in view are updated here; other positions get their state from ItemState
// when they are next filled.
void SAdapterViewBase::SetSel(int index, BOOL notify) {
    if (!adapter_ || index >= adapter_->getCount())
        return;
    if (index < 0)
        index = -1;
    int old = sel_;
    if (index == old)
        return;
    // The changing event goes out before any state is touched, so a cancel leaves the selection
    // and the windows as they were.
    if (notify) {
        EventLVSelChanging e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iOldSel = old;
        e.iNewSel = index;
        FireEvent(e);
        if (e.bCancel)
            return;
    }
    sel_ = index;
    if (SItemPanel* p = GetItemPanel(old)) {
        p->ModifyState(0, WndState_Check);
        p->Invalidate();
    }
    if (SItemPanel* p = GetItemPanel(sel_)) {
        p->ModifyState(WndState_Check, 0);
        p->Invalidate();
    }
    if (notify) {
        EventLVSelChanged e(this);
        e.idFrom = GetID();
        e.nameFrom = GetName();
        e.iOldSel = old;
        e.iNewSel = sel_;
        FireEvent(e);
    }
}

// Scrolls just far enough to bring the row's hidden edge into view. With a client area from 0 to
// 200, scroll position 100 and a row from 190 to 220, 20 pixels stick out below and the new
// position is 120.
void SAdapterViewBase::EnsureVisible(int index) {
    if (!adapter_ || index < 0 || index >= adapter_->getCount())
        return;
    CRect client = GetClientRect();
    CRect rc = GetItemRect(index);
    int pos = GetScrollPos(TRUE);
    if (rc.top < client.top)
        OnScroll(TRUE, SB_THUMBPOSITION, pos - (client.top - rc.top));
    else if (rc.bottom > client.bottom)
        OnScroll(TRUE, SB_THUMBPOSITION, pos + (rc.bottom - client.bottom));
}

// The bars are settled before the base layout, and item windows are placed last so that
// GetItemRect decides where they end up.
void SAdapterViewBase::UpdateChildrenPosition() {
    UpdateScrollBar();
    SPanel::UpdateChildrenPosition();
    UpdateVisibleItems();
}

BOOL SAdapterViewBase::OnScroll(BOOL vert, UINT code, int pos) {
    if (!SPanel::OnScroll(vert, code, pos))
        return FALSE;
    UpdateVisibleItems();
    return TRUE;
}

BOOL SAdapterViewBase::HandleChildEvent(EventArgs* e) {
    if (e->GetID() == EventItemPanelClick::EventID) {
        auto* panel = dynamic_cast<SItemPanel*>(e->sender);
        // The parent test leaves out panels of an item view nested inside one of the items.
        if (panel && panel->GetParent() == this && panel->GetItemIndex() != sel_)
            SetSel(static_cast<int>(panel->GetItemIndex()), TRUE);
    }
    return FALSE;
}

void SAdapterViewBase::OnPaint(SRenderTarget* rt) {
    if (invalidated_)
        UpdateVisibleItems();
    SPanel::OnPaint(rt);
}

// Keys that are not used leave handled FALSE. In a list the horizontal step is 0, so left and
// right pass through; a view with a non-zero step moves by one item.
LRESULT SAdapterViewBase::OnKeyEvent(UINT msg, WPARAM key, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (msg != WM_KEYDOWN || !adapter_ || adapter_->getCount() == 0)
        return 0;
    int count = adapter_->getCount();
    int sel = sel_;
    switch (key) {
        case VK_UP:
            // Without a selection sel is -1, and the lower bound turns the result into 0, so Up
            // selects the first item.
            sel = std::max(0, sel - GetKeyStep(true));
            break;
        case VK_DOWN:
            sel = sel < 0 ? 0 : std::min(count - 1, sel + GetKeyStep(true));
            break;
        case VK_LEFT:
        case VK_RIGHT:
            if (GetKeyStep(false) == 0)
                return 0;
            sel = key == VK_LEFT ? std::max(0, sel - 1) : std::min(count - 1, sel + 1);
            break;
        case VK_HOME:
            sel = 0;
            break;
        case VK_END:
            sel = count - 1;
            break;
        default:
            return 0;
    }
    handled = TRUE;
    // Scrolling first gives the target a window, which SetSel can then mark.
    EnsureVisible(sel);
    SetSel(sel, TRUE);
    return 0;
}

// Spare windows are outside the child tree, so they are scaled here; otherwise they would come
// back into view at the old scale.
void SAdapterViewBase::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    for (auto& list : recycle_)
        for (SItemPanel* p : list)
            p->SetScale(scale);
}

void SAdapterViewBase::OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) {
    if (bCapture) {
        capture_ = pItem;
        if (pItem)
            pItem->SetCapture();
    } else {
        if (pItem)
            pItem->ReleaseCapture();
        capture_ = nullptr;
    }
}

BOOL SAdapterViewBase::OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const {
    if (!pItem || pItem->GetParent() != this)
        return FALSE;
    rcItem = GetItemRect(static_cast<int>(pItem->GetItemIndex()));
    return TRUE;
}

void SAdapterViewBase::OnItemRequestRelayout(SItemPanel* pItem) {
    if (pItem)
        pItem->UpdateChildrenPosition();
}

// ---- list view ----

HRESULT SListView::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    // References are resolved for the two attributes handled here; the others go to the base with
    // their original text.
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"dividersize") {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value < 0)
            return E_INVALIDARG;
        dividerSize_ = s;
        return S_OK;
    }
    if (n == L"dividerskin") {
        // The name is kept because OnScaleChanged has to look the skin up again for the new scale.
        dividerSkinName_ = v;
        dividerSkin_ = v.empty() ? nullptr : GETSKIN(v, scale_);
        return S_OK;
    }
    return SAdapterViewBase::OnSetAttribute(n, v0, loading);
}

// Picks the row locator: an itemHeight of 40dp gives fixed rows, while a missing, unreadable or
// zero one gives measured rows that start from defHeight, or 30dp without it. The locator is built
// with the divider size held at this moment.
void SListView::OnTemplateLoaded(pugi::xml_node tpl) {
    SLayoutSize h;
    SStringW text = Utf8ToW(tpl.attribute("itemHeight").value());
    IListViewItemLocator* loc = nullptr;
    if (!text.empty() && SLayoutSize::Parse(text, h) && h.value > 0) {
        loc = new SListViewItemLocatorFix(h, dividerSize_);
    } else {
        SLayoutSize def(30, unit_dp);
        SLayoutSize::Parse(Utf8ToW(tpl.attribute("defHeight").as_string("30dp")), def);
        loc = new SListViewItemLocatorFlex(def, dividerSize_);
    }
    loc->SetScale(scale_);
    locator_.Attach(loc);
}

void SListView::SetItemLocator(IListViewItemLocator* locator) {
    locator_ = locator;
    // A new locator needs the scale and the adapter before OnDataSetChanged asks it for heights
    // and positions.
    if (locator_) {
        locator_->SetScale(scale_);
        locator_->SetAdapter(adapter_);
    }
    OnDataSetChanged();
}

BOOL SListView::SetAdapter(ILvAdapter* adapter) {
    if (!locator_)
        return FALSE;
    // The locator must know the adapter first, because the base call computes the visible range
    // before it returns.
    locator_->SetAdapter(adapter);
    return SAdapterViewBase::SetAdapter(adapter);
}

void SListView::OnScaleChanged(int scale) {
    SAdapterViewBase::OnScaleChanged(scale);
    if (!dividerSkinName_.empty())
        dividerSkin_ = GETSKIN(dividerSkinName_, scale);
    if (locator_)
        locator_->SetScale(scale);
}

void SListView::OnDataSetChanged() {
    // The locator is refreshed before the base asks it for the total height and the range.
    if (locator_)
        locator_->OnDataSetChanged();
    SAdapterViewBase::OnDataSetChanged();
}

CSize SListView::GetContentSize(int clientWidth) {
    return CSize(clientWidth, locator_ ? locator_->GetTotalHeight() : 0);
}

// Looks up the rows under the first and last pixel in view: position 100 and height 200 ask for
// pixels 100 and 299. The height counts as at least 1, so the second pixel never lies before the
// first.
void SListView::GetVisibleRange(int& first, int& last) {
    first = last = -1;
    if (!locator_)
        return;
    int pos = GetScrollPos(TRUE), h = GetClientRect().Height();
    first = locator_->Position2Item(pos);
    last = locator_->Position2Item(pos + std::max(h, 1) - 1);
}

CRect SListView::GetItemRect(int position) const {
    CRect client = GetClientRect();
    if (!locator_)
        return CRect();
    // Turns a content position into window coordinates: client top 10, row at 300 and scroll
    // position 250 give 60.
    int top = client.top + locator_->Item2Position(position) - GetScrollPos(TRUE);
    return CRect(client.left, top, client.right, top + locator_->GetItemHeight(position));
}

// Rows of fixed height are not measured. For others the new height goes into the locator, and TRUE
// makes UpdateVisibleItems lay out once more.
BOOL SListView::MeasureItem(int position, SItemPanel* panel) {
    if (!locator_ || locator_->IsFixHeight())
        return FALSE;
    int old = locator_->GetItemHeight(position);
    SIZE sz = adapter_->getViewDesiredSize(position, panel, GetClientRect().Width(), -1);
    locator_->SetItemHeight(position, sz.cy);
    return sz.cy != old;
}

int SListView::GetScrollLineSize(BOOL vert) {
    return (vert && locator_) ? locator_->GetScrollLineSize() : SAdapterViewBase::GetScrollLineSize(vert);
}

void SListView::OnPaint(SRenderTarget* rt) {
    SAdapterViewBase::OnPaint(rt);
    if (!locator_ || !dividerSkin_ || locator_->GetDividerSize() <= 0)
        return;
    // Each divider starts at the bottom edge of its row's rectangle, so it lies outside the item
    // window.
    for (auto& v : visible_) {
        CRect rc = GetItemRect(static_cast<int>(v.panel->GetItemIndex()));
        dividerSkin_->DrawByIndex(
            rt, CRect(rc.left, rc.bottom, rc.right, rc.bottom + locator_->GetDividerSize()), 0);
    }
}

}  // namespace SOUI
