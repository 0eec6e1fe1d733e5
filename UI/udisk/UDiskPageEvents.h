#pragma once
// What the USB pages share of the online pages' event routing, and the USB
// container's own tab names.
#include "UI/online/OnlinePageEvents.h"

namespace udisk_pages {

using online_pages::EventRow;
using online_pages::FollowWorkTab;
using online_pages::RouteEvent;
using online_pages::SentFromInside;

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
