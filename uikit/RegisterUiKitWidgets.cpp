#include "uikit/RegisterUiKitWidgets.h"

#include "platform/soui/SApplication.h"
#include "platform/soui/SGifPlayer.h"
#include "platform/soui/SSkin.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/SCtrlIConEx.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SHeaderCtrlEx.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SListBoxEx.h"
#include "uikit/SMCListViewEx.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/WkeApi.h"

namespace uikit {

void RegisterUiKitWidgets(SOUI::SApplication* app, SOUI::IToolTipFactory* tooltips,
                          const std::function<void()>& initWebEngine) {
    if (!app)
        return;
    app->RegisterWindowClass<SOUI::SMCListViewEx>();
    app->RegisterWindowClass<SOUI::SHeaderCtrlEx>();
    app->RegisterWindowClass<SOUI::SCtrlPart>();
    app->RegisterWindowClass<SOUI::SCaptionEx>();
    // The web view's class needs the engine's functions.
    if (initWebEngine)
        initWebEngine();
    else
        LoadWkeLibraryDefault();
    app->RegisterWindowClass<SOUI::SWkeWebkit>();
    app->RegisterWindowClass<SOUI::SImageWndEx>();
    app->RegisterWindowClass<SOUI::SCtrlIConEx>();
    app->RegisterWindowClass<SOUI::SGifPlayer>();
    app->RegisterSkinClass<SOUI::SSkinGif>();
    app->RegisterWindowClass<SOUI::SStarsRating>();
    app->RegisterWindowClass<SOUI::SListBoxEx>();
    app->RegisterWindowClass<SOUI::SComboBoxEx>();
    app->RegisterWindowClass<SOUI::SCtrlEditEx>();
    if (tooltips)
        app->SetToolTipFactory(tooltips);
    app->RegisterWindowClass<SOUI::STextLoadAnimateControl>();
}

}  // namespace uikit
