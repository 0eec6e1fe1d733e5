/*
 * Shows one page at a time below or beside a strip of tabs that the control paints itself. Pages
 * are the STabPage children, and a page index counts only those, so other children do not shift
 * it. curSel_ holds the selected index, or -1 for none, and ShowOnly turns it into page
 * visibility. A click goes through HitTest to SetCurSel, which asks listeners before the change
 * and tells them after it; loading, inserting and removing set the selection without these events.
 * Tab and page rectangles are computed afresh on each call, so painting, hit testing and layout
 * share one geometry.
 */
#include "shipped/soui/STabCtrl.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {
// Pages fill the tab control's page area; other children are placed by pos.
class TabPageLayout : public ILayout {
public:
    const wchar_t* Name() const override { return L"tabpages"; }
    // Hidden pages get the rectangle too, so each page already has its place when it is selected.
    // The cast requires that this layout is only ever given to an STabCtrl.
    void LayoutChildren(SWindow* parent) override {
        auto* tab = static_cast<STabCtrl*>(parent);
        CRect rc = tab->GetPageRect();
        for (int i = 0; i < tab->GetChildrenCount(); ++i) {
            SWindow* c = tab->GetChild(i);
            if (!c->IsFloat())
                c->OnRelayout(rc);
        }
    }
    // Takes the largest width and height over all children, so the size does not depend on the
    // selected page, then adds the strip on its side. Children of 200x100 and 150x120 with 80x30
    // tabs on top need 200x150.
    CSize MeasureChildren(SWindow* parent, int wid, int hei) override {
        CSize need;
        for (int i = 0; i < parent->GetChildrenCount(); ++i) {
            CSize s = parent->GetChild(i)->GetDesiredSize(wid, hei);
            need.cx = std::max<int>(need.cx, s.cx);
            need.cy = std::max<int>(need.cy, s.cy);
        }
        CSize tab = static_cast<STabCtrl*>(parent)->GetTabSize();
        if (static_cast<STabCtrl*>(parent)->GetTabAlign() == STabCtrl::AlignTop)
            need.cy += tab.cy;
        else
            need.cx += tab.cx;
        return need;
    }
};
}  // namespace

// ---- page ----

void STabPage::SetTitle(const wchar_t* t) {
    title_ = t ? t : L"";
    // The tab control draws the title, not the page, so it is the parent that needs repainting.
    if (parent_)
        parent_->Invalidate();
}

HRESULT STabPage::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"title") {
        title_ = App() ? App()->ResolveRef(v) : v;
        return S_OK;
    }
    if (n == L"iconindex") {
        int i = 0;
        return ParseInt(v, i) ? (iconIndex_ = i, S_OK) : E_INVALIDARG;
    }
    return SWindow::OnSetAttribute(n, v, loading);
}

// ---- tab control ----

STabCtrl::STabCtrl() {
    focusable_ = TRUE;
    textAlign_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    layout_ = std::make_unique<TabPageLayout>();
}

HRESULT STabCtrl::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    // Writes the target only after a successful parse, so a malformed or negative size leaves the
    // old one in force.
    auto size = [&](SLayoutSize& out) {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s) || s.value < 0)
            return E_INVALIDARG;
        out = s;
        return S_OK;
    };
    if (n == L"tabwidth")
        return size(tabWidth_);
    if (n == L"tabheight")
        return size(tabHeight_);
    if (n == L"tabintersize" || n == L"tabinterval")
        return size(tabInter_);
    if (n == L"tabpos")
        return size(tabPos_);
    // Both parts are checked before either is stored, so a bad height cannot leave a new width
    // behind.
    if (n == L"tabsize") {
        auto parts = SplitList(v);
        SLayoutSize w, h;
        if (parts.size() != 2 || !SLayoutSize::Parse(parts[0], w) || !SLayoutSize::Parse(parts[1], h) ||
            w.value < 0 || h.value < 0)
            return E_INVALIDARG;
        tabWidth_ = w;
        tabHeight_ = h;
        return S_OK;
    }
    if (n == L"tabalign") {
        if (v.CompareNoCase(L"top") == 0)
            return align_ = AlignTop, S_OK;
        if (v.CompareNoCase(L"left") == 0)
            return align_ = AlignLeft, S_OK;
        return E_INVALIDARG;
    }
    // An empty value removes the skin, while an unknown name is refused and the old skin stays.
    // The name is kept beside the skin because OnScaleChanged looks it up again.
    auto skin = [&](SAutoRefPtr<ISkinObj>& s, SStringW& name) {
        SAutoRefPtr<ISkinObj> found = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !found)
            return E_INVALIDARG;
        s = found;
        name = v;
        return S_OK;
    };
    if (n == L"tabskin")
        return skin(tabSkin_, tabSkinName_);
    if (n == L"iconskin")
        return skin(iconSkin_, iconSkinName_);
    if (n == L"cursel") {
        int i = 0;
        if (!ParseInt(v, i) || i < 0)
            return E_INVALIDARG;
        if (loading) {
            loadedSel_ = i;  // the pages come after the attributes
            return S_FALSE;
        }
        return SetCurSel(i) ? S_OK : E_INVALIDARG;
    }
    HRESULT hr = SWindow::OnSetAttribute(n, v0, loading);
    if (n == L"layout" && hr == S_OK)
        layout_ = std::make_unique<TabPageLayout>();  // pages always fill the page area
    return hr;
}

