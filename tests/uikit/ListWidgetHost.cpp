/*
 * Builds a popup window of SOUI widgets from XML text and drives it with simulated mouse input for
 * the tests. The messages are sent rather than posted, so the window has handled each one before
 * the call returns and a test can check the outcome on its next line.
 */
#include "tests/uikit/ListWidgetHost.h"

#include "tests/uikit/UiKitTestApp.h"
#include "uikit/RegisterUiKitListWidgets.h"

namespace uikittest {

WidgetHost::WidgetHost(const wchar_t* xml, int cx, int cy, int scale, int x, int y) {
    // The static initialiser runs once per process, however many hosts the tests build.
    static bool registered = [] {
        uikit::RegisterUiKitListWidgets(TheApp());
        return true;
    }();
    (void)registered;
    host_ = std::make_unique<SOUI::SHostWnd>();
    host_->SetScale(scale);
    host_->Create(nullptr, WS_POPUP, 0, x, y, SOUI::ScaleInt(cx, scale), SOUI::ScaleInt(cy, scale));
    host_->GetRoot()->CreateChildren(xml);
    host_->UpdateLayout();
}

WidgetHost::~WidgetHost() {
    host_->DestroyWindow();
    PumpMessages();
}

void Mouse(HWND h, UINT msg, POINT pt, WPARAM keys) {
    ::SendMessageW(h, msg, keys, MAKELPARAM(pt.x, pt.y));
}

void Click(HWND h, POINT pt, WPARAM keys) {
    Mouse(h, WM_MOUSEMOVE, pt, keys);
    Mouse(h, WM_LBUTTONDOWN, pt, keys | MK_LBUTTON);
    Mouse(h, WM_LBUTTONUP, pt, keys);
}

SOUI::CRect ScreenRect(HWND h, SOUI::CRect rc) {
    ::ClientToScreen(h, reinterpret_cast<POINT*>(&rc.left));
    ::ClientToScreen(h, reinterpret_cast<POINT*>(&rc.right));
    return rc;
}

}  // namespace uikittest
