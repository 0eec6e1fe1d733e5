#include "uikit/UiKitMediaWidgets.h"

#include "platform/soui/SApplication.h"
#include "uikit/SImageWndEx.h"

void RegisterUiKitMediaWidgets(SOUI::SApplication* app) {
    if (!app)
        return;
    app->RegisterWindowClass<SOUI::SImageWndEx>();
}
