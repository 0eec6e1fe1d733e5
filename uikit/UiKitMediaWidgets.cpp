/*
 * Makes the kit's widget classes known to a SOUI application, which must happen before a layout
 * using their tags is created. The media function includes the picture set, so calling it alone
 * registers both groups; null does nothing.
 */
#include "uikit/UiKitMediaWidgets.h"

#include "platform/soui/SApplication.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SMenuEx2.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"

void RegisterUiKitPictureWidgets(SOUI::SApplication* app) {
    if (!app)
        return;
    app->RegisterWindowClass<SOUI::SImageWndEx>();
    app->RegisterWindowClass<SOUI::SStarsRating>();
    app->RegisterWindowClass<SOUI::STextLoadAnimateControl>();
}

void RegisterUiKitMediaWidgets(SOUI::SApplication* app) {
    if (!app)
        return;
    RegisterUiKitPictureWidgets(app);
    app->RegisterWindowClass<SOUI::SMenuExRoot2>();
    app->RegisterWindowClass<SOUI::SMenuExItem2>();
    app->RegisterWindowClass<SOUI::SMenuExSep2>();
}
