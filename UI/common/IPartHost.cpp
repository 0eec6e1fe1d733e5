/*
 * Finds a control by name below the host's root window, null without a root.
 */
#include "UI/common/IPartHost.h"

#include "shipped/soui/SWindow.h"

SOUI::SWindow* IPartHost::FindMainChild(const wchar_t* name) {
    SOUI::SWindow* root = GetMainRoot();
    return root ? root->FindChildByName(name) : nullptr;
}
