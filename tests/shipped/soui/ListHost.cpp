/*
 * Builds a host window from XML text and drives it with simulated input. Mouse, Key and Chars send
 * their messages, so the handlers have run when they return, while Pump handles what was posted
 * and does not wait for more. The destructor pumps after DestroyWindow, while the host object
 * still exists.
 */
#include "tests/shipped/soui/ListHost.h"

namespace souitest {

ListHost::ListHost(const wchar_t* xml, int cx, int cy, int scale, int x, int y) {
    TheApp();
    host_ = std::make_unique<SOUI::SHostWnd>();
    host_->SetScale(scale);
    host_->Create(nullptr, WS_POPUP, 0, x, y, SOUI::ScaleInt(cx, scale), SOUI::ScaleInt(cy, scale));
    host_->GetRoot()->CreateChildren(xml);
    host_->UpdateLayout();
}

ListHost::~ListHost() {
    host_->DestroyWindow();
    Pump();
}

void Pump() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

void Mouse(HWND h, UINT msg, POINT pt, WPARAM keys) {
    ::SendMessageW(h, msg, keys, MAKELPARAM(pt.x, pt.y));
}

void Click(HWND h, POINT pt, WPARAM keys) {
    Mouse(h, WM_MOUSEMOVE, pt, keys);
    Mouse(h, WM_LBUTTONDOWN, pt, keys | MK_LBUTTON);
    Mouse(h, WM_LBUTTONUP, pt, keys);
}

void Key(HWND h, UINT vk) {
    ::SendMessageW(h, WM_KEYDOWN, vk, 1);
}

void Chars(HWND h, const wchar_t* text) {
    for (; *text; ++text)
        ::SendMessageW(h, WM_CHAR, *text, 1);
}

void HoldKeys(bool shift, bool ctrl) {
    // The whole state is read first because SetKeyboardState replaces all 256 entries; 0x80 is the
    // key-down bit.
    BYTE keys[256];
    ::GetKeyboardState(keys);
    keys[VK_SHIFT] = shift ? 0x80 : 0;
    keys[VK_CONTROL] = ctrl ? 0x80 : 0;
    ::SetKeyboardState(keys);
}

}  // namespace souitest
