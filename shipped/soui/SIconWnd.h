#pragma once
// An icon window: draws its icon handle at the icon's own size.
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SIconWnd : public SWindow {
    SOUI_CLASS_NAME(SIconWnd, L"icon")
public:
    SIconWnd() { msgTransparent_ = TRUE; }
    ~SIconWnd() override;
    // Shows the icon and takes it over (destroying the previous one). A
    // derived control that shows icons it does not own sets m_theIcon to null
    // before this destructor runs.
    void SetIcon(HICON icon);
    HICON GetIcon() const { return m_theIcon; }
    // The icon's size in pixels (0 x 0 without an icon).
    static CSize IconSize(HICON icon);

    void OnPaint(SRenderTarget* rt) override;
    CSize GetDesiredSize(int wid, int hei) override;

protected:
    // "src": an icon resource name, optionally ":size" in pixels at 100 %.
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    HICON m_theIcon = nullptr;
};

}  // namespace SOUI
