#pragma once
// The program's column header: columns can share the header's width in
// proportion to their layout widths ("matchParent" "1"), one-pixel dividers
// are drawn with a skin between columns and optionally after the last one,
// each column has its own inner padding, and the resize cursor never shows.
#include <array>
#include <vector>

#include "shipped/soui/SHeaderCtrl.h"

namespace SOUI {

class SHeaderCtrlEx : public SHeaderCtrl {
    SOUI_CLASS_NAME(SHeaderCtrlEx, L"header2")
public:
    SHeaderCtrlEx() = default;

    bool IsMatchParent() const { return matchParent_ == 1; }
    const std::vector<int>& GetWeights() const { return weights_; }
    // The padding of a column by its data index, in pixels at the header's scale.
    CRect GetItemPadding(int order) const;

    BOOL LoadItems(pugi::xml_node items) override;
    void DrawItem(SRenderTarget* rt, const CRect& rc, const SHDITEM& item) override;
    BOOL OnSetCursor(const CPoint& pt) override;
    void OnSize(UINT type, CSize size) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // Shares the header's width out over the weighted columns.
    void ShareOutWidth(int total);

    int matchParent_ = 0;
    SAutoRefPtr<ISkinObj> dividerSkin_;
    SStringW dividerSkinName_;
    bool dividerRight_ = false;
    std::vector<int> weights_;
    // Padding (left, top, right, bottom in the default unit) by data index.
    std::vector<std::array<int, 4>> paddings_;
};

}  // namespace SOUI
