#pragma once
// The USB pages' event routing (shared with the online pages) and the USB
// container's own tab names.
#include "UI/common/PageEvents.h"

namespace udisk_pages {

using page_events::EventRow;
using page_events::FollowWorkTab;
using page_events::RouteEvent;
using page_events::SentFromInside;

inline SOUI::STabCtrl* WorkTab(SOUI::SWindow* root) {
    return root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_work") : nullptr;
}
inline SOUI::STabCtrl* StatusTab(SOUI::SWindow* root) {
    return root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_status") : nullptr;
}

}  // namespace udisk_pages
