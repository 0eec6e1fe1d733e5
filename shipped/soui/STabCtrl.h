#pragma once
// A tab control: a row (or column) of tab headers drawn by the control and
// one page ("page" children) shown at a time below (or beside) them. A tab
// size of "0,0" hides the headers: the pages take the whole client area.
#include "shipped/soui/SWindow.h"

namespace SOUI {

class STabPage : public SWindow {
    SOUI_CLASS_NAME(STabPage, L"page")
public:
    const SStringW& GetTitle() const { return title_; }
    void SetTitle(const wchar_t* t);
    int GetIconIndex() const { return iconIndex_; }
    void SetIconIndex(int i) { iconIndex_ = i; }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    SStringW title_;
    int iconIndex_ = -1;
};

class STabCtrl : public SWindow {
    SOUI_CLASS_NAME(STabCtrl, L"tabctrl")
public:
    enum TabAlign { AlignTop = 0, AlignLeft = 1 };
    STabCtrl();

    int GetItemCount() const;
    STabPage* GetItem(int index) const;
    int GetCurSel() const { return curSel_; }
    // Selects a page: 11000 first (a handler may cancel), then the page
    // switch and 11001. False for an index out of range or a cancel; the
    // current page again changes nothing.
    BOOL SetCurSel(int index);
    // The page of that name (depth 1).
    BOOL SetCurSel(const wchar_t* pageName);
    int GetPageIndex(const wchar_t* pageName) const;
    // Builds a page from "<page .../>" text and inserts it at index (-1 at the end).
    int InsertItem(const wchar_t* xml, int index = -1);
    BOOL RemoveItem(int index);
    void RemoveAllItems();

    // Header rectangle of a tab (empty when the headers are hidden).
    CRect GetItemRect(int index) const;
    // The area the pages fill.
    CRect GetPageRect() const;
    // The tab under a point, -1 for none.
    int HitTest(CPoint pt) const;
    CSize GetTabSize() const;
    TabAlign GetTabAlign() const { return align_; }

    void OnPaint(SRenderTarget* rt) override;
    // Draws one tab header (state: WndState_Hover, WndState_Check for the current one).
    virtual void DrawItem(SRenderTarget* rt, const CRect& rc, int index, DWORD state);
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnClick() override {}  // a tab click selects; it raises no command
    void OnInitFinished(pugi::xml_node node) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void ShowOnly(int index);

    SLayoutSize tabWidth_{80, unit_dp}, tabHeight_{30, unit_dp}, tabInter_{0, unit_px}, tabPos_{0, unit_px};
    TabAlign align_ = AlignTop;
    SAutoRefPtr<ISkinObj> tabSkin_, iconSkin_;
    SStringW tabSkinName_, iconSkinName_;
    int curSel_ = -1;
    int loadedSel_ = 0;
    int hoverTab_ = -1;
};

}  // namespace SOUI
