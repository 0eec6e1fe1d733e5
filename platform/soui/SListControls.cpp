/*
 * Registers the panel, scroll, edit, list, combo, header and tile window classes with the
 * application object passed in. The object is used at once, so it has to exist before this call.
 */
#include "platform/soui/SListControls.h"

#include "platform/soui/SAdapterView.h"
#include "platform/soui/SApplication.h"
#include "platform/soui/SComboBase.h"
#include "platform/soui/SEdit.h"
#include "platform/soui/SHeaderCtrl.h"
#include "platform/soui/SListBox.h"
#include "platform/soui/SPanel.h"
#include "platform/soui/STileView.h"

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
