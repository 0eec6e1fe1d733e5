#pragma once
// Adapters feed item views (list, multi-column list and tile views): a count,
// a window per item filled from a template, and observers told when the data
// changed.
#include <vector>

#include <pugixml.hpp>

#include "shipped/soui/SHeaderCtrl.h"

namespace SOUI {

class SWindow;

class ILvDataSetObserver : public IObjRef {
public:
    virtual void onChanged() = 0;               // the items changed: rebuild the visible ones
    virtual void onInvalidated() = 0;           // rebuild at the next paint
    virtual void OnItemChanged(int iItem) = 0;  // one item changed
};

class ILvAdapter : public IObjRef {
public:
    virtual void registerDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual void unregisterDataSetObserver(ILvDataSetObserver* observer) = 0;
    virtual int getCount() = 0;
    // Fills the item window of a position (built from the template).
    virtual void getView(int position, SWindow* pItem, pugi::xml_node xmlTemplate) = 0;
    // The view type of a position in a state (WndState bits); item windows are reused per type.
    virtual int getItemViewType(int position, DWORD dwState) = 0;
    virtual int getViewTypeCount() = 0;
    // The size an item window needs at a width (for views whose items differ in height).
    virtual SIZE getViewDesiredSize(int position, SWindow* pItem, int wid, int hei) = 0;
    virtual bool isEmpty() = 0;
    virtual ULONG_PTR getItemData(int position) = 0;
    virtual SStringW getItemDesc(int position) = 0;
    virtual void InitByTemplate(pugi::xml_node xmlTemplate) = 0;
};

// The adapter of a multi-column list: the child window that shows each
// column, and sorting by a column.
class IMcAdapter : public ILvAdapter {
public:
    virtual SStringW GetColumnName(int iCol) const = 0;
    // A click on a column header: sorts by column iCol when it accepts (true),
    // updating stFlags (one per column).
    virtual bool OnSort(int iCol, SHDSORTFLAG* stFlags, int nCols) = 0;
};

// Keeps the observers of an adapter.
class SLvObserverMgr {
public:
    ~SLvObserverMgr();
    void registerObserver(ILvDataSetObserver* observer);
    void unregisterObserver(ILvDataSetObserver* observer);
    void notifyChanged();
    void notifyInvalidated();
    void notifyItemChanged(int iItem);

private:
    std::vector<ILvDataSetObserver*> observers_;  // each holds a reference
};

// The adapter base: derived adapters give getCount and getView and call
// notifyDataSetChanged when their data changed.
template <class BaseInterface>
class SAdapterBaseT : public TObjRefImpl<BaseInterface> {
public:
    void notifyDataSetChanged() { obs_.notifyChanged(); }
    void notifyDataSetInvalidated() { obs_.notifyInvalidated(); }
    void notifyItemDataChanged(int iItem) { obs_.notifyItemChanged(iItem); }

    void registerDataSetObserver(ILvDataSetObserver* observer) override { obs_.registerObserver(observer); }
    void unregisterDataSetObserver(ILvDataSetObserver* observer) override {
        obs_.unregisterObserver(observer);
    }
    int getItemViewType(int, DWORD) override { return 0; }
    int getViewTypeCount() override { return 1; }
    SIZE getViewDesiredSize(int position, SWindow* pItem, int wid, int hei) override;
    bool isEmpty() override { return this->getCount() <= 0; }
    ULONG_PTR getItemData(int) override { return 0; }
    SStringW getItemDesc(int) override { return SStringW(); }
    void InitByTemplate(pugi::xml_node) override {}

protected:
    SLvObserverMgr obs_;
};

// The item window's desired size (defined with the window tree).
SIZE AdapterItemDesiredSize(SWindow* pItem, int wid, int hei);

template <class BaseInterface>
SIZE SAdapterBaseT<BaseInterface>::getViewDesiredSize(int, SWindow* pItem, int wid, int hei) {
    return AdapterItemDesiredSize(pItem, wid, hei);
}

using SAdapterBase = SAdapterBaseT<ILvAdapter>;

class SMcAdapterBase : public SAdapterBaseT<IMcAdapter> {
public:
    SStringW GetColumnName(int) const override { return SStringW(); }
    bool OnSort(int, SHDSORTFLAG*, int) override { return false; }
};

// What a view does when its adapter's observer is told something.
class ILvDataSetTarget {
public:
    virtual ~ILvDataSetTarget() = default;
    virtual void OnDataSetChanged() = 0;
    virtual void OnDataSetInvalidated() = 0;
    virtual void OnItemDataChanged(int iItem) = 0;
};

// The observer a view registers with its adapter (points back at the view).
class SLvDataSetObserver : public TObjRefImpl<ILvDataSetObserver> {
public:
    explicit SLvDataSetObserver(ILvDataSetTarget* target) : target_(target) {}
    void onChanged() override {
        if (target_)
            target_->OnDataSetChanged();
    }
    void onInvalidated() override {
        if (target_)
            target_->OnDataSetInvalidated();
    }
    void OnItemChanged(int iItem) override {
        if (target_)
            target_->OnItemDataChanged(iItem);
    }
    void Detach() { target_ = nullptr; }

private:
    ILvDataSetTarget* target_;
};

}  // namespace SOUI
