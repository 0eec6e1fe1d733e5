#pragma once
// An edit field with an editing state: editing begins when the field gets the
// focus and ends when it loses it, when the user clicks anywhere outside it
// or presses its accelerator key; both changes fire "on_richedit_edit_end".
// A disabled field draws its text in the disabled colour and its cue faded.
#include "shipped/soui/SAccelerator.h"
#include "shipped/soui/SEdit.h"
#include "shipped/soui/SMessageLoop.h"

namespace SOUI {

class SEvtEditStateChanged : public TplEventArgs<SEvtEditStateChanged> {
public:
    enum { EventID = 10000011 };
    static const wchar_t* EventName() { return L"on_richedit_edit_end"; }
    using TplEventArgs::TplEventArgs;
    bool editing = false;
};

class SCtrlEditEx : public SEdit, public IAcceleratorTarget, public IMessageFilter {
    SOUI_CLASS_NAME(SCtrlEditEx, L"edit2")
public:
    SCtrlEditEx();
    ~SCtrlEditEx() override;

    bool IsEditing() const { return editing_; }
    DWORD GetAccel() const { return accel_; }

    bool OnAcceleratorPressed(const CAccelerator& acc) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnPaint(SRenderTarget* rt) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

protected:
    HRESULT OnSetAttribute(const SStringW& lname, const SStringW& value, BOOL loading) override;
    void SetEditing(bool editing);
    void SetFiltering(bool on);
    void RegisterAccel(bool on);

    bool editing_ = false;
    bool filtering_ = false;
    SMessageLoop* filterLoop_ = nullptr;
    DWORD accel_ = 0;
};

}  // namespace SOUI