void STabCtrl::OnInitFinished(pugi::xml_node node) {
    SWindow::OnInitFinished(node);
    int n = GetItemCount();
    // Clamps the loaded choice to the pages that exist: 5 with three pages selects 2, and with no
    // pages the selection is -1.
    curSel_ = n ? std::min(loadedSel_, n - 1) : -1;
    ShowOnly(curSel_);
}

// Skins are kept per scale and must be fetched anew. The tab sizes need nothing here, since they
// are converted to pixels with scale_ on every use.
void STabCtrl::OnScaleChanged(int scale) {
    if (!tabSkinName_.empty())
        tabSkin_ = GETSKIN(tabSkinName_, scale);
    if (!iconSkinName_.empty())
        iconSkin_ = GETSKIN(iconSkinName_, scale);
}

int STabCtrl::GetItemCount() const {
    int n = 0;
    for (SWindow* c : children_)
        if (c->IsClass(STabPage::GetClassName()))
            ++n;
    return n;
}

STabPage* STabCtrl::GetItem(int index) const {
    if (index < 0)
        return nullptr;
    // The index is counted down only on pages, because && skips the decrement for other children.
    // With page, button, page and index 1, the first page lowers it to 0, the button leaves it
    // alone and the second page matches.
    for (SWindow* c : children_)
        if (c->IsClass(STabPage::GetClassName()) && index-- == 0)
            return static_cast<STabPage*>(c);
    return nullptr;
}

int STabCtrl::GetPageIndex(const wchar_t* pageName) const {
    for (int i = 0, n = GetItemCount(); i < n; ++i)
        if (GetItem(i)->GetName() == (pageName ? pageName : L""))
            return i;
    return -1;
}

// An index of -1 matches no page and hides them all.
void STabCtrl::ShowOnly(int index) {
    for (int i = 0, n = GetItemCount(); i < n; ++i)
        GetItem(i)->SetVisible(i == index, FALSE);
    RequestRelayout();
    Invalidate();
}

BOOL STabCtrl::SetCurSel(int index) {
    if (index < 0 || index >= GetItemCount())
        return FALSE;
    if (index == curSel_)
        return TRUE;
    EventTabSelChanging ing(this);
    // With nothing selected, -1 arrives in the event as the largest UINT value.
    ing.uOldSel = static_cast<UINT>(curSel_);
    ing.uNewSel = static_cast<UINT>(index);
    FireEvent(ing);
    if (ing.bCancel)
        return FALSE;
    int old = curSel_;
    // Set before the second event, so its handlers already see the new selection and the new page
    // shown.
    curSel_ = index;
    ShowOnly(index);
    EventTabSelChanged ed(this);
    ed.uOldSel = static_cast<UINT>(old);
    ed.uNewSel = static_cast<UINT>(index);
    FireEvent(ed);
    return TRUE;
}

BOOL STabCtrl::SetCurSel(const wchar_t* pageName) {
    int i = GetPageIndex(pageName);
    return i >= 0 && SetCurSel(i);
}

// Takes the XML of one page element and answers the index the page really got, or -1 when the text
// does not parse or its root is another element. An index out of range appends.
int STabCtrl::InsertItem(const wchar_t* xml, int index) {
    pugi::xml_document doc;
    if (!xml || !doc.load_string(WToUtf8(xml).c_str()) ||
        _wcsicmp(Utf8ToW(doc.first_child().name()).c_str(), STabPage::GetClassName()) != 0)
        return -1;
    auto* page = new STabPage();
    int n = GetItemCount();
    if (index < 0 || index > n)
        index = n;
    // The new page goes right after the page before it, not at a raw child position, as other
    // children may lie between.
    InsertChild(page, index == 0 ? ICWND_FIRST : static_cast<SWindow*>(GetItem(index - 1)));
    page->InitFromXml(doc.first_child());
    // Keeps the same page selected when one is put at or before it: with 1 selected, inserting at
    // 0 moves the selection to 2.
    if (curSel_ >= index)
        ++curSel_;
    if (curSel_ < 0)
        curSel_ = 0;
    ShowOnly(curSel_);
    return index;
}

BOOL STabCtrl::RemoveItem(int index) {
    STabPage* page = GetItem(index);
    if (!page)
        return FALSE;
    DestroyChild(page);
    int n = GetItemCount();
    // Here n is the count after the removal. With 2 of three pages selected, removing 0 gives 1,
    // the same page; removing 2 also gives 1, the new last page. Removing a selected middle page
    // keeps the index, so the next page takes over. Removing the only page gives -1.
    if (index < curSel_ || curSel_ >= n)
        --curSel_;
    if (curSel_ < 0 && n > 0)
        curSel_ = 0;
    ShowOnly(curSel_);
    return TRUE;
}

