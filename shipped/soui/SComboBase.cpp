/*
 * Shows one chosen item with a drop button and lends a single list box to a popup window while it
 * is open. The list box holds the items and the selection, so the item methods forward to it and
 * cope with it being null. DropDown creates the popup, OnCreateDropDown puts the list into its
 * root, and OnDestroyDropDown takes the list back. Selection changes made by code, wheel, keys or
 * the open list meet in OnSelChanged, which refreshes the optional edit and then fires the event.
 */
#include "shipped/soui/SComboBase.h"

#include <algorithm>

#include "shipped/soui/SApplication.h"

namespace SOUI {

SComboBase::SComboBase() {
    focusable_ = TRUE;
    textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    padding_[0] = padding_[2] = SLayoutSize(4, unit_dp);
}

// Order matters: OnDestroyDropDown takes the list out of the popup and parks the popup in
// closedDropDown_, so the parked window and the list are deleted only after an open popup has been
// destroyed.
SComboBase::~SComboBase() {
    if (dropDown_)
        dropDown_->DestroyWindow();
    delete closedDropDown_;
    if (listBox_) {
        listBox_->SSendMessage(WM_DESTROY);
        delete listBox_;
        listBox_ = nullptr;
    }
}

HRESULT SComboBase::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    // Only the attributes handled here use the resolved value; the base class receives the raw v0.
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    if (n == L"dropheight") {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s))
            return E_INVALIDARG;
        dropHeight_ = s;
        return S_FALSE;
    }
    if (n == L"cursel") {
        int x = 0;
        if (!ParseInt(v, x) || x < -1)
            return E_INVALIDARG;
        // During loading the index is only stored, and OnInitFinished applies it once the items
        // exist.
        if (loading || !listBox_)
            initSel_ = x;
        else
            SetCurSel(x);
        return S_OK;
    }
    if (n == L"canwheel")
        return canWheel_ = ParseBool(v), S_FALSE;
    if (n == L"dropdown")
        return dropList_ = ParseBool(v), S_OK;
    if (n == L"animatetime") {
        int x = 0;
        if (!ParseInt(v, x) || x < 0)
            return E_INVALIDARG;
        animateTime_ = x;
        return S_FALSE;
    }
    if (n == L"btnskin") {
        ISkinObj* s = v.empty() ? nullptr : GETSKIN(v, scale_);
        if (!v.empty() && !s)
            return E_INVALIDARG;
        btnSkin_ = s;
        // The name is kept so that OnScaleChanged can fetch the skin again for another scale.
        btnSkinName_ = v;
        return S_OK;
    }
    return SWindow::OnSetAttribute(n, v0, loading);
}

// The nodes are collected first, so their order in the layout does not matter: the list is created
// with its style before the items go in. When a tag is repeated, the last one wins.
BOOL SComboBase::CreateChildren(pugi::xml_node node) {
    pugi::xml_node listStyle, editStyle, items;
    for (auto c : node.children()) {
        if (_stricmp(c.name(), "liststyle") == 0)
            listStyle = c;
        else if (_stricmp(c.name(), "editstyle") == 0)
            editStyle = c;
        else if (_stricmp(c.name(), "items") == 0)
            items = c;
    }
    listBox_ = CreateListBox(listStyle);
    if (listBox_ && items) {
        for (auto it : items.children()) {
            if (_stricmp(it.name(), "item") != 0)
                continue;
            SStringW text = Utf8ToW(it.attribute("text").value());
            if (App())
                text = App()->ResolveRef(text);
            listBox_->AddString(text.c_str(), it.attribute("icon").as_int(0),
                                it.attribute("data").as_llong(0));
        }
    }
    if (!dropList_) {
        edit_ = new SEdit();
        InsertChild(edit_);
        if (editStyle)
            edit_->InitFromXml(editStyle);
        // Set after the edit style, so the layout cannot replace the id, owner or floating state.
        // UpdateChildrenPosition places the edit.
        edit_->SetID(IDC_CB_EDIT);
        edit_->SetOwner(this);
        edit_->SetAttribute(SStringW(L"float"), SStringW(L"1"), TRUE);
    }
    return TRUE;
}

