#pragma once
// A window with a vertical and a horizontal scroll bar drawn in its own
// frame, and the scroll view that moves its children over a larger view.
#include "shipped/soui/SWindow.h"

namespace SOUI {

struct SScrollBarState {
    int nMin = 0;
    int nMax = 0;   // last position of the content (range nMin..nMax)
    int nPage = 0;  // visible part
    int nPos = 0;
    bool show = false;
};

// Attributes: sbSkin (the thumb by state), sbWidth, scrollSpeed (pixels a
// wheel notch or line), sbEnable ("0" keeps both bars hidden).
class SPanel : public SWindow {
    SOUI_CLASS_NAME(SPanel, L"div")
public:
    SPanel();

    // The window less padding and the shown scroll bars.
    CRect GetClientRect() const override;
    using SWindow::GetClientRect;

    // wBar: SB_VERT, SB_HORZ or SB_BOTH.
    BOOL ShowScrollBar(int wBar, BOOL show);
    BOOL HasScrollBar(BOOL vert) const { return sb_[vert ? 1 : 0].show; }
    BOOL SetScrollInfo(const SCROLLINFO& si, BOOL vert);
    BOOL GetScrollInfo(SCROLLINFO* si, BOOL vert) const;
    BOOL SetScrollRange(BOOL vert, int nMin, int nMax, BOOL redraw = TRUE);
    BOOL GetScrollRange(BOOL vert, int* nMin, int* nMax) const;
    BOOL SetScrollPos(BOOL vert, int pos, BOOL redraw = TRUE);
    int GetScrollPos(BOOL vert) const { return sb_[vert ? 1 : 0].nPos; }
    // The largest position: range end + 1 - page (not below the range start).
    int GetScrollMaxPos(BOOL vert) const;
    const SScrollBarState& GetScrollBarState(BOOL vert) const { return sb_[vert ? 1 : 0]; }

    int GetSbWidth() const;
    int GetScrollSpeed() const { return scrollSpeed_; }
    CRect GetScrollBarRect(BOOL vert) const;
    CRect GetScrollThumbRect(BOOL vert) const;

    // Scrolls by a scroll-bar code (SB_LINEUP .. SB_BOTTOM, SB_THUMBTRACK with
    // pos); TRUE when the position changed. Derived views move their content here.
    virtual BOOL OnScroll(BOOL vert, UINT code, int pos);
    // Pixels of one line step.
    virtual int GetScrollLineSize(BOOL vert) { return vert ? scrollSpeed_ : scrollSpeed_; }

    void RedrawRegion(SRenderTarget* rt) override;
    SWindow* SwndFromPoint(CPoint pt, BOOL includeMsgTransparent = FALSE) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // Draws one bar: track and thumb (the thumb with the skin in its state when there is one).
    virtual void DrawScrollBar(SRenderTarget* rt, BOOL vert);
    // Which bar a point is on: 1 vertical, 0 horizontal, -1 none.
    int HitScrollBar(CPoint pt) const;
    // Sets one bar from content size and visible extent (shown when the content is larger).
    void SetBarFromContent(BOOL vert, int content, int visible);

    SScrollBarState sb_[2];  // [0] horizontal, [1] vertical
    SAutoRefPtr<ISkinObj> sbSkin_;
    SStringW sbSkinName_;
    SLayoutSize sbWidth_{10, unit_dp};
    int scrollSpeed_ = 20;
    bool sbEnable_ = true;
    int dragBar_ = -1;  // bar whose thumb is dragged
    int dragOrigin_ = 0, dragStartPos_ = 0;
    int hoverBar_ = -1;
};

// A panel whose children are laid out in a view of "viewSize" (two sizes;
// a negative width follows the client width, a negative height is the
// children's measured height) moved by the scroll positions.
class SScrollView : public SPanel {
    SOUI_CLASS_NAME(SScrollView, L"scrollview")
public:
    CSize GetViewSize() const;
    void SetViewSize(CSize sz);
    CPoint GetViewOrigin() const { return CPoint(GetScrollPos(FALSE), GetScrollPos(TRUE)); }
    void SetViewOrigin(CPoint pt);

    CRect GetChildrenLayoutRect() const override;
    void UpdateChildrenPosition() override;
    BOOL OnScroll(BOOL vert, UINT code, int pos) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // Sets the bars for the view size and the window's size.
    void UpdateScrollBar();

    SLayoutSize viewW_{-1, unit_px}, viewH_{-1, unit_px};
    CSize content_;
};

}  // namespace SOUI
