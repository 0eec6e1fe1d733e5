#pragma once
// Boxes and the basic text, button and check controls.
#include "shipped/soui/SAccelerator.h"
#include "shipped/soui/SWindow.h"

namespace SOUI {

class SVBox : public SWindow {
    SOUI_CLASS_NAME(SVBox, L"vbox")
public:
    SVBox() { layout_ = CreateLayout(L"vbox"); }
};
class SHBox : public SWindow {
    SOUI_CLASS_NAME(SHBox, L"hbox")
public:
    SHBox() { layout_ = CreateLayout(L"hbox"); }
};
class SGridBox : public SWindow {
    SOUI_CLASS_NAME(SGridBox, L"gridlayout")
public:
    SGridBox() { layout_ = CreateLayout(L"gridlayout"); }
};

// Static text; mouse messages pass through it.
class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, L"text")
public:
    SStatic() {
        msgTransparent_ = TRUE;
        textAlign_ = DT_LEFT | DT_TOP | DT_SINGLELINE;
    }
    // Multi-line text keeps "interHeight" (a layout size) between its lines.
    void OnDrawText(SRenderTarget* rt, const SStringW& text, CRect& rc, UINT format) override;
    // A text that wraps its content grows to "maxWidth" (a layout size, the
    // padding included; 0 or none: no limit) and, multi-line, wraps there.
    CSize GetDesiredSize(int wid, int hei) override;
    int GetInterHeight() const { return interHeight_.ToPixel(scale_); }
    int GetMaxWidth() const { return maxWidth_.parsed ? maxWidth_.ToPixel(scale_) : 0; }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    CSize MeasureText(int wid, int hei);
    SLayoutSize interHeight_;
    SLayoutSize maxWidth_;
};

// A push button: skin states, centred text, a command on click; its "accel"
// key ("Esc", "Enter", "ctrl+S") clicks it through the host's accelerators
// while it is shown and enabled.
class SButton : public SWindow, public IAcceleratorTarget {
    SOUI_CLASS_NAME(SButton, L"button")
public:
    SButton() {
        focusable_ = TRUE;
        textAlign_ = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    }
    ~SButton() override;
    bool OnAcceleratorPressed(const CAccelerator& acc) override;
    DWORD GetAccel() const { return accel_; }

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    DWORD accel_ = 0;
    IAcceleratorMgr* accelMgr_ = nullptr;  // where accel_ is registered
};

// A button drawn only by its skin.
class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, L"imgbtn")
};

// A check box: a click toggles the check state (state change event 8106).
class SCheckBox : public SWindow {
    SOUI_CLASS_NAME(SCheckBox, L"check")
public:
    SCheckBox() {
        focusable_ = TRUE;
        textAlign_ = DT_LEFT | DT_VCENTER | DT_SINGLELINE;
    }
    void OnClick() override {
        SetCheck(!IsChecked());
        FireCommand();
    }
    void OnPaint(SRenderTarget* rt) override;
    CSize GetDesiredSize(int wid, int hei) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    CRect BoxRect() const;
    SAutoRefPtr<ISkinObj> checkSkin_;
    SStringW checkSkinName_;
};

}  // namespace SOUI
