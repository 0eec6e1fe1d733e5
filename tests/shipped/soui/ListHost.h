#pragma once
// Test aid: a host window whose tree is built from XML text, at a scale and
// a screen place, and the simulated mouse and key input the tests send it.
#include <memory>

#include "shipped/soui/SHostWnd.h"
#include "tests/shipped/soui/SouiTestApp.h"

namespace souitest {

class ListHost {
public:
    // Sizes are pixels at 100 %; the window is scale/100 times as large.
    ListHost(const wchar_t* xml, int cx, int cy, int scale = 100, int x = 100, int y = 100);
    ~ListHost();
    SOUI::SHostWnd& Host() { return *host_; }
    HWND Hwnd() const { return host_->m_hWnd; }
    SOUI::SWindow* Find(const wchar_t* name) { return host_->FindChildByName(name); }
    template <class T>
    T* Get(const wchar_t* name) {
        return host_->FindChildByName2<T>(name);
    }

private:
    std::unique_ptr<SOUI::SHostWnd> host_;
};

void Pump();
void Click(HWND h, POINT pt, WPARAM keys = 0);
void Mouse(HWND h, UINT msg, POINT pt, WPARAM keys = 0);
void Key(HWND h, UINT vk);
void Chars(HWND h, const wchar_t* text);
// Sets or clears the Shift and Ctrl keys in this thread's keyboard state.
void HoldKeys(bool shift, bool ctrl);

}  // namespace souitest