// Builds the hidden list box, which belongs to the combo but is not inserted as its child. An
// unknown class name, or no application, gives a plain SListBox; a known class that is not a list
// box gives null, and the combo then works without items.
SListBox* SComboBase::CreateListBox(pugi::xml_node listStyle) {
    SStringW cls = listStyle ? Utf8ToW(listStyle.attribute("wndclass").as_string("listbox")) : L"listbox";
    SWindow* w = App() ? App()->CreateWindowByName(cls) : nullptr;
    if (!w)
        w = new SListBox();
    auto* list = dynamic_cast<SListBox*>(w);
    if (!list) {
        SLog(4, L"combo box list class %s is not a list box", cls.c_str());
        delete w;
        return nullptr;
    }
    list->SetContainer(container_);
    list->SetScale(scale_);
    if (listStyle)
        list->InitFromXml(listStyle);
    // These settings follow InitFromXml so that they override whatever the list style says.
    list->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,-0,-0"), TRUE);
    list->SetAttribute(SStringW(L"hotTrack"), SStringW(L"1"), TRUE);
    list->SetOwner(this);
    list->SetID(IDC_CB_LISTBOX);
    list->SetVisible(FALSE);
    list->SSendMessage(UM_SETSCALE, scale_);
    return list;
}

void SComboBase::OnInitFinished(pugi::xml_node) {
    if (initSel_ != -1 && listBox_) {
        // Goes straight to the list box, so no EventCBSelChange is fired for the initial
        // selection; the edit text therefore has to be set here.
        listBox_->SetCurSel(initSel_);
        if (edit_)
            edit_->SetWindowText(GetLBText(GetCurSel()).c_str());
    }
}

int SComboBase::GetCurSel() const {
    return listBox_ ? listBox_->GetCurSel() : -1;
}

// Any negative index clears the selection, while an index past the end fails. With 3 items, 3
// answers FALSE and -5 becomes -1. Choosing the current item again succeeds without an event.
BOOL SComboBase::SetCurSel(int index) {
    if (!listBox_ || index >= GetCount())
        return FALSE;
    if (index < 0)
        index = -1;
    if (index == GetCurSel())
        return TRUE;
    listBox_->SetCurSel(index);
    OnSelChanged();
    return TRUE;
}

int SComboBase::GetCount() const {
    return listBox_ ? listBox_->GetCount() : 0;
}

SStringW SComboBase::GetLBText(int index, BOOL raw) const {
    return listBox_ ? listBox_->GetText(index, raw) : SStringW();
}

int SComboBase::InsertItem(int index, const wchar_t* text, int image, LPARAM data) {
    if (!listBox_)
        return -1;
    int i = listBox_->InsertString(index, text, image, data);
    Invalidate();
    return i;
}

BOOL SComboBase::DeleteString(int index) {
    if (!listBox_)
        return FALSE;
    // Read before the deletion, because afterwards the index may stand for another item.
    bool wasSel = index == GetCurSel();
    BOOL ok = listBox_->DeleteString(index);
    if (ok && wasSel)
        OnSelChanged();
    return ok;
}

void SComboBase::ResetContent() {
    // Deselecting comes before the items go, so a change event is fired only if something was
    // selected.
    SetCurSel(-1);
    if (listBox_)
        listBox_->DeleteAll();
    Invalidate();
}

LPARAM SComboBase::GetItemData(int index) const {
    return listBox_ ? listBox_->GetItemData(index) : 0;
}

BOOL SComboBase::SetItemData(int index, LPARAM data) {
    return listBox_ ? listBox_->SetItemData(index, data) : FALSE;
}

// With an edit this is whatever it contains, which need not match an item.
SStringW SComboBase::GetComboText() const {
    if (edit_)
        return edit_->GetWindowText();
    return GetLBText(GetCurSel());
}

