#include "uikit/RegisterUiKitWidgets.h"

#include "platform/soui/SApplication.h"
#include "platform/soui/SGifPlayer.h"
#include "platform/soui/SSkin.h"
#include "uikit/RegisterUiKitListWidgets.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/UiKitMediaWidgets.h"
#include "uikit/WkeApi.h"

namespace uikit {

void RegisterUiKitWidgets(SOUI::SApplication* app, SOUI::IToolTipFactory* tooltips,
                          const std::function<void()>& initWebEngine) {
    if (!app)
        return;
    RegisterUiKitListWidgets(app);
    RegisterUiKitPictureWidgets(app);
    app->RegisterWindowClass<SOUI::SCtrlPart>();
    app->RegisterWindowClass<SOUI::SCaptionEx>();
    // The web view's class needs the engine's functions.
    if (initWebEngine)
        initWebEngine();
    else
        LoadWkeLibraryDefault();
    app->RegisterWindowClass<SOUI::SWkeWebkit>();
    app->RegisterWindowClass<SOUI::SGifPlayer>();
    app->RegisterSkinClass<SOUI::SSkinGif>();
    if (tooltips)
        app->SetToolTipFactory(tooltips);
}

}  // namespace uikit