void STabCtrl::RemoveAllItems() {
    // The loop ends only if DestroyChild takes the page out of children_ at once.
    while (GetItemCount())
        DestroyChild(GetItem(0));
    curSel_ = -1;
    Invalidate();
}

CSize STabCtrl::GetTabSize() const {
    return CSize(tabWidth_.ToPixel(scale_), tabHeight_.ToPixel(scale_));
}

CRect STabCtrl::GetItemRect(int index) const {
    CSize tab = GetTabSize();
    if (index < 0 || index >= GetItemCount() || tab.cx <= 0 || tab.cy <= 0)
        return CRect();
    CRect rc = GetClientRect();
    // With tabs 80 wide, a gap of 4 and a start of 10, tab 2 begins at 2 * 84 + 10 = 178 pixels
    // from the edge.
    int step = index * ((align_ == AlignTop ? tab.cx : tab.cy) + tabInter_.ToPixel(scale_)) +
               tabPos_.ToPixel(scale_);
    if (align_ == AlignTop)
        return CRect(rc.left + step, rc.top, rc.left + step + tab.cx, rc.top + tab.cy);
    return CRect(rc.left, rc.top + step, rc.left + tab.cx, rc.top + step + tab.cy);
}

CRect STabCtrl::GetPageRect() const {
    CRect rc = GetClientRect();
    CSize tab = GetTabSize();
    if (tab.cx > 0 && tab.cy > 0) {
        // The limit keeps the rectangle from turning inside out when the control is smaller than
        // its strip; the page area is then empty.
        if (align_ == AlignTop)
            rc.top = std::min<int>(rc.bottom, rc.top + tab.cy);
        else
            rc.left = std::min<int>(rc.right, rc.left + tab.cx);
    }
    return rc;
}

// Points in the gaps between tabs, or past the last one, give -1.
int STabCtrl::HitTest(CPoint pt) const {
    for (int i = 0, n = GetItemCount(); i < n; ++i)
        if (GetItemRect(i).PtInRect(pt))
            return i;
    return -1;
}

void STabCtrl::DrawItem(SRenderTarget* rt, const CRect& rc, int index, DWORD state) {
    if (tabSkin_) {
        tabSkin_->DrawByState(rt, rc, state, alpha_);
    } else {
        // Without a skin the selected look wins over hover, and a thin bar marks the selected tab:
        // along the bottom for tabs on top, down the left edge for tabs at the left.
        COLORREF c = (state & WndState_Check)   ? RGBA(0xFF, 0xFF, 0xFF, 0xFF)
                     : (state & WndState_Hover) ? RGBA(0xE8, 0xF0, 0xFC, 0xFF)
                                                : RGBA(0xEE, 0xEF, 0xF2, 0xFF);
        rt->FillSolidRect(rc, c);
        if (state & WndState_Check) {
            CRect bar = rc;
            if (align_ == AlignTop)
                bar.top = bar.bottom - ScaleInt(2, scale_);
            else
                bar.right = bar.left + ScaleInt(2, scale_);
            rt->FillSolidRect(bar, RGBA(0x20, 0x80, 0xF0, 0xFF));
        }
    }
    // Used below without a null test, so index must name an existing page, as it does in OnPaint's
    // loop.
    STabPage* page = GetItem(index);
    CRect text = rc;
    if (iconSkin_ && page->GetIconIndex() >= 0) {
        CSize sz = iconSkin_->GetSkinSize();
        int pad = ScaleInt(6, scale_);
        CRect ic(CPoint(rc.left + pad, rc.top + (rc.Height() - sz.cy) / 2), sz);
        iconSkin_->DrawByIndex(rt, ic, page->GetIconIndex(), alpha_);
        // The title is then aligned within the space right of the icon, not within the whole tab.
        text.left = ic.right;
    }
    SStringW title =
        App() ? App()->TrText(page->GetTitle(), container_ ? container_->GetTranslatorContext() : SStringW())
              : page->GetTitle();
    if (!title.empty())
        OnDrawText(rt, title, text, textAlign_);
}

void STabCtrl::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    BeforePaint(rt);
    for (int i = 0, n = GetItemCount(); i < n; ++i) {
        CRect rc = GetItemRect(i);
        if (rc.IsRectEmpty())
            continue;
        DWORD st = 0;
        if (i == curSel_)
            st |= WndState_Check;
        if (i == hoverTab_)
            st |= WndState_Hover;
        DrawItem(rt, rc, i, st);
    }
}

void STabCtrl::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    int i = HitTest(pt);
    if (i >= 0)
        SetCurSel(i);
}

void STabCtrl::OnMouseMove(UINT, CPoint pt) {
    int i = HitTest(pt);
    // Repaints only when the pointer enters another tab or a gap, not on every move.
    if (i == hoverTab_)
        return;
    hoverTab_ = i;
    Invalidate();
}

void STabCtrl::OnMouseLeave() {
    SWindow::OnMouseLeave();
    if (hoverTab_ != -1) {
        hoverTab_ = -1;
        Invalidate();
    }
}

}  // namespace SOUI
