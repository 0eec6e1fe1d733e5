/*
 * Window for one item of an item view, with its own backgrounds for the checked and hover states.
 * Presses on the panel and button-down events from its children all end in FireItemClick, which
 * raises one event type and tells them apart by message.
 */
#include "shipped/soui/SItemPanel.h"

namespace SOUI {

SItemPanel::SItemPanel(IItemContainer* container, pugi::xml_node) : itemContainer_(container) {
    float_ = true;
}

SItemPanel* SItemPanel::Create(SWindow* host, pugi::xml_node xmlNode, IItemContainer* container) {
    auto* p = new SItemPanel(container, xmlNode);
    if (host) {
        p->SetContainer(host->GetContainer());
        p->SetScale(host->GetScale());
        p->SetOwner(nullptr);
    }
    // The template is read last, so the host's container and scale are already in place while its
    // attributes are parsed.
    if (xmlNode)
        p->InitFromXml(xmlNode);
    return p;
}

HRESULT SItemPanel::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    if (n == L"colorhover")
        return ParseColor(v, crHover_) ? S_OK : E_INVALIDARG;
    if (n == L"colorselected")
        return ParseColor(v, crSelected_) ? S_OK : E_INVALIDARG;
    // Item sizes belong to the view that reads the template.
    if (n == L"itemwidth" || n == L"itemheight" || n == L"defheight")
        return S_FALSE;
    return SWindow::OnSetAttribute(n, v, loading);
}

CRect SItemPanel::GetItemRect() const {
    // The window's own rectangle is the answer when there is no container or it leaves rc alone.
    CRect rc = rcWnd_;
    if (itemContainer_)
        itemContainer_->OnItemGetRect(this, rc);
    return rc;
}

void SItemPanel::OnDrawBackground(SRenderTarget* rt, const CRect& rc) {
    // Selection wins over hover, but a checked item without a selected colour can still show the
    // hover colour.
    if ((state_ & WndState_Check) && crSelected_ != CR_INVALID)
        rt->FillSolidRect(rc, crSelected_);
    else if ((state_ & WndState_Hover) && crHover_ != CR_INVALID)
        rt->FillSolidRect(rc, crHover_);
    else
        SWindow::OnDrawBackground(rt, rc);
}

void SItemPanel::FireItemClick(UINT msg, CPoint pt) {
    EventItemPanelClick e(this);
    e.idFrom = GetID();
    e.nameFrom = GetName();
    e.uMsg = msg;
    // The position is sent relative to the panel: with its corner at (100, 40), a press at (110,
    // 45) arrives as (10, 5).
    e.lParam = MAKELPARAM(pt.x - rcWnd_.left, pt.y - rcWnd_.top);
    FireEvent(e);
}

void SItemPanel::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    FireItemClick(WM_LBUTTONDOWN, pt);
}

void SItemPanel::OnLButtonDbClick(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    FireItemClick(WM_LBUTTONDBLCLK, pt);
}

// A press on a child window of the item counts as a press on the item.
BOOL SItemPanel::HandleChildEvent(EventArgs* e) {
    if (e->GetID() == EventSwndLButtonDown::EventID) {
        auto* down = static_cast<EventSwndLButtonDown*>(e);
        FireItemClick(WM_LBUTTONDOWN, down->pt);
    }
    return FALSE;
}

}  // namespace SOUI
