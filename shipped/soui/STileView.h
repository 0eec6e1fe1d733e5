#pragma once
// A grid of equally sized tiles over an adapter, scrolled vertically.
#include "shipped/soui/SAdapterView.h"

namespace SOUI {

// The template's itemWidth and itemHeight (or width and height) give the
// tile size; marginSize the gap between tiles.
class STileView : public SAdapterViewBase {
    SOUI_CLASS_NAME(STileView, L"tileview")
public:
    CSize GetTileSize() const;
    int GetMarginSize() const { return margin_.ToPixel(scale_); }
    int GetColumnCount() const;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    CSize GetContentSize(int clientWidth) override;
    void GetVisibleRange(int& first, int& last) override;
    CRect GetItemRect(int position) const override;
    void OnTemplateLoaded(pugi::xml_node tpl) override;
    int GetKeyStep(bool vertical) const override { return vertical ? GetColumnCount() : 1; }
    int GetScrollLineSize(BOOL vert) override;
    int ColumnsFor(int width) const;

    SLayoutSize tileW_{100, unit_dp}, tileH_{100, unit_dp};
    SLayoutSize margin_{0, unit_dp};
};

}  // namespace SOUI
