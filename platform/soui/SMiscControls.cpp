/*
 * Registers the caption, image, icon, tab, progress, link and GIF window classes with the
 * application, and adds a class test for GIF skins.
 */
#include "platform/soui/SMiscControls.h"

#include "platform/soui/SApplication.h"
#include "platform/soui/SCaption.h"
#include "platform/soui/SGifPlayer.h"
#include "platform/soui/SIconWnd.h"
#include "platform/soui/SImageWnd.h"
#include "platform/soui/SLink.h"
#include "platform/soui/SProgress.h"
#include "platform/soui/SSkin.h"
#include "platform/soui/STabCtrl.h"

namespace SOUI {

// The test sits in a static local, so it is registered once per process however often this runs,
// while the window classes are registered on every call.
void RegisterMiscControls(SApplication* app) {
    // The GIF skin belongs to the animated-skin family of the layouts.
    static const bool aniTest = RegisterClassTest(
        L"skinani", [](const SObject* o) { return dynamic_cast<const SSkinGif*>(o) != nullptr; });
    (void)aniTest;
    app->RegisterWindowClass<SCaption>();
    app->RegisterWindowClass<SImageWnd>();
    app->RegisterWindowClass<SIconWnd>();
    app->RegisterWindowClass<STabCtrl>();
    app->RegisterWindowClass<STabPage>();
    app->RegisterWindowClass<SProgress>();
    app->RegisterWindowClass<SLink>();
    app->RegisterWindowClass<SGifPlayer>();
}

}  // namespace SOUI
