#pragma once
// The program's multi-column list view: rows made from a template and filled
// by an IMcListAdapterEx under a header that gives the columns, with a
// selection the adapter keeps (Ctrl- and Shift-clicks), rubber-band selection
// with automatic scrolling, moving the selected rows by dragging them with a
// drop line, a holder row pinned at the bottom, and switches for both scroll
// bars. Only the rows in view exist; row panels are re-used per view type.
#include <functional>

#include "shipped/soui/SAdapterView.h"
#include "uikit/IMcListAdapterEx.h"

namespace SOUI {

class SMCListViewEx;

// Refreshes the whole view on every change notice of the adapter.
class SMCListViewDataSetObserverEx : public SLvDataSetObserver {
public:
    explicit SMCListViewDataSetObserverEx(SMCListViewEx* view);
    void OnItemChanged(int iItem) override;

private:
    SMCListViewEx* view_;
};

class SMCListViewEx : public SListView {
    SOUI_CLASS_NAME(SMCListViewEx, L"mclistviewex")
public:
    static constexpr char kBandTimer = 110;

    SMCListViewEx();
    ~SMCListViewEx() override;

    BOOL SetAdapter(ILvAdapter* adapter) override;
    IMcListAdapterEx* GetAdapterEx() const { return adapterEx_; }
    void SetSel(int index, BOOL notify = FALSE) override;
    // No caller in the program: kept as a named interface.
    BOOL ScrollItemToEdge(int index, BOOL vertical, BOOL alignStart);
    // The row panel (or the holder) under a point; null when none.
    SItemPanel* HitTestRow(CPoint pt) const;
    // The next three have no caller in the program: kept as a named interface.
    int InsertColumn(int index, const wchar_t* text, int width, LPARAM data = 0);
    BOOL DeleteColumn(int index);
    BOOL SetColumnVisible(int index, BOOL visible);
    int GetColumnCount() const;
    SHeaderCtrl* GetHeader() const { return header_; }
    void SetPressHoldDelay(UINT ms) { pressHoldDelay_ = ms; }
    SItemPanel* GetHolderPanel() const { return holder_; }
    // The slot (row position) the holder occupies; -1 without a holder.
    int GetHolderSlot();
    int GetHoverRow() const;
    bool IsBandActive() const { return bandActive_; }
    bool IsDragging() const { return dragging_; }
    bool IsDropBefore() const { return dropBefore_; }
    CRect GetBandRect() const;
    CRect GetListArea() const;
    // The millisecond clock of the gestures (the system's uptime by default).
    void SetTickSource(std::function<ULONGLONG()> ticks) { ticks_ = std::move(ticks); }
    // Row panels made since the view was created (all view types).
    int GetCreatedPanelCount() const { return createdPanels_; }
    int GetRecycledPanelCount() const;

    BOOL CreateChildren(pugi::xml_node node) override;
    using SWindow::CreateChildren;
    void UpdateChildrenPosition() override;
    SWindow* SwndFromPoint(CPoint pt, BOOL includeMsgTransparent = FALSE) override;
    void RedrawRegion(SRenderTarget* rt) override;
    void OnPaint(SRenderTarget* rt) override;
    BOOL OnScroll(BOOL vert, UINT code, int pos) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnKillFocus() override;
    void OnTimer(char id) override;
    LRESULT OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    // Brings a row into the list area: rows from the first visible one up go
    // to the top, rows from the last visible one down end at the bottom.
    void EnsureVisible(int index);
    BOOL HandleChildEvent(EventArgs* e) override;
    UINT OnGetDlgCode() const override;
    void OnDataSetChanged() override;
    void OnScaleChanged(int scale) override;
    BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const override;
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void UpdateScrollBar() override;
    void UpdateVisibleItems() override;
    DWORD ItemState(int position) const override;
    void GetVisibleRange(int& first, int& last) override;
    CRect GetItemRect(int position) const override;
    CSize GetContentSize(int clientWidth) override;

    int HeaderHeight() const;
    CRect SlotRect(int slot) const;
    int HolderHeight() const;
    void PlaceHeader();
    void PlaceColumns(SItemPanel* panel);
    void CreateHolder();
    void LayoutHolder();
    // The mouse on the list: press, drag and band selection, then the rows
    // and the panel's own handling.
    void OnMouseEvent(UINT msg, UINT flags, CPoint pt);
    void PanelMouseEvent(UINT msg, UINT flags, CPoint pt);
    // A move with the left button down: starts a drag or a press-and-hold,
    // stretches the band or moves the drop mark.
    void MoveWithButtonDown(SItemPanel* row, CPoint pt, ULONGLONG now);
    void StretchBand(SItemPanel* row, CPoint pt);
    void DragOver(SItemPanel* row, CPoint pt);
    // Shift or Ctrl with the press: selects a range or toggles the row. False
    // when neither key is held.
    bool PressWithKey(SItemPanel* row, int rowIndex, UINT flags, ULONGLONG now);
    void PlainPress(SItemPanel* row, int rowIndex, CPoint pt, ULONGLONG now);
    void UpdateHover(SItemPanel* row, UINT flags, CPoint pt);
    // The button goes up: ends a drag (moving the selection) or a band.
    void Release(SItemPanel* row, int rowIndex, UINT flags, CPoint pt);
    void Forward(SItemPanel* row, UINT msg, UINT flags, CPoint pt);
    void InvalidateBand();
    void EndBand(bool notify);
    void StopBandTimer();
    void BandReached(CPoint pt);
    void OnHeaderClick(int item);
    int LastVisibleRow() const;

    IMcListAdapterEx* adapterEx_ = nullptr;
    SHeaderCtrl* header_ = nullptr;
    SLayoutSize headerHeight_;
    int hotTrackAttr_ = 0;
    int wantTab_ = 0;
    int canSwapItem_ = 1;
    COLORREF crSwapLine_ = 0xFF000000;
    COLORREF crDropBk_ = 0x00FF0000;
    int dropBkAlpha_ = 88;
    bool hscrollShow_ = true, vscrollShow_ = true;
    int dropLineHeight_ = 1;

    pugi::xml_document holderTpl_;
    SItemPanel* holder_ = nullptr;
    SItemPanel* hover_ = nullptr;
    int curSel_ = -1;

    bool bandActive_ = false;
    CPoint bandAnchor_, bandEnd_;
    bool leftOf_ = false, rightOf_ = false, above_ = false, below_ = false;
    bool bandTimerRunning_ = false;
    bool dragging_ = false, movedWhileDragging_ = false, dropBefore_ = false;
    ULONGLONG dragPressTime_ = 0, bandPressTime_ = 0;
    UINT pressHoldDelay_ = 100;
    std::function<ULONGLONG()> ticks_;
    int createdPanels_ = 0;
};

}  // namespace SOUI
