#pragma once
// An image window: a skin frame or a picture of its own, stretched, at its own
// size or tiled, optionally keeping its aspect ratio.
#include "shipped/soui/SWindow.h"

namespace SOUI {

// How scaled pictures are filtered (passed to the renderer with the expand mode).
enum FilterLevel { kNone_FilterLevel = 0, kLow_FilterLevel, kMedium_FilterLevel, kHigh_FilterLevel };

class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, L"img")
public:
    SImageWnd() { msgTransparent_ = TRUE; }

    // The frame of the skin drawn; false for an index the skin does not have.
    BOOL SetIcon(int index);
    int GetIcon() const { return iconIndex_; }
    // A skin object (a reference is kept); null clears it.
    void SetSkin(ISkinObj* skin, int index = 0);
    ISkinObj* GetSkin() const { return skin_; }
    // A picture of its own, drawn instead of the skin; null clears it.
    void SetImage(SBitmap* img, FilterLevel filter = kNone_FilterLevel);
    SBitmap* GetImage() const { return img_; }
    int GetTile() const { return tile_; }
    bool IsKeepAspect() const { return keepAspect_; }
    FilterLevel GetFilterLevel() const { return filter_; }

    void OnPaint(SRenderTarget* rt) override;
    // The picture's size, else the skin's, else 0 x 0.
    CSize GetDesiredSize(int wid, int hei) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    // Where a picture of that size goes in the client rectangle (whole, or
    // centred keeping its ratio).
    CRect DrawRect(CSize content) const;
    // The expand mode of tile_ with the filter level in its upper 16 bits.
    ExpandMode DrawMode() const;

    SAutoRefPtr<ISkinObj> skin_;
    SStringW imgSkinName_;
    int iconIndex_ = 0;
    int tile_ = 0;  // 0 stretch, 1 own size, 2 tiled
    bool keepAspect_ = false;
    FilterLevel filter_ = kNone_FilterLevel;
    SAutoRefPtr<SBitmap> img_;
};

}  // namespace SOUI
