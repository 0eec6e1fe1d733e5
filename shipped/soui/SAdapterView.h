#pragma once
// The base of item views over an adapter: only the items in view exist as
// item windows (children of the view), reused per view type when the view
// scrolls or the data change; selection with 15100/15101.
#include <vector>

#include "shipped/soui/SAdapter.h"
#include "shipped/soui/SItemPanel.h"
#include "shipped/soui/SListViewItemLocator.h"
#include "shipped/soui/SPanel.h"

namespace SOUI {

// Child element <template> holds the item window's layout.
class SAdapterViewBase : public SPanel, public IItemContainer, public ILvDataSetTarget {
public:
    SAdapterViewBase();
    ~SAdapterViewBase() override;

    // Replaces the adapter (the view keeps a reference); FALSE without a template.
    virtual BOOL SetAdapter(ILvAdapter* adapter);
    ILvAdapter* GetAdapter() const { return adapter_; }
    int GetSel() const { return sel_; }
    // Makes a position current (-1 none); with notify fires 15100 (cancellable) and 15101.
    virtual void SetSel(int index, BOOL notify = FALSE);
    void EnsureVisible(int index);
    // The item window shown for a position; null when it is not in view.
    SItemPanel* GetItemPanel(int position) const;
    int GetVisibleItemCount() const { return static_cast<int>(visible_.size()); }
    int GetFirstVisibleItem() const { return firstVisible_; }
    // The item window under a point of the host; null when none.
    SItemPanel* HitTest(CPoint pt) const;
    pugi::xml_node GetTemplate() const { return template_.first_child(); }

    // ---- ILvDataSetTarget ----
    void OnDataSetChanged() override;
    void OnDataSetInvalidated() override;
    void OnItemDataChanged(int iItem) override;

    // ---- IItemContainer ----
    void OnItemSetCapture(SItemPanel* pItem, BOOL bCapture) override;
    BOOL OnItemGetRect(const SItemPanel* pItem, CRect& rcItem) const override;
    BOOL IsItemRedrawDelay() const override { return TRUE; }
    void OnItemRequestRelayout(SItemPanel* pItem) override;

    BOOL CreateChildren(pugi::xml_node node) override;
    using SWindow::CreateChildren;
    void UpdateChildrenPosition() override;
    BOOL OnScroll(BOOL vert, UINT code, int pos) override;
    BOOL HandleChildEvent(EventArgs* e) override;
    void OnPaint(SRenderTarget* rt) override;
    LRESULT OnKeyEvent(UINT msg, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
    void OnScaleChanged(int scale) override;

protected:
    // Geometry of the concrete view (window coordinates, scroll applied).
    virtual CSize GetContentSize(int clientWidth) = 0;
    virtual void GetVisibleRange(int& first, int& last) = 0;
    virtual CRect GetItemRect(int position) const = 0;
    virtual void OnTemplateLoaded(pugi::xml_node) {}
    // Lets a view measure an item that was just filled; TRUE when the content size changed.
    virtual BOOL MeasureItem(int, SItemPanel*) { return FALSE; }
    // Rows to move for the arrow keys (1 for a list, a row of tiles for a grid).
    virtual int GetKeyStep(bool vertical) const { return vertical ? 1 : 0; }

    // Virtual so that a derived view can place scroll bars and rows its own way.
    virtual void UpdateScrollBar();
    virtual void UpdateVisibleItems();
    void RecycleAll();
    virtual DWORD ItemState(int position) const;

    struct VisibleItem {
        SItemPanel* panel;
        int viewType;
    };
    pugi::xml_document template_;
    SAutoRefPtr<ILvAdapter> adapter_;
    SAutoRefPtr<SLvDataSetObserver> observer_;
    std::vector<VisibleItem> visible_;
    std::vector<std::vector<SItemPanel*>> recycle_;
    int firstVisible_ = -1;
    int sel_ = -1;
    bool invalidated_ = false;
    bool updating_ = false;
    SItemPanel* capture_ = nullptr;
};

// A list of rows placed by a row locator; the template's itemHeight (above 0)
// gives rows of one height, else each row is measured (defHeight until then).
// Attributes: dividerSize, dividerSkin.
class SListView : public SAdapterViewBase {
    SOUI_CLASS_NAME(SListView, L"listview")
public:
    void SetItemLocator(IListViewItemLocator* locator);
    IListViewItemLocator* GetItemLocator() const { return locator_; }
    BOOL SetAdapter(ILvAdapter* adapter) override;
    void OnDataSetChanged() override;
    void OnScaleChanged(int scale) override;
    void OnPaint(SRenderTarget* rt) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    CSize GetContentSize(int clientWidth) override;
    void GetVisibleRange(int& first, int& last) override;
    CRect GetItemRect(int position) const override;
    void OnTemplateLoaded(pugi::xml_node tpl) override;
    BOOL MeasureItem(int position, SItemPanel* panel) override;
    int GetScrollLineSize(BOOL vert) override;

    SAutoRefPtr<IListViewItemLocator> locator_;
    SLayoutSize dividerSize_;
    SAutoRefPtr<ISkinObj> dividerSkin_;
    SStringW dividerSkinName_;
};

}  // namespace SOUI
