/*
 * Builds one SOUI application on the first call, which must come from the UI thread, and returns
 * it on every later call.
 */
#include "tests/app/AppTestApp.h"

#include "frame/MainThreadDispatcher.h"

namespace apptest {

SOUI::SApplication* TheApp() {
    static SOUI::SApplication* app = [] {
        CMainThreadDispatcher::Instance();  // this thread is the UI thread
        SOUI::SAutoRefPtr<SOUI::IRenderFactory> rf;
        rf.Attach(new SOUI::SRenderFactory_Gdip());
        return new SOUI::SApplication(rf, ::GetModuleHandleW(nullptr), L"AppTestHost");
    }();
    return app;
}

}  // namespace apptest
