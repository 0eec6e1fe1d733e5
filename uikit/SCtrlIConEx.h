#pragma once
// An icon control whose icon comes from a resource name with a size in
// pixels at 100 % ("src2" "ICON_LOGO:32"), is reloaded at the right pixel
// size when the scale changes, and is drawn aspect-fit and centred.
#include "shipped/soui/SIconWnd.h"

namespace SOUI {

class SCtrlIConEx : public SIconWnd {
    SOUI_CLASS_NAME(SCtrlIConEx, L"iconex")
public:
    SCtrlIConEx() = default;
    ~SCtrlIConEx() override;

    // Shows an icon owned by the caller (never destroyed here).
    void SetIcon(HICON icon);
    int GetBaseSize() const { return baseSize_; }
    const SStringW& GetIconName() const { return iconName_; }
    CSize GetBitmapSize() const { return CSize(bitmap_.bmWidth, bitmap_.bmHeight); }
    // Where the icon is drawn inside the client rectangle.
    CRect GetIconDrawRect() const;

    void OnPaint(SRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void RecordBitmap();
    void DropOwnIcon();

    int baseSize_ = 0;
    SStringW iconName_;
    BITMAP bitmap_{};
};

}  // namespace SOUI