void SComboBase::OnSelChanged() {
    // Muting keeps this text change from raising the edit's own events. An edit that is already
    // muted keeps its text, and its mute is not lifted early.
    if (edit_ && !edit_->GetEventSet()->isMuted()) {
        edit_->GetEventSet()->setMutedState(true);
        edit_->SetWindowText(GetLBText(GetCurSel()).c_str());
        edit_->GetEventSet()->setMutedState(false);
    }
    Invalidate();
    EventCBSelChange e(this, GetCurSel());
    e.idFrom = GetID();
    e.nameFrom = GetName();
    // Fired last, so handlers already see the new selection and edit text.
    FireEvent(e);
}

// Right-aligned and vertically centred, never taller than the client area. A 20x16 skin in a
// client area 24 high starts 4 below the top; a skin 30 high is cut to 24.
CRect SComboBase::GetDropBtnRect() const {
    CRect rc = GetClientRect();
    CSize sz = btnSkin_ ? btnSkin_->GetSkinSize() : CSize(ScaleInt(16, scale_), rc.Height());
    sz.cy = std::min<int>(sz.cy, rc.Height());
    int top = rc.top + (rc.Height() - sz.cy) / 2;
    return CRect(rc.right - sz.cx, top, rc.right, top + sz.cy);
}

void SComboBase::GetTextRect(LPRECT prc) const {
    CRect rc = GetClientRect();
    rc.right = GetDropBtnRect().left;
    *prc = rc;
}

void SComboBase::UpdateChildrenPosition() {
    SWindow::UpdateChildrenPosition();
    if (edit_) {
        CRect rc;
        GetTextRect(&rc);
        edit_->OnRelayout(rc);
    }
}

void SComboBase::OnScaleChanged(int scale) {
    if (!btnSkinName_.empty())
        btnSkin_ = GETSKIN(btnSkinName_, scale);
    // The closed list is in no window tree, so scale and language messages must be forwarded to it
    // by hand.
    if (listBox_)
        listBox_->SSendMessage(UM_SETSCALE, scale);
}

BOOL SComboBase::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    if (msg == UM_SETLANGUAGE && listBox_)
        listBox_->SSendMessage(msg, wParam, lParam);
    (void)result;
    return FALSE;
}

void SComboBase::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    if (!edit_ && GetCurSel() >= 0) {
        BeforePaint(rt);
        CRect rc;
        GetTextRect(&rc);
        SStringW text = GetLBText(GetCurSel());
        OnDrawText(rt, text, rc, textAlign_);
    }
    if (IsFocused() && !edit_) {
        CRect focus;
        GetTextRect(&focus);
        focus.DeflateRect(1, 2);
        rt->DrawRectangle(focus, RGBA(0x80, 0x80, 0x80, 0x80));
    }
    DrawDropButton(rt, GetDropBtnRect());
}

void SComboBase::DrawDropButton(SRenderTarget* rt, const CRect& rc) {
    // The first match wins: disabled, then pressed or open, then hover, then normal.
    int index = IsDisabled(TRUE)                                            ? 3
                : (btnState_ & WndState_PushDown) || IsDropdown()           ? 2
                : (btnState_ & WndState_Hover) || (state_ & WndState_Hover) ? 1
                                                                            : 0;
    if (btnSkin_) {
        // A skin with fewer states uses its last one: with 2 states, index 3 draws state 1.
        btnSkin_->DrawByIndex(rt, rc, std::min(index, btnSkin_->GetStates() - 1));
        return;
    }
    // A plain downward triangle.
    int w = ScaleInt(8, scale_), h = ScaleInt(4, scale_);
    int x = rc.left + (rc.Width() - w) / 2, y = rc.top + (rc.Height() - h) / 2;
    COLORREF c = index == 3 ? RGBA(0xB0, 0xB0, 0xB0, 0xFF) : RGBA(0x50, 0x50, 0x50, 0xFF);
    for (int row = 0; row < h; ++row) {
        // For w = 8 and h = 4 the insets are 0, 1, 2, 3, giving rows 8, 6, 4 and 2 wide.
        int inset = row * w / (2 * h);
        rt->FillSolidRect(CRect(x + inset, y + row, x + w - inset, y + row + 1), c);
    }
}

