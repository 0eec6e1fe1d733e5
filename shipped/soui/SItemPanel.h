#pragma once
// One item window of an item view (a row of a list, a tile): built from the
// view's template, placed by the view, and reporting clicks as 10007.
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SItemPanel;

// What an item window asks of the view that holds it.
class IItemContainer {
public:
    virtual ~IItemContainer() = default;
    virtual void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) = 0;
    // The item's rectangle in the view's host; FALSE when it is not shown.
    virtual BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const = 0;
    virtual BOOL IsItemRedrawDelay() const = 0;
    virtual void OnItemRequestRelayout(SItemPanel* pItem) = 0;
};

// Attributes: colorHover, colorSelected (background in those states).
class SItemPanel : public SWindow {
    SOUI_CLASS_NAME(SItemPanel, L"itempanel")
public:
    SItemPanel(IItemContainer* container, pugi::xml_node xmlTemplate);
    static SItemPanel* Create(SWindow* pFrameHost, pugi::xml_node xmlNode, IItemContainer* pItemContainer);

    void SetItemIndex(LPARAM index) { index_ = index; }
    LPARAM GetItemIndex() const { return index_; }
    IItemContainer* GetItemContainer() const { return itemContainer_; }
    CRect GetItemRect() const;

    void OnDrawBackground(SRenderTarget* rt, const CRect& rc) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    BOOL HandleChildEvent(EventArgs* e) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void FireItemClick(UINT msg, CPoint pt);

    IItemContainer* itemContainer_;
    LPARAM index_ = -1;
    COLORREF crHover_ = CR_INVALID, crSelected_ = CR_INVALID;
};

}  // namespace SOUI
