#pragma once
// A progress bar: a background skin and a position skin filled in proportion
// to the value within the range (0 to 100 unless set).
#include <optional>

#include "shipped/soui/SWindow.h"

namespace SOUI {

class SProgress : public SWindow {
    SOUI_CLASS_NAME(SProgress, L"progress")
public:
    // The value, clamped to the range.
    BOOL SetValue(int value);
    int GetValue() const { return value_; }
    // False, changing nothing, when min > max; the value is clamped to the new range.
    BOOL SetRange(int min, int max);
    void GetRange(int* min, int* max) const;
    BOOL IsVertical() const { return vertical_; }
    // The part of the client rectangle the position skin fills.
    CRect GetPosRect() const;

    void OnPaint(SRenderTarget* rt) override;
    CSize GetDesiredSize(int wid, int hei) override;
    void OnScaleChanged(int scale) override;
    void OnInitFinished(pugi::xml_node node) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    SAutoRefPtr<ISkinObj> bkSkin_, posSkin_;
    SStringW bkSkinName_, posSkinName_;
    int min_ = 0, max_ = 100, value_ = 0;
    bool vertical_ = false;
    bool showPercent_ = false;
    std::optional<int> loadedValue_;
};

}  // namespace SOUI