// Wide enough for the longest item plus button and padding, whatever size is offered. The 1x1
// target exists only to measure text.
CSize SComboBase::GetDesiredSize(int wid, int hei) {
    CRect pad = GetPadding();
    SRenderTarget rt(1, 1);
    rt.SelectFont(GetFontDesc().ToLogFont(scale_));
    int w = 0;
    for (int i = 0; i < GetCount(); ++i) {
        SStringW t = GetLBText(i);
        w = std::max<int>(w, rt.MeasureText(t.c_str(), t.GetLength()).cx);
    }
    int h = rt.MeasureText(L"Ag", 2).cy + ScaleInt(8, scale_);
    CSize btn = btnSkin_ ? btnSkin_->GetSkinSize() : CSize(ScaleInt(16, scale_), 0);
    (void)wid;
    (void)hei;
    return CSize(w + btn.cx + pad.left + pad.right, std::max<int>(h, btn.cy) + pad.top + pad.bottom);
}

// The drop height is a maximum once there are items: ten rows of 20 without padding need 200, so a
// limit of 120 gives 120 and a limit of 0 gives 200. An empty list takes the drop height itself.
int SComboBase::GetListBoxHeight() {
    int drop = dropHeight_.ToPixel(scale_);
    if (!listBox_ || listBox_->GetCount() == 0)
        return std::max(drop, 0);
    CRect pad = listBox_->GetPadding();
    int h = listBox_->GetCount() * listBox_->GetItemHeight() + pad.top + pad.bottom;
    return drop > 0 ? std::min(h, drop) : h;
}

// Answers TRUE when the popup fits below the combo. With the combo's bottom at 1000, a height of
// 200 and a work area ending at 1040, it goes above and the answer is FALSE, which also sets the
// animation direction.
BOOL SComboBase::CalcPopupRect(int height, CRect& rc) {
    HWND host = container_ ? container_->GetHostHwnd() : nullptr;
    CRect me = rcWnd_;
    if (host) {
        ::ClientToScreen(host, reinterpret_cast<POINT*>(&me.left));
        ::ClientToScreen(host, reinterpret_cast<POINT*>(&me.right));
    }
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromRect(&me, MONITOR_DEFAULTTONEAREST), &mi);
    if (me.bottom + height <= mi.rcWork.bottom) {
        rc.SetRect(me.left, me.bottom, me.right, me.bottom + height);
        return TRUE;
    }
    rc.SetRect(me.left, me.top - height, me.right, me.top);
    return FALSE;
}

SDropDownWnd* SComboBase::CreateDropDownWnd() {
    return new SDropDownWnd_ComboBox(this);
}

void SComboBase::DropDown() {
    if (dropDown_ || !listBox_)
        return;
    CRect rc;
    BOOL below = CalcPopupRect(GetListBoxHeight(), rc);
    SDropDownWnd* dd = CreateDropDownWnd();
    if (!dd)
        return;
    // Set before Create, because OnDestroyDropDown ignores any window other than dropDown_.
    dropDown_ = dd;
    if (!dd->Create(rc)) {
        dropDown_ = nullptr;
        // A window already parked in closedDropDown_ is deleted from there later; deleting it here
        // too would free it twice.
        if (closedDropDown_ != dd)
            delete dd;
        return;
    }
    EventCBDropdown e(this);
    e.idFrom = GetID();
    e.nameFrom = GetName();
    e.pDropDown = listBox_;
    FireEvent(e);
    if (!e.bShow) {
        // A handler keeps the list closed: the window goes without being shown.
        dd->DestroyWindow();
        return;
    }
    OnCreateDropDown(dd);
    dd->ShowAnimated(animateTime_, below != FALSE);
    listBox_->SetFocus();
    Invalidate();
}

