#include "uikit/RegisterUiKitWidgets.h"

#include "shipped/soui/SApplication.h"
#include "shipped/soui/SGifPlayer.h"
#include "shipped/soui/SSkin.h"
#include "uikit/RegisterUiKitListWidgets.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/SCtrlIConEx.h"
#include "uikit/SCtrlPart.h"
#include "uikit/SHeaderCtrlEx.h"
#include "uikit/SImageWndEx.h"
#include "uikit/SListBoxEx.h"
#include "uikit/SMCListViewEx.h"
#include "uikit/SMenuEx2.h"
#include "uikit/SStarsRating.h"
#include "uikit/STextLoadAnimateControl.h"
#include "uikit/SWkeWebkit.h"
#include "uikit/UiKitMediaWidgets.h"
#include "uikit/WkeApi.h"

namespace {

// The sets a widget belongs to.
enum WidgetSet : unsigned {
    kMainSet = 1,   // the program's: RegisterUiKitWidgets
    kListSet = 2,   // RegisterUiKitListWidgets
    kMediaSet = 4,  // RegisterUiKitMediaWidgets
};

template <class T>
void RegisterWindow(SOUI::SApplication* app) {
    app->RegisterWindowClass<T>();
}

void RegisterGif(SOUI::SApplication* app) {
    app->RegisterWindowClass<SOUI::SGifPlayer>();
    app->RegisterSkinClass<SOUI::SSkinGif>();
}

struct Widget {
    void (*registerWith)(SOUI::SApplication*);
    unsigned sets;
};

// The one list of the UI kit's widgets, in the order the program registers
// them; the smaller sets keep this order too.
const Widget kWidgets[] = {
    {RegisterWindow<SOUI::SMCListViewEx>, kMainSet | kListSet},
    {RegisterWindow<SOUI::SHeaderCtrlEx>, kMainSet | kListSet},
    {RegisterWindow<SOUI::SCtrlPart>, kMainSet},
    {RegisterWindow<SOUI::SCaptionEx>, kMainSet},
    // The web view's class needs the engine's functions (loaded by its first view).
    {RegisterWindow<SOUI::SWkeWebkit>, kMainSet},
    {RegisterWindow<SOUI::SImageWndEx>, kMainSet | kMediaSet},
    {RegisterWindow<SOUI::SMenuExRoot2>, kMediaSet},
    {RegisterWindow<SOUI::SMenuExItem2>, kMediaSet},
    {RegisterWindow<SOUI::SMenuExSep2>, kMediaSet},
    {RegisterWindow<SOUI::SCtrlIConEx>, kMainSet | kListSet},
    {RegisterGif, kMainSet},
    {RegisterWindow<SOUI::SStarsRating>, kMainSet | kMediaSet},
    {RegisterWindow<SOUI::SListBoxEx>, kMainSet | kListSet},
    {RegisterWindow<SOUI::SComboBoxEx>, kMainSet | kListSet},
    {RegisterWindow<SOUI::SCtrlEditEx>, kMainSet | kListSet},
    {RegisterWindow<SOUI::STextLoadAnimateControl>, kMainSet | kMediaSet},
};

void RegisterSet(SOUI::SApplication* app, unsigned set) {
    for (const Widget& widget : kWidgets) {
        if (widget.sets & set)
            widget.registerWith(app);
    }
}

}  // namespace

namespace uikit {

void RegisterUiKitWidgets(SOUI::SApplication* app, SOUI::IToolTipFactory* tooltips,
                          const std::function<void()>& initWebEngine) {
    if (!app)
        return;
    constexpr size_t kCount = sizeof(kWidgets) / sizeof(kWidgets[0]);
    for (size_t i = 0; i < kCount; ++i) {
        const Widget& widget = kWidgets[i];
        if (!(widget.sets & kMainSet))
            continue;
        // The web view's class starts the engine when its first view is made.
        if (widget.registerWith == RegisterWindow<SOUI::SWkeWebkit>)
            SOUI::SWkeWebkit::SetEngineStart(initWebEngine ? initWebEngine : [] { LoadWkeLibraryDefault(); });
        // The tooltips come before the last widget.
        if (i + 1 == kCount && tooltips)
            app->SetToolTipFactory(tooltips);
        widget.registerWith(app);
    }
}

void RegisterUiKitListWidgets(SOUI::SApplication* app) {
    RegisterSet(app, kListSet);
}

}  // namespace uikit

void RegisterUiKitMediaWidgets(SOUI::SApplication* app) {
    if (!app)
        return;
    RegisterSet(app, kMediaSet);
}
