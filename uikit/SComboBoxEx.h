#pragma once
// The program's drop-list combo box over an SListBoxEx: a drop-down that can
// wrap its content within a minimum and maximum width and sits at an offset
// from the box, the selected item's icon and an ellipsised text in the closed
// box, a placeholder in its own colour when nothing is selected, and the
// event "on_combobox_sel_changing" after a choice made in the list.
#include "shipped/soui/SComboBase.h"
#include "uikit/SListBoxEx.h"

namespace SOUI {

// Fired after a selection made in the open list, with the list's old and new
// selection.
class EventCBSelChanging : public TplEventArgs<EventCBSelChanging> {
public:
    enum { EventID = 10001010 };
    static const wchar_t* EventName() { return L"on_combobox_sel_changing"; }
    using TplEventArgs::TplEventArgs;
    int nOldSel = -1;
    int nNewSel = -1;
};

class SComboBoxEx : public SComboBase {
    SOUI_CLASS_NAME(SComboBoxEx, L"comboboxEx")
public:
    SComboBoxEx();

    using SComboBase::InsertItem;
    // An item carrying a copy of an icon handle (for the autoIcon kind).
    int InsertItem(int index, const wchar_t* text, HICON icon, LPARAM data);
    SListBoxEx* GetListBoxEx() const { return static_cast<SListBoxEx*>(listBox_); }
    BOOL IsFocused() const;
    void SetPlaceholderText(const wchar_t* text);
    const SStringW& GetPlaceholderText() const { return placeholder_; }
    COLORREF GetPlaceholderColor() const { return crPlaceholder_; }
    // Where the icon of the selected item goes; empty without an icon skin.
    CRect GetIconRect() const;

    void GetTextRect(LPRECT rc) const override;
    void OnPaint(SRenderTarget* rt) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void OnInitFinished(pugi::xml_node node) override;
    SListBox* CreateListBox(pugi::xml_node listStyle) override;
    SDropDownWnd* CreateDropDownWnd() override;
    BOOL CalcPopupRect(int height, CRect& rc) override;
    int GetListBoxHeight() override;
    BOOL OnListEvent(EventArgs& e) override;
    // The text (or placeholder) shortened to the rectangle as the style asks.
    SStringW FitText(const SStringW& text, const CRect& rc, UINT& format);

    bool wrapContent_ = false;
    SLayoutSize offsetX_{0, unit_px}, offsetY_{0, unit_px};
    SLayoutSize minWidth_{-1, unit_px}, maxWidth_{-1, unit_px};
    SLayoutSize textX_{0, unit_px}, textY_{0, unit_px}, spacing_{0, unit_px};
    bool cusToolTip_ = true;
    SStringW dottedMode_ = L"right";
    SStringW placeholder_;
    COLORREF crPlaceholder_ = 0xFF000000;
};

}  // namespace SOUI
