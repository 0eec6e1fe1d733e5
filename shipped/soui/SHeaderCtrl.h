#pragma once
// The column header: items with text, width, order, state, sort flag,
// visibility and user data; resized and swapped by dragging.
#include <vector>

#include "shipped/soui/SWindow.h"

namespace SOUI {

enum SHDSORTFLAG { ST_NULL = 0, ST_UP = 1, ST_DOWN = 2 };

struct SHDITEM {
    SStringW strText;
    int cx = 0;       // width in pixels at the header's scale
    int iOrder = 0;   // the column's data index (kept when columns are swapped)
    DWORD state = 0;  // WndState_Hover / WndState_PushDown
    SHDSORTFLAG stFlag = ST_NULL;
    bool bVisible = true;
    LPARAM lParam = 0;
};

// Attributes: itemSkin (normal, hover, pushed), sortSkin (up, down), fixWidth
// (no resizing), itemSwapEnable, sortHeader (clicks allowed); child element
// <items> with <item width sortFlag userData visible>text</item>.
// Events: 18000 click, 18001 width changing, 18002 width changed, 18003 swap.
class SHeaderCtrl : public SWindow {
    SOUI_CLASS_NAME(SHeaderCtrl, L"header")
public:
    SHeaderCtrl();

    // Inserts before index (-1 appends); answers the index.
    int InsertItem(int index, const wchar_t* text, int width, SHDSORTFLAG sort = ST_NULL, LPARAM data = 0,
                   bool visible = true);
    BOOL DeleteItem(int index);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    BOOL GetItem(int index, SHDITEM* item) const;
    const SHDITEM* GetItemPtr(int index) const;
    BOOL SetItemText(int index, const wchar_t* text);
    int GetItemWidth(int index) const;  // 0 for a hidden column
    BOOL SetItemWidth(int index, int cx);
    BOOL SetItemSort(int index, SHDSORTFLAG flag);
    BOOL SetItemVisible(int index, bool visible);
    BOOL IsItemVisible(int index) const;
    int GetTotalWidth() const;
    CRect GetItemRect(int index) const;
    // The column under a point; *onEdge when it is on the column's right edge.
    int HitTest(CPoint pt, bool* onEdge = nullptr) const;
    BOOL IsFixWidth() const { return fixWidth_; }
    BOOL IsSortHeader() const { return sortHeader_; }

    void OnPaint(SRenderTarget* rt) override;
    virtual void DrawItem(SRenderTarget* rt, const CRect& rc, const SHDITEM& item);
    CSize GetDesiredSize(int wid, int hei) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    using SWindow::CreateChildren;
    // Reads the <items> element; FALSE when there is none.
    virtual BOOL LoadItems(pugi::xml_node items);
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    BOOL OnSetCursor(const CPoint& pt) override;
    void OnScaleChanged(int scale) override;
    void OnClick() override {}

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void SetItemState(int index, DWORD state);
    void FireItemChanged(int index, bool changing);

    std::vector<SHDITEM> items_;
    SAutoRefPtr<ISkinObj> itemSkin_, sortSkin_;
    SStringW itemSkinName_, sortSkinName_;
    BOOL fixWidth_ = FALSE, itemSwapEnable_ = TRUE, sortHeader_ = TRUE;
    int lastScale_ = 100;
    // Dragging: the column being resized or moved.
    enum { DRAG_NONE, DRAG_PRESS, DRAG_RESIZE, DRAG_SWAP } drag_ = DRAG_NONE;
    int dragItem_ = -1, dragStartWidth_ = 0, swapTarget_ = -1;
    CPoint dragStart_;
    int hotItem_ = -1;
};

}  // namespace SOUI
