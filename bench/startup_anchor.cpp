// The anchor of the start-up benchmark: the toolkit's application object and
// one empty host window, shown, then the message loop until it is closed.
#include <windows.h>

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SHostWnd.h"

namespace {

// Ends the message loop when the window goes, as the program does when its
// main window is closed: the benchmark closes each window it has timed and
// waits for the process to end.
class AnchorHost : public SOUI::SHostWnd {
protected:
    void OnFinalMessage(HWND) override { ::PostQuitMessage(0); }
};

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    SOUI::SAutoRefPtr<SOUI::IRenderFactory> render;
    render.Attach(new SOUI::SRenderFactory_Gdip());
    SOUI::SApplication app(render, instance, L"VelmoraAnchorHost");
    AnchorHost host;
    HWND wnd = host.Create(nullptr, WS_POPUP | WS_VISIBLE, 0, 0, 0, 960, 640);
    ::SetWindowTextW(wnd, L"velmora startup anchor");
    ::ShowWindow(wnd, SW_SHOW);
    return app.Run(wnd);
}
