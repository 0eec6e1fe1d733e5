#include "uikit/UiKitMediaWidgets.h"

#include "platform/soui/SApplication.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SMenuEx2.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"

void RegisterUiKitMediaWidgets(SOUI::SApplication* app) {
    if (!app)
        return;
    app->RegisterWindowClass<SOUI::SImageWndEx>();
    app->RegisterWindowClass<SOUI::SMenuExRoot2>();
    app->RegisterWindowClass<SOUI::SMenuExItem2>();
    app->RegisterWindowClass<SOUI::SMenuExSep2>();
    app->RegisterWindowClass<SOUI::SStarsRating>();
    app->RegisterWindowClass<SOUI::STextLoadAnimateControl>();
}
