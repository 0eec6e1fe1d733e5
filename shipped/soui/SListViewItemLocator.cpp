/*
 * Turns row numbers into pixel positions and back for list views. The fixed variant multiplies and
 * divides by one row height plus divider, while the flexible one keeps a height per row and walks
 * the rows from the top, using the default height for rows not yet measured. A new adapter, a data
 * change or a new scale makes the flexible variant forget its heights, so rows must then be
 * measured again through SetItemHeight.
 */
#include "shipped/soui/SListViewItemLocator.h"

#include <algorithm>

namespace SOUI {

SListViewItemLocatorFix::SListViewItemLocatorFix(SLayoutSize itemHeight, SLayoutSize dividerSize)
    : itemHeight_(itemHeight), divider_(dividerSize) {}

int SListViewItemLocatorFix::GetTotalHeight() {
    return Count() * (GetItemHeight(0) + GetDividerSize());
}

int SListViewItemLocatorFix::Item2Position(int iItem) {
    return iItem * (GetItemHeight(0) + GetDividerSize());
}

int SListViewItemLocatorFix::Position2Item(int position) {
    int n = Count();
    if (n == 0)
        return -1;
    // The step is at least 1, so zero-sized rows cause no division by zero; with 20-pixel rows and
    // a 1-pixel divider, position 45 gives 45 / 21 = row 2.
    int step = std::max(1, GetItemHeight(0) + GetDividerSize());
    return std::clamp(position / step, 0, n - 1);
}

SListViewItemLocatorFlex::SListViewItemLocatorFlex(SLayoutSize defHeight, SLayoutSize dividerSize)
    : defHeight_(defHeight), divider_(dividerSize) {}

void SListViewItemLocatorFlex::SetAdapter(ILvAdapter* adapter) {
    adapter_ = adapter;
    OnDataSetChanged();
}

void SListViewItemLocatorFlex::OnDataSetChanged() {
    heights_.assign(adapter_ ? std::max(0, adapter_->getCount()) : 0, -1);
}

void SListViewItemLocatorFlex::SetScale(int scale) {
    scale_ = scale;
    std::fill(heights_.begin(), heights_.end(), -1);  // measured at the old scale
}

int SListViewItemLocatorFlex::GetItemHeight(int iItem) const {
    if (iItem >= 0 && iItem < static_cast<int>(heights_.size()) && heights_[iItem] >= 0)
        return heights_[iItem];
    return defHeight_.ToPixel(scale_);
}

void SListViewItemLocatorFlex::SetItemHeight(int iItem, int nHeight) {
    if (iItem >= 0 && iItem < static_cast<int>(heights_.size()))
        heights_[iItem] = std::max(0, nHeight);
}

int SListViewItemLocatorFlex::GetTotalHeight() {
    return Item2Position(static_cast<int>(heights_.size()));
}

int SListViewItemLocatorFlex::Item2Position(int iItem) {
    int pos = 0, div = GetDividerSize();
    for (int i = 0; i < iItem && i < static_cast<int>(heights_.size()); ++i)
        pos += GetItemHeight(i) + div;
    return pos;
}

int SListViewItemLocatorFlex::Position2Item(int position) {
    int n = static_cast<int>(heights_.size());
    if (n == 0)
        return -1;
    int pos = 0, div = GetDividerSize();
    for (int i = 0; i < n; ++i) {
        pos += GetItemHeight(i) + div;
        // A divider belongs to the row above it.
        if (position < pos)
            return i;
    }
    return n - 1;
}

}  // namespace SOUI
