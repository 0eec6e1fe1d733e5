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

#include <atomic>
#include <thread>

#include "frame/ThreadPool.h"

namespace udisk_pages {

// Shuts a page's pool down from the UI thread. Its tasks hand work to this
// thread with sent messages, so while they wind down the messages sent to
// this thread are served; a task blocked in such a send could otherwise
// never end.
inline void ShutdownPoolServingUi(task_scheduler::ThreadPool* pool) {
    if (!pool)
        return;
    std::atomic<bool> done{false};
    std::thread closer([&] {
        pool->Shutdown();
        done = true;
    });
    while (!done) {
        MSG msg;
        ::PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        ::Sleep(2);
    }
    closer.join();
}

}  // namespace udisk_pages
