#pragma once
// Test aid for the UI kit's own widgets: a popup host built from XML text at a
// scale and screen place, with the kit's widgets registered, and simulated
// mouse input.
#include <memory>

#include "shipped/soui/SHostWnd.h"

namespace uikittest {

class WidgetHost {
public:
    // Sizes are pixels at 100 %; the window is scale/100 times as large.
    WidgetHost(const wchar_t* xml, int cx, int cy, int scale = 100, int x = 100, int y = 100);
    ~WidgetHost();
    SOUI::SHostWnd& Host() { return *host_; }
    HWND Hwnd() const { return host_->m_hWnd; }
    template <class T>
    T* Get(const wchar_t* name) {
        return host_->FindChildByName2<T>(name);
    }

private:
    std::unique_ptr<SOUI::SHostWnd> host_;
};

void Mouse(HWND h, UINT msg, POINT pt, WPARAM keys = 0);
void Click(HWND h, POINT pt, WPARAM keys = 0);
// A rectangle of a host's client area in screen coordinates.
SOUI::CRect ScreenRect(HWND h, SOUI::CRect rc);

}  // namespace uikittest
