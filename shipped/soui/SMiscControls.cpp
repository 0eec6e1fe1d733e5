/*
 * Hands the application's object factory one window class after another, so that these controls
 * can be created through it. The class test sits in a function-local static, so it is added on the
 * first call only, while the window classes are registered with each application passed in.
 */
#include "shipped/soui/SMiscControls.h"

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SCaption.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SIconWnd.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/SLink.h"
#include "shipped/soui/SProgress.h"
#include "shipped/soui/SSkin.h"
#include "shipped/soui/STabCtrl.h"

namespace SOUI {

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
