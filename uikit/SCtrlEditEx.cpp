/*
 * Ties the editing state to keyboard focus: each focus message goes through the base edit and then
 * to SetEditing, which switches the check state, the message filter and the accelerator and fires
 * the event. A click outside the field and the accelerator key do not end the editing themselves;
 * both only call KillFocus and leave the rest to the focus message. The filter and the accelerator
 * are held only while editing, so an idle field takes no part in the message loop.
 */
#include "uikit/SCtrlEditEx.h"

#include <windowsx.h>

#include "shipped/soui/SApplication.h"

namespace SOUI {

SCtrlEditEx::SCtrlEditEx() {
    GetEventSet()->addEvent(EVENTID(SEvtEditStateChanged));
}

SCtrlEditEx::~SCtrlEditEx() {
    SetFiltering(false);
}

HRESULT SCtrlEditEx::OnSetAttribute(const SStringW& n, const SStringW& v, BOOL loading) {
    // The old key is unregistered before accel_ is overwritten, because RegisterAccel works from
    // accel_ and could not name the old key afterwards. Outside editing the new key is only
    // stored, and the next SetEditing(true) registers it.
    if (n == L"accel") {
        RegisterAccel(false);
        SStringW text = App() ? App()->TrText(v, SStringW()) : v;
        accel_ = CAccelerator::TranslateAccelKey(text.c_str());
        if (editing_)
            RegisterAccel(true);
        return S_FALSE;
    }
    if (n == L"colortextdisable") {
        HRESULT hr = SEdit::OnSetAttribute(n, v, loading);
        return FAILED(hr) ? hr : S_OK;
    }
    return SEdit::OnSetAttribute(n, v, loading);
}

void SCtrlEditEx::RegisterAccel(bool on) {
    if (!accel_ || !container_)
        return;
    IAcceleratorMgr* mgr = container_->GetAcceleratorMgr();
    if (!mgr)
        return;
    if (on)
        mgr->RegisterAccelerator(CAccelerator(accel_), this);
    else
        mgr->UnregisterAccelerator(CAccelerator(accel_), this);
}

// Remembers the loop it joined, so that removal goes to that same loop whatever the container
// returns later. If no loop is found, filtering_ stays false and a later call tries again.
void SCtrlEditEx::SetFiltering(bool on) {
    if (on == filtering_)
        return;
    if (on) {
        filterLoop_ = container_ ? container_->GetMsgLoop() : nullptr;
        if (!filterLoop_)
            return;
        filterLoop_->AddMessageFilter(this);
    } else if (filterLoop_) {
        filterLoop_->RemoveMessageFilter(this);
        filterLoop_ = nullptr;
    }
    filtering_ = on;
}

void SCtrlEditEx::SetEditing(bool editing) {
    editing_ = editing;
    if (editing)
        ModifyState(WndState_Check, 0, TRUE);
    else
        ModifyState(0, WndState_Check, TRUE);
    SetFiltering(editing);
    // The event fires after editing_ and the filter have changed, but before the accelerator is
    // registered or unregistered.
    SEvtEditStateChanged e(this);
    e.idFrom = GetID();
    e.nameFrom = GetName();
    e.editing = editing;
    FireEvent(e);
    RegisterAccel(editing);
}

bool SCtrlEditEx::OnAcceleratorPressed(const CAccelerator&) {
    if (editing_)
        KillFocus();
    return true;
}

BOOL SCtrlEditEx::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_LBUTTONDOWN || !container_)
        return FALSE;
    // The click is relative to msg->hwnd and the field's rectangle to the host window, so both are
    // turned into screen coordinates before they are compared. FALSE is returned either way, so
    // the click still reaches its target.
    POINT pt{GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam)};
    ::ClientToScreen(msg->hwnd, &pt);
    CRect rc = GetWindowRect();
    HWND host = container_->GetHostHwnd();
    ::ClientToScreen(host, reinterpret_cast<POINT*>(&rc.left));
    ::ClientToScreen(host, reinterpret_cast<POINT*>(&rc.right));
    if (!rc.PtInRect(pt))
        KillFocus();
    return FALSE;
}

void SCtrlEditEx::OnPaint(SRenderTarget* rt) {
    if (!IsDisabled(TRUE)) {
        SEdit::OnPaint(rt);
        return;
    }
    // The cue fades to 70 % of its opacity for this painting only.
    COLORREF cue = cueColor_;
    // The product is truncated: an alpha of 255 becomes 178.
    BYTE alpha = static_cast<BYTE>((cue >> 24) * 0.7);
    cueColor_ = (cue & 0x00FFFFFF) | (static_cast<COLORREF>(alpha) << 24);
    SEdit::OnPaint(rt);
    // Without putting the colour back, every repaint would fade it further: 255, 178, 124.
    cueColor_ = cue;
}

BOOL SCtrlEditEx::ProcessSwndMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    switch (msg) {
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            // The base edit handles the focus change first, so listeners to the event see it
            // already done.
            BOOL handled = SEdit::ProcessSwndMessage(msg, wParam, lParam, result);
            SetEditing(msg == WM_SETFOCUS);
            return handled;
        }
        case WM_ENABLE:
            // The toolkit draws the text in the style's colour of the current
            // state (3 when disabled), so the field only needs a redraw; its
            // normal colour must not be overwritten by the disabled one.
            Invalidate();
            break;
        // Leaves the loop while the window is being taken down; the same call in the destructor
        // then finds nothing to do.
        case WM_DESTROY:
            SetFiltering(false);
            break;
        default:
            break;
    }
    return SEdit::ProcessSwndMessage(msg, wParam, lParam, result);
}

}  // namespace SOUI
