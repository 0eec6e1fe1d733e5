#pragma once
// The online pages' event routing (shared with the USB pages) and the online
// container's own tab names.
#include "UI/common/PageEvents.h"

namespace online_pages {

using page_events::EventRow;
using page_events::FollowWorkTab;
using page_events::RouteEvent;
using page_events::SentFromInside;

// The work tab and the status tab under the container's root window.
inline SOUI::STabCtrl* WorkTab(SOUI::SWindow* root) {
    return root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_work") : nullptr;
}
inline SOUI::STabCtrl* StatusTab(SOUI::SWindow* root) {
    return root ? root->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_online_renew_status") : nullptr;
}

}  // namespace online_pages
