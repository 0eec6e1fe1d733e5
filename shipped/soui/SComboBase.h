#pragma once
// The combo box: a closed field showing the selected item (or an edit
// field) with a drop button, and a list box that drops down in its own
// popup window.
#include "shipped/soui/SDropDownWnd.h"
#include "shipped/soui/SEdit.h"
#include "shipped/soui/SListBox.h"

namespace SOUI {

// Id of the combo box's list (events from the list carry it).
constexpr int IDC_CB_LISTBOX = -200;
constexpr int IDC_CB_EDIT = -100;

// Attributes: dropHeight (layout size), curSel, canWheel, btnSkin (normal,
// hover, pushed, disabled), animateTime (ms the list takes to unfold), dropDown ("1" drop list, "0"
// edit field); child elements <liststyle wndclass="listbox" .../>,
// <editstyle .../> and <items><item text icon data/></items>.
// Events: 19001 before the list opens (a handler clearing bShow keeps it
// closed), 19000 with the new selection.
class SComboBase : public SWindow, public ISDropDownOwner {
    SOUI_CLASS_NAME(SComboBase, L"combobase")
public:
    SComboBase();
    ~SComboBase() override;

    virtual int GetCurSel() const;
    // Selects (-1 none); fires 19000 when the selection changed. FALSE for an
    // index past the end.
    virtual BOOL SetCurSel(int index);
    virtual int GetCount() const;
    virtual SStringW GetLBText(int index, BOOL raw = FALSE) const;
    virtual int InsertItem(int index, const wchar_t* text, int image = -1, LPARAM data = 0);
    virtual BOOL DeleteString(int index);
    virtual void ResetContent();
    LPARAM GetItemData(int index) const;
    BOOL SetItemData(int index, LPARAM data);
    SListBox* GetListBox() const { return listBox_; }
    SEdit* GetEditCtrl() const { return edit_; }
    BOOL IsDropList() const { return dropList_; }
    int GetAnimateTime() const { return animateTime_; }
    BOOL GetCanWheel() const { return canWheel_; }
    // The selected item's text, or the edit field's text.
    SStringW GetComboText() const;

    // Opens the list (19001 first); closes it with code IDOK or IDCANCEL.
    void DropDown();
    void CloseUp(UINT code = IDCANCEL);
    BOOL IsDropdown() const { return dropDown_ != nullptr && !dropDown_->IsEnding(); }
    SDropDownWnd* GetDropDownWnd() const { return dropDown_; }
    CRect GetDropBtnRect() const;

    // ---- ISDropDownOwner ----
    SWindow* GetDropDownOwner() override { return this; }
    void OnCreateDropDown(SDropDownWnd* dropDown) override;
    void OnDestroyDropDown(SDropDownWnd* dropDown) override;

    void OnPaint(SRenderTarget* rt) override;
    virtual void DrawDropButton(SRenderTarget* rt, const CRect& rc);
    void GetTextRect(LPRECT rc) const override;
    CSize GetDesiredSize(int wid, int hei) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    using SWindow::CreateChildren;
    void UpdateChildrenPosition() override;
    BOOL FireEvent(EventArgs& e) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnClick() override {}
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    LRESULT OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void OnInitFinished(pugi::xml_node node) override;
    // Makes the list from <liststyle> (its "wndclass", "listbox" by default).
    virtual SListBox* CreateListBox(pugi::xml_node listStyle);
    virtual SDropDownWnd* CreateDropDownWnd();
    // The popup's screen rectangle for a height: below the combo box, or above
    // it when the monitor has no room below. Answers whether it lies below.
    virtual BOOL CalcPopupRect(int height, CRect& rc);
    virtual int GetListBoxHeight();
    // The selection changed: updates the edit field, redraws, fires 19000.
    virtual void OnSelChanged();
    // Events of the list while it is open; TRUE when handled here.
    virtual BOOL OnListEvent(EventArgs& e);

    SListBox* listBox_ = nullptr;  // owned
    SEdit* edit_ = nullptr;        // a child window in edit mode
    SDropDownWnd* dropDown_ = nullptr;
    // The last closed drop-down: deleted at the next opening or with the combo
    // box, never while one of its own messages is being handled.
    SDropDownWnd* closedDropDown_ = nullptr;
    SLayoutSize dropHeight_{200, unit_dp};
    int initSel_ = -1;
    BOOL canWheel_ = TRUE;
    BOOL dropList_ = TRUE;
    int animateTime_ = 0;
    SAutoRefPtr<ISkinObj> btnSkin_;
    SStringW btnSkinName_;
    DWORD btnState_ = 0;
};

}  // namespace SOUI
