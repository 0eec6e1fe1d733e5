#pragma once
// How the pages of the online and the USB flow take control events: each
// page has a table of rows {sender name, event id, handler}, tested in order,
// and handles only events whose sender lies in the container's root window
// (an event without a sender window passes). A matched row stops the event from bubbling on and
// counts it handled unless the handler let it bubble again.
//
// Every work page also follows its flow's work tab: when its own index
// becomes current it selects its step in the status tab and starts its work.
#include <vector>

#include "shipped/soui/SEvents.h"
#include "shipped/soui/STabCtrl.h"
#include "shipped/soui/SWindow.h"

namespace page_events {

template <class Page>
struct EventRow {
    const wchar_t* sender;
    int event;
    void (Page::*handler)();
};

// Whether the event's sender is the root or inside it; true without a sender
// window. False when no root is bound.
inline bool SentFromInside(const SOUI::SWindow* root, SOUI::EventArgs* e) {
    if (!root)
        return false;
    auto* sender = dynamic_cast<SOUI::SWindow*>(e->sender);
    return !sender || sender == root || sender->IsDescendant(root);
}

template <class Page>
BOOL RouteEvent(Page& page, const SOUI::SWindow* root, const std::vector<EventRow<Page>>& rows,
                SOUI::EventArgs* e) {
    if (!SentFromInside(root, e))
        return FALSE;
    for (const EventRow<Page>& row : rows) {
        if (row.event != e->GetID() || e->nameFrom != row.sender)
            continue;
        e->bubbleUp = false;
        (page.*row.handler)();
        return e->bubbleUp ? FALSE : TRUE;
    }
    return FALSE;
}

// Calls shown(page) whenever the work tab selects the page's index; answers
// the subscription cookie (0 without a tab).
template <class Page>
int FollowWorkTab(SOUI::STabCtrl* workTab, int index, Page* page, void (Page::*shown)()) {
    if (!workTab)
        return 0;
    return workTab->GetEventSet()->subscribeEvent(
        SOUI::EVT_TAB_SELCHANGED, [index, page, shown](SOUI::EventArgs* e) {
            if (static_cast<int>(static_cast<SOUI::EventTabSelChanged*>(e)->uNewSel) == index)
                (page->*shown)();
            return false;
        });
}

}  // namespace page_events
