#pragma once
// Row locators of list views: the height and position of every row, fixed
// or measured per row, with a divider under each row.
#include <vector>

#include "shipped/soui/SAdapter.h"
#include "shipped/soui/SLayoutSize.h"

namespace SOUI {

class IListViewItemLocator : public IObjRef {
public:
    virtual void SetAdapter(ILvAdapter* adapter) = 0;
    virtual void OnDataSetChanged() = 0;
    virtual bool IsFixHeight() const = 0;
    virtual int GetItemHeight(int iItem) const = 0;  // divider excluded
    virtual void SetItemHeight(int iItem, int nHeight) = 0;
    virtual int GetTotalHeight() = 0;
    virtual int Item2Position(int iItem) = 0;     // top of the row
    virtual int Position2Item(int position) = 0;  // row at a position (clamped to the rows)
    virtual int GetScrollLineSize() const = 0;
    virtual int GetDividerSize() const = 0;
    virtual void SetScale(int scale) = 0;
    virtual int GetScale() const = 0;
};

class SListViewItemLocatorFix : public TObjRefImpl<IListViewItemLocator> {
public:
    explicit SListViewItemLocatorFix(SLayoutSize itemHeight, SLayoutSize dividerSize = SLayoutSize());
    void SetAdapter(ILvAdapter* adapter) override { adapter_ = adapter; }
    void OnDataSetChanged() override {}
    bool IsFixHeight() const override { return true; }
    int GetItemHeight(int) const override { return itemHeight_.ToPixel(scale_); }
    void SetItemHeight(int, int) override {}
    int GetTotalHeight() override;
    int Item2Position(int iItem) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return GetItemHeight(0) + GetDividerSize(); }
    int GetDividerSize() const override { return divider_.ToPixel(scale_); }
    void SetScale(int scale) override { scale_ = scale; }
    int GetScale() const override { return scale_; }

protected:
    int Count() const { return adapter_ ? adapter_->getCount() : 0; }
    SLayoutSize itemHeight_, divider_;
    SAutoRefPtr<ILvAdapter> adapter_;
    int scale_ = 100;
};

// Rows of their own heights (measured by the view); unmeasured rows have the default height.
class SListViewItemLocatorFlex : public TObjRefImpl<IListViewItemLocator> {
public:
    explicit SListViewItemLocatorFlex(SLayoutSize defHeight, SLayoutSize dividerSize = SLayoutSize());
    void SetAdapter(ILvAdapter* adapter) override;
    void OnDataSetChanged() override;
    bool IsFixHeight() const override { return false; }
    int GetItemHeight(int iItem) const override;
    void SetItemHeight(int iItem, int nHeight) override;
    int GetTotalHeight() override;
    int Item2Position(int iItem) override;
    int Position2Item(int position) override;
    int GetScrollLineSize() const override { return defHeight_.ToPixel(scale_); }
    int GetDividerSize() const override { return divider_.ToPixel(scale_); }
    void SetScale(int scale) override;
    int GetScale() const override { return scale_; }

protected:
    SLayoutSize defHeight_, divider_;
    SAutoRefPtr<ILvAdapter> adapter_;
    std::vector<int> heights_;  // -1: not measured
    int scale_ = 100;
};

}  // namespace SOUI
