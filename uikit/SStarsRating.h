#pragma once
// A row of stars ("starsrating") drawn from two skins, the first n of them
// highlighted; the pointer moving over the row moves the highlight to the
// star under it (the value stays when the pointer leaves).
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SStarsRating : public SWindow {
    SOUI_CLASS_NAME(SStarsRating, L"starsrating")
public:
    SStarsRating() = default;
    int GetChooseNums() const { return starChooseNums_; }
    int GetStarNums() const { return starNums_; }
    int GetStarGap() const { return starGap_; }

    void OnPaint(SRenderTarget* rt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    // Stars and gaps plus the padding; the base's without a star skin.
    CSize GetDesiredSize(int wid, int hei) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void DrawStars(SRenderTarget* rt, ISkinObj* skin, int count, const CRect& rc) const;

    SAutoRefPtr<ISkinObj> starFore_;
    SAutoRefPtr<ISkinObj> starChoose_;
    int starGap_ = 0;
    int starNums_ = 1;
    int starChooseNums_ = 1;
    SStringW foreName_, chooseName_;
};

}  // namespace SOUI
