// The anchor of the start-up benchmark: the toolkit's application object and
// one empty host window, shown, then the message loop until it is closed. The
// window is drawn as the program's main window is: translucent (a layered
// window the toolkit updates from its own picture), of the same size.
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

constexpr char kLayout[] =
    "<SOUI width=\"1020\" height=\"670\" margin=\"10,10,10,10\" translucent=\"1\" appWnd=\"1\">"
    "<root colorBkgnd=\"#FFFFFF\"/></SOUI>";

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    SOUI::SAutoRefPtr<SOUI::IRenderFactory> render;
    render.Attach(new SOUI::SRenderFactory_Gdip());
    SOUI::SApplication app(render, instance, L"VelmoraAnchorHost");
    AnchorHost host;
    HWND wnd = host.Create(nullptr, WS_POPUP, 0, 0, 0, 1020, 670);
    pugi::xml_document layout;
    layout.load_string(kLayout);
    host.InitFromXml(layout.child("SOUI"));
    ::SetWindowTextW(wnd, L"velmora startup anchor");
    ::ShowWindow(wnd, SW_SHOW);
    return app.Run(wnd);
}
