#pragma once
// A list of text items with an optional image, data value and owned icon,
// drawn in rows of one height and scrolled vertically.
#include <vector>

#include "shipped/soui/SPanel.h"

namespace SOUI {

struct LBITEM {
    SStringW strText;
    int nImage = -1;  // index in the icon skin; -1 none
    LPARAM lParam = 0;
    HICON hIcon = nullptr;  // owned: destroyed with the item
};

// Attributes: itemHeight, icon-x, icon-y, text-x, text-y (layout sizes; unset
// positions centre the picture and the text vertically), colorItemBkgnd,
// colorItemBkgnd2 (odd rows), colorItemSelBkgnd, colorItemHotBkgnd,
// colorSelText, itemSkin (normal, hover, selected), iconSkin, hotTrack,
// curSel; child element <items> with <item text icon data/>.
// Events: 12000 (cancellable) then 12001 when the selection changes; a click
// fires the command event.
class SListBox : public SPanel {
    SOUI_CLASS_NAME(SListBox, L"listbox")
public:
    SListBox();
    ~SListBox() override;

    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return curSel_; }
    // Selects without events; FALSE for an index past the end (-1 clears).
    BOOL SetCurSel(int index);
    // Selects with 12000/12001; FALSE when refused, cancelled or unchanged.
    BOOL NotifySelChange(int nOldSel, int nNewSel);
    int GetTopIndex() const;
    BOOL SetTopIndex(int index);
    void EnsureVisible(int index);
    int GetItemHeight() const;
    BOOL SetItemHeight(int cy);  // at 100 %

    // Inserts before index (-1 or past the end appends); answers the new index.
    int InsertString(int index, const wchar_t* text, int image = -1, LPARAM data = 0);
    int AddString(const wchar_t* text, int image = -1, LPARAM data = 0) {
        return InsertString(-1, text, image, data);
    }
    // The list keeps a copy of the icon and destroys it with the item.
    int InsertIconItem(int index, const wchar_t* text, HICON icon, LPARAM data = 0);
    BOOL DeleteString(int index);
    void DeleteAll();
    // Text as shown (translated) unless raw.
    SStringW GetText(int index, BOOL raw = FALSE) const;
    BOOL SetText(int index, const wchar_t* text);
    LPARAM GetItemData(int index) const;
    BOOL SetItemData(int index, LPARAM data);
    int GetItemImage(int index) const;
    BOOL SetItemImage(int index, int image);
    HICON GetItemIcon(int index) const;
    const LBITEM* GetItem(int index) const;
    int FindString(int start, const wchar_t* text) const;
    // The item under a point of the window; -1 when none.
    int HitTest(CPoint pt) const;
    int GetHoverItem() const { return hover_; }
    ISkinObj* GetIconSkin() const { return iconSkin_; }
    ISkinObj* GetItemSkin() const { return itemSkin_; }
    CRect GetItemRect(int index) const;
    // Redraws one item (a derived list may redraw more).
    virtual void RedrawItem(int index);

    void OnPaint(SRenderTarget* rt) override;
    // Draws one item into its rectangle.
    virtual void DrawItem(SRenderTarget* rt, CRect& rc, int index);
    CSize GetDesiredSize(int wid, int hei) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    using SWindow::CreateChildren;
    void UpdateChildrenPosition() override;
    int GetScrollLineSize(BOOL vert) override {
        return vert ? GetItemHeight() : SPanel::GetScrollLineSize(vert);
    }
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    LRESULT OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    void OnScaleChanged(int scale) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void OnInitFinished(pugi::xml_node node) override;
    // Recomputes the vertical scroll bar from the item count.
    void UpdateScrollBar();
    void SetHover(int index);

    std::vector<LBITEM> items_;
    int curSel_ = -1;
    int initSel_ = -1;
    int hover_ = -1;
    SLayoutSize itemHeight_{20, unit_dp};
    SLayoutSize iconX_, iconY_, textX_, textY_;  // parsed == false: unset
    COLORREF crItemBg_ = CR_INVALID, crItemBg2_ = CR_INVALID, crItemSelBg_ = RGBA(0x57, 0xA3, 0xF0, 0xFF),
             crItemHotBg_ = CR_INVALID, crSelText_ = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
    SAutoRefPtr<ISkinObj> itemSkin_, iconSkin_;
    SStringW itemSkinName_, iconSkinName_;
    BOOL hotTrack_ = FALSE;
};

}  // namespace SOUI