void SComboBase::CloseUp(UINT code) {
    if (dropDown_)
        dropDown_->EndDropDown(code);
}

void SComboBase::OnCreateDropDown(SDropDownWnd* dd) {
    SWindow* root = dd->GetRoot();
    root->InsertChild(listBox_);
    listBox_->SetVisible(TRUE);
    dd->UpdateLayout();
    // Comes after the layout, since scrolling to the selected row depends on the list's size.
    listBox_->EnsureVisible(GetCurSel());
}

void SComboBase::OnDestroyDropDown(SDropDownWnd* dd) {
    if (dd != dropDown_)
        return;
    if (listBox_ && listBox_->GetParent() == dd->GetRoot()) {
        // The list leaves the root before the popup goes, so it survives for the next drop, and it
        // gets the combo's container back.
        dd->GetRoot()->RemoveChild(listBox_);
        listBox_->SetVisible(FALSE);
        listBox_->SetContainer(container_);
    }
    dropDown_ = nullptr;
    if (closedDropDown_ && closedDropDown_ != dd)
        delete closedDropDown_;
    // The popup is parked rather than deleted, so callers may still use the pointer after this
    // returns. It is freed when another popup closes or with the combo.
    closedDropDown_ = dd;
    btnState_ = 0;
    Invalidate();
}

BOOL SComboBase::OnListEvent(EventArgs& e) {
    if (e.GetID() == EventCmd::EventID) {
        CloseUp(IDOK);
    } else if (e.GetID() == EventLBSelChanged::EventID) {
        // The combo follows the selection at once, without waiting for the list to close.
        OnSelChanged();
    }
    return TRUE;
}

BOOL SComboBase::FireEvent(EventArgs& e) {
    // Events from the list are taken over only while it is dropped down; otherwise they follow the
    // normal window path.
    if (listBox_ && e.sender == listBox_ && IsDropdown())
        return OnListEvent(e);
    return SWindow::FireEvent(e);
}

void SComboBase::OnLButtonDown(UINT flags, CPoint pt) {
    SWindow::OnLButtonDown(flags, pt);
    // With an edit only the button opens the list; without one a press anywhere does.
    if (edit_ && !GetDropBtnRect().PtInRect(pt))
        return;
    btnState_ = WndState_PushDown;
    if (IsDropdown())
        CloseUp(IDCANCEL);
    else
        DropDown();
}

void SComboBase::OnLButtonUp(UINT flags, CPoint pt) {
    btnState_ = 0;
    SWindow::OnLButtonUp(flags, pt);
}

BOOL SComboBase::OnMouseWheel(UINT, short delta, CPoint) {
    if (!canWheel_ || IsDropdown() || GetCount() == 0)
        return FALSE;
    int sel = GetCurSel() + (delta > 0 ? -1 : 1);
    // From no selection (-1), either wheel direction lands on item 0. At the ends the wheel is
    // still consumed, but no event is fired.
    sel = std::clamp(sel, 0, GetCount() - 1);
    if (sel != GetCurSel())
        SetCurSel(sel);
    return TRUE;
}

LRESULT SComboBase::OnKeyEvent(UINT msg, WPARAM key, LPARAM, BOOL& handled) {
    handled = FALSE;
    if (msg != WM_KEYDOWN)
        return 0;
    // Alt+Down is tested before the plain arrows, which step the selection instead. The high bit
    // of GetKeyState means the key is down.
    if (key == VK_F4 || (key == VK_DOWN && (::GetKeyState(VK_MENU) & 0x8000))) {
        handled = TRUE;
        DropDown();
    } else if ((key == VK_UP || key == VK_DOWN) && GetCount() > 0) {
        handled = TRUE;
        int sel = std::clamp(GetCurSel() + (key == VK_UP ? -1 : 1), 0, GetCount() - 1);
        if (sel != GetCurSel())
            SetCurSel(sel);
    }
    return 0;
}

}  // namespace SOUI
