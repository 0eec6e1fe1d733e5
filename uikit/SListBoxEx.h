#pragma once
// The program's list box: items drawn with an icon from the icon skin, a
// check or radio mark, or their own icon handle; inner padding per item, a
// gap between items, a hover text colour, rounded clipping and the hovered
// item's full text as the tooltip. It is also the drop-down list of
// SComboBoxEx.
#include "shipped/soui/SListBox.h"

namespace SOUI {

class SListBoxEx : public SListBox {
    SOUI_CLASS_NAME(SListBoxEx, L"listboxEx")
public:
    enum ImageType { kIcon = 0, kCheck = 1, kRadio = 2, kAutoIcon = 3 };

    SListBoxEx();

    ImageType GetImageType() const { return imageType_; }
    // The skin that draws the item image of a kind (none for autoIcon).
    ISkinObj* GetImageSkin(ImageType type) const;
    // The image index of an item; 0 for an index out of range.
    int GetItemImageIndex(int index) const;
    // The item gap in pixels.
    int GetInterval() const { return interval_.ToPixel(scale_); }
    bool IsMiddleEllipsis() const;

    void OnPaint(SRenderTarget* rt) override;
    void DrawItem(SRenderTarget* rt, CRect& rc, int index) override;
    CSize GetDesiredSize(int wid, int hei) override;
    void RedrawItem(int index) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;

    ImageType imageType_ = kIcon;
    SAutoRefPtr<ISkinObj> checkSkin_, radioSkin_;
    SStringW checkSkinName_, radioSkinName_;
    SLayoutSize iconSize_[2];
    SLayoutSize itemPadding_[4];
    SLayoutSize interval_;
    SStringW dottedMode_ = L"right";
    COLORREF crHoverText_ = CR_INVALID;
};

}  // namespace SOUI
