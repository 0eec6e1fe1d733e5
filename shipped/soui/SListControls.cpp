/*
 * Makes one RegisterWindowClass call per control type on the application it is given, from plain
 * panels to the tile view; app is used at once, so it must point to a live application object.
 */
#include "shipped/soui/SListControls.h"

#include "shipped/soui/SAdapterView.h"
#include "shipped/soui/SApplication.h"
#include "shipped/soui/SComboBase.h"
#include "shipped/soui/SEdit.h"
#include "shipped/soui/SHeaderCtrl.h"
#include "shipped/soui/SListBox.h"
#include "shipped/soui/SPanel.h"
#include "shipped/soui/STileView.h"

namespace SOUI {

void RegisterListControls(SApplication* app) {
    app->RegisterWindowClass<SPanel>();
    app->RegisterWindowClass<SScrollView>();
    app->RegisterWindowClass<SEdit>();
    app->RegisterWindowClass<SListBox>();
    app->RegisterWindowClass<SComboBase>();
    app->RegisterWindowClass<SHeaderCtrl>();
    app->RegisterWindowClass<SListView>();
    app->RegisterWindowClass<STileView>();
}

}  // namespace SOUI
