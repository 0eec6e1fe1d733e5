/*
 * Makes the list widgets known to the toolkit, so that layouts and lookups by class name can
 * create them.
 */
#include "uikit/RegisterUiKitListWidgets.h"

#include "platform/soui/SApplication.h"
#include "uikit/SComboBoxEx.h"
#include "uikit/SCtrlEditEx.h"
#include "uikit/SCtrlIConEx.h"
#include "uikit/SHeaderCtrlEx.h"
#include "uikit/SMCListViewEx.h"
#include "uikit/SListBoxEx.h"

namespace uikit {

// `app` must not be null, since it is used unchecked; register before creating any of these
// widgets by name.
void RegisterUiKitListWidgets(SOUI::SApplication* app) {
    app->RegisterWindowClass<SOUI::SComboBoxEx>();
    app->RegisterWindowClass<SOUI::SListBoxEx>();
    app->RegisterWindowClass<SOUI::SCtrlIConEx>();
    app->RegisterWindowClass<SOUI::SCtrlEditEx>();
    app->RegisterWindowClass<SOUI::SHeaderCtrlEx>();
    app->RegisterWindowClass<SOUI::SMCListViewEx>();
}

}  // namespace uikit
