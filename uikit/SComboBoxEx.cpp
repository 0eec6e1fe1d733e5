/*
 * Extends the toolkit's combo box with icons, a placeholder, shortened text and a popup whose size
 * and place the layout can tune. Attributes are stored as layout sizes and turned into pixels with
 * the current scale only when used, so a scale change needs no new parsing. The drop-down list is
 * a SListBoxEx, which supplies item icons, margins and heights to both the popup calculation and
 * the painting. Selection changes in the list come back through OnListEvent and leave as the combo
 * box's own event.
 */
#include "uikit/SComboBoxEx.h"

#include <algorithm>

#include "log/QMLog.h"
#include "shipped/soui/SApplication.h"
#include "uikit/SDropDownWndEx_ComboBox.h"
#include "uikit/SUiUtil.h"

namespace SOUI {

SComboBoxEx::SComboBoxEx() {
    canWheel_ = FALSE;
    dropHeight_ = SLayoutSize(-1, unit_px);
}

HRESULT SComboBoxEx::OnSetAttribute(const SStringW& n, const SStringW& v0, BOOL loading) {
    SStringW v = App() ? App()->ResolveRef(v0) : v0;
    // A size that can't be parsed leaves the field as it was and returns E_INVALIDARG.
    auto size = [&](SLayoutSize& field, HRESULT ok) -> HRESULT {
        SLayoutSize s;
        if (!SLayoutSize::Parse(v, s))
            return E_INVALIDARG;
        field = s;
        return ok;
    };
    auto text = [&](SStringW& field) {
        field = App() ? App()->TrText(v, SStringW()) : v;
        return S_OK;
    };
    if (n == L"dropdwonwrapcontent")
        return wrapContent_ = ParseBool(v), S_OK;
    if (n == L"dropdwonoffsetx")
        return size(offsetX_, S_OK);
    if (n == L"dropdwonoffsety")
        return size(offsetY_, S_OK);
    if (n == L"dropdwonminwidth")
        return size(minWidth_, S_OK);
    if (n == L"dropdwonmaxwidth")
        return size(maxWidth_, S_OK);
    if (n == L"x-offset")
        return size(textX_, S_FALSE);
    if (n == L"y-offset")
        return size(textY_, S_FALSE);
    if (n == L"spacing")
        return size(spacing_, S_FALSE);
    if (n == L"custooltip")
        return cusToolTip_ = ParseBool(v), S_OK;
    if (n == L"dottedmode")
        return text(dottedMode_);
    if (n == L"placeholdertext")
        return text(placeholder_);
    if (n == L"placeholdercolortext") {
        COLORREF c;
        if (v.empty() || !ParseColor(v, c))
            return E_FAIL;
        crPlaceholder_ = c;
        return S_FALSE;
    }
    return SComboBase::OnSetAttribute(n, v0, loading);
}

// Builds the popup's list hidden, with this box as its owner. The class may come from the style's
// `wndclass`; an unknown name gives null, which fails the cast just as a wrong class does.
SListBox* SComboBoxEx::CreateListBox(pugi::xml_node listStyle) {
    SStringW cls = listStyle ? Utf8ToW(listStyle.attribute("wndclass").as_string("listboxEx")) : L"listboxEx";
    SWindow* w = App() ? App()->CreateWindowByName(cls) : nullptr;
    auto* list = dynamic_cast<SListBoxEx*>(w);
    if (!list) {
        // The box draws and measures through the extended list only: any other
        // class gives way to it.
        QMLOG_WARN(L"combo box list class {} is not a listboxEx; using listboxEx", std::wstring(cls));
        delete w;
        list = new SListBoxEx();
    }
    list->SetContainer(container_);
    list->SetScale(scale_);
    // Without a list style the list still takes its tag's default attributes.
    pugi::xml_document empty;
    list->InitFromXml(listStyle ? listStyle : empty.append_child("liststyle"));
    // Set after InitFromXml, so the list fills its popup and tracks the pointer whatever the style
    // says.
    list->SetAttribute(SStringW(L"pos"), SStringW(L"0,0,-0,-0"), TRUE);
    list->SetAttribute(SStringW(L"hotTrack"), SStringW(L"1"), TRUE);
    list->SetOwner(this);
    list->SetID(IDC_CB_LISTBOX);
    list->SetVisible(FALSE);
    list->SSendMessage(UM_SETSCALE, scale_);
    return list;
}

void SComboBoxEx::OnInitFinished(pugi::xml_node) {
    // -1 means that no initial selection was asked for.
    if (initSel_ != -1)
        SetCurSel(initSel_);
}

SDropDownWnd* SComboBoxEx::CreateDropDownWnd() {
    if (cusToolTip_)
        return new SDropDownWndEx_ComboBox(this);
    return SComboBase::CreateDropDownWnd();
}

int SComboBoxEx::InsertItem(int index, const wchar_t* text, HICON icon, LPARAM data) {
    if (!listBox_)
        return -1;
    int i = listBox_->InsertIconItem(index, text, icon, data);
    Invalidate();
    return i;
}

BOOL SComboBoxEx::IsFocused() const {
    // In an editable box the edit child is the one that takes the focus, so it is asked instead.
    return edit_ ? edit_->IsFocused() : SWindow::IsFocused();
}

void SComboBoxEx::SetPlaceholderText(const wchar_t* text) {
    placeholder_ = text ? text : L"";
    Invalidate();
}

// A drop height above zero is only an upper limit. Ten items of 20 pixels with margins of 2 and 2
// need 204: a drop height of 150 gives 150, while 300 or an unset one gives 204. An empty list
// uses the drop height itself, or 0.
int SComboBoxEx::GetListBoxHeight() {
    int drop = dropHeight_.ToPixel(scale_);
    if (!listBox_ || listBox_->GetCount() == 0)
        return std::max(drop, 0);
    CRect m = listBox_->GetMargin();
    int h = listBox_->GetCount() * listBox_->GetItemHeight() + m.top + m.bottom;
    return drop > 0 ? std::min(h, drop) : h;
}

// The order decides the width: content, then minimum, then maximum, so the maximum wins a
// conflict. The list's margins are added last and lie outside the limits. From a base width of
// 100, content of 180, a minimum of 120 and a maximum of 150 give 150; margins of 2 and 2 make it
// 154.
BOOL SComboBoxEx::CalcPopupRect(int height, CRect& rc) {
    BOOL below = SComboBase::CalcPopupRect(height, rc);
    if (listBox_) {
        if (wrapContent_) {
            int want = listBox_->GetDesiredSize(-1, -1).cx;
            if (rc.Width() < want)
                rc.right = rc.left + want;
        }
        int minW = minWidth_.ToPixel(scale_), maxW = maxWidth_.ToPixel(scale_);
        if (minW > 0 && rc.Width() < minW)
            rc.right = rc.left + minW;
        if (maxW > 0 && rc.Width() > maxW)
            rc.right = rc.left + maxW;
        CRect m = listBox_->GetMargin();
        rc.left -= m.left;
        rc.right += m.right;
    }
    int dy = offsetY_.ToPixel(scale_);
    // The vertical offset changes sign when the popup opens above, so a positive value moves it
    // away from the box either way.
    rc.OffsetRect(offsetX_.ToPixel(scale_), below ? dy : -dy);
    return below;
}

BOOL SComboBoxEx::OnListEvent(EventArgs& e) {
    if (e.GetID() == EventCmd::EventID) {
        CloseUp(IDOK);
    } else if (e.GetID() == EventLBSelChanged::EventID) {
        // The list's event is raised again under the combo box's own id and name, so listeners
        // needn't know the inner list. OnSelChanged runs before they hear of it.
        auto& changed = static_cast<EventLBSelChanged&>(e);
        EventCBSelChanging changing(this);
        changing.idFrom = GetID();
        changing.nameFrom = GetName();
        changing.nOldSel = changed.nOldSel;
        changing.nNewSel = changed.nNewSel;
        OnSelChanged();
        FireEvent(changing);
    }
    return TRUE;
}

CRect SComboBoxEx::GetIconRect() const {
    ISkinObj* skin = listBox_ ? listBox_->GetIconSkin() : nullptr;
    // Without an icon skin the rectangle is empty, and its zero width lets GetTextRect add it
    // unconditionally.
    if (!skin)
        return CRect();
    CRect client = GetClientRect();
    CSize sz = skin->GetSkinSize();
    int top = client.top + (client.Height() - sz.cy) / 2;
    return CRect(CPoint(client.left, top), sz);
}

void SComboBoxEx::GetTextRect(LPRECT prc) const {
    CRect rc;
    SComboBase::GetTextRect(&rc);
    // With a base left of 4, an x-offset of 6 and a 16-pixel icon, text starts at 26. `spacing`
    // trims the right end, not the gap after the icon.
    rc.left += textX_.ToPixel(scale_) + GetIconRect().Width();
    rc.top += textY_.ToPixel(scale_);
    rc.right -= spacing_.ToPixel(scale_);
    *prc = rc;
}

SStringW SComboBoxEx::FitText(const SStringW& text, const CRect& rc, UINT& format) {
    format = textAlign_;
    // Text is shortened only when the alignment asks for an end ellipsis; `dottedmode` then picks
    // where the dots go.
    if (!(format & DT_END_ELLIPSIS))
        return text;
    format |= DT_END_ELLIPSIS;
    return dottedMode_ == L"middle" ? SStringW(SUiUtil::EllipsizeMiddle(text, this, rc))
                                    : SStringW(SUiUtil::EllipsizeEnd(text, this, rc));
}

void SComboBoxEx::OnPaint(SRenderTarget* rt) {
    OnDrawBackground(rt, rcWnd_);
    int sel = GetCurSel();
    // An editable box skips this branch even with a selection, so what is painted here for it is
    // the placeholder, if set.
    if (sel >= 0 && !edit_) {
        BeforePaint(rt);
        ISkinObj* icons = listBox_ ? listBox_->GetIconSkin() : nullptr;
        int image = listBox_ ? listBox_->GetItemImage(sel) : -1;
        // An item without an image draws no icon, but its text still starts after the icon's width
        // and stays aligned with the others.
        if (icons && image != -1)
            icons->DrawByIndex(rt, GetIconRect(), image);
        CRect rc;
        GetTextRect(&rc);
        UINT fmt = 0;
        SStringW text = FitText(GetLBText(sel), rc, fmt);
        OnDrawText(rt, text, rc, fmt);
    } else if (!placeholder_.empty()) {
        BeforePaint(rt);
        CRect rc;
        GetTextRect(&rc);
        UINT fmt = 0;
        SStringW text = FitText(placeholder_, rc, fmt);
        COLORREF old = rt->GetTextColor();
        rt->SetTextColor(crPlaceholder_);
        rt->DrawText(text.c_str(), text.GetLength(), &rc, fmt, alpha_);
        // The colour is put back because later drawing shares this render target.
        rt->SetTextColor(old);
    }
    if (IsFocused()) {
        CRect focus;
        GetTextRect(&focus);
        focus.DeflateRect(1, 2);
        rt->DrawRectangle(focus, RGBA(0x80, 0x80, 0x80, 0x80));
    }
    DrawDropButton(rt, GetDropBtnRect());
}

}  // namespace SOUI
