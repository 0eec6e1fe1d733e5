/*
 * Routes main-thread tasks to the current target window and runs them when that window hands the
 * message back. A record travels from Dispatch through Deliver as a bare pointer, and OnMessage
 * asks the owning manager for the pending record at that address before running it. With no target
 * window, an asynchronous record is parked, while a synchronous one runs in place on the UI thread
 * or waits on a worker. One mutex guards the window, the parked records and the managers; it is
 * let go before a task runs or a message goes out, so a task may call back in.
 */
#include "frame/MainThreadDispatcher.h"

#include <utility>

#include "frame/MgrMainThreadTask.h"

CMainThreadDispatcher& CMainThreadDispatcher::Instance() {
    static CMainThreadDispatcher instance;
    return instance;
}

CMainThreadDispatcher::CMainThreadDispatcher() : uiThread_(::GetCurrentThreadId()) {}

void CMainThreadDispatcher::Register(CMgrMainThreadTask* manager, bool add) {
    std::lock_guard<std::mutex> lock(lock_);
    if (add)
        managers_[manager->GetId()] = manager;
    else
        managers_.erase(manager->GetId());
}

CMgrMainThreadTask* CMainThreadDispatcher::FindManager(int32_t managerId) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = managers_.find(managerId);
    return it == managers_.end() ? nullptr : it->second;
}

void CMainThreadDispatcher::SetWindow(HWND window) {
    std::lock_guard<std::mutex> lock(lock_);
    window_ = window;
}

HWND CMainThreadDispatcher::GetWindow() {
    std::lock_guard<std::mutex> lock(lock_);
    return window_;
}

void CMainThreadDispatcher::Deliver(HWND window, int32_t managerId, const MainThreadTaskRecord* record,
                                    bool synchronous) {
    // Sign-extended here and narrowed back in OnMessage, so the id survives the trip.
    const WPARAM wParam = static_cast<WPARAM>(static_cast<int64_t>(managerId));
    const LPARAM lParam = reinterpret_cast<LPARAM>(record);
    if (synchronous)
        ::SendMessageW(window, UM_MAIN_THREAD_TASK, wParam, lParam);
    else
        ::PostMessageW(window, UM_MAIN_THREAD_TASK, wParam, lParam);
}

void CMainThreadDispatcher::Dispatch(int32_t managerId, const std::shared_ptr<MainThreadTaskRecord>& record,
                                     bool synchronous) {
    if (HWND window = GetWindow()) {
        Deliver(window, managerId, record.get(), synchronous);
        return;
    }
    if (!synchronous) {
        HWND late = nullptr;
        {
            // The window check and the parking share one hold of the lock, so a FlushPending that
            // follows a later SetWindow finds the record.
            std::lock_guard<std::mutex> lock(lock_);
            // A window may have been set (and flushed) since it was read.
            late = window_;
            if (!late)
                parked_[managerId][record->taskId] = record;
        }
        if (late)
            Deliver(late, managerId, record.get(), false);
        return;
    }
    if (::GetCurrentThreadId() == uiThread_) {
        // No window to send to, but this is the UI thread: run it here.
        if (FindManager(managerId)) {
            record->Run();
            if (CMgrMainThreadTask* still = FindManager(managerId))
                still->RemoveTask(record->taskId);
        } else if (record->owner) {
            record->owner->RemoveTask(record->taskId);
        }
        return;
    }
    // A worker's synchronous task waits for a window.
    HWND window = nullptr;
    // No lock is held across the sleep, so SetWindow can get through; until it does, the posting
    // worker stays blocked here.
    while (!(window = GetWindow()))
        ::Sleep(100);
    Deliver(window, managerId, record.get(), true);
}

void CMainThreadDispatcher::FlushPending() {
    std::map<int32_t, std::map<uint32_t, std::shared_ptr<MainThreadTaskRecord>>> parked;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Without a window the parked tasks stay where they are, so SetWindow has to come before
        // the flush.
        if (!window_)
            return;
        // Taken out whole because Dispatch and FindManager lock the same non-recursive mutex.
        parked.swap(parked_);
    }
    for (auto& [managerId, tasks] : parked) {
        if (!FindManager(managerId))
            continue;  // its destructor has run them
        // Task ids rise with posting, so the tasks of one manager go out in posting order.
        for (auto& [taskId, record] : tasks)
            Dispatch(managerId, record, record->synchronous);
    }
}

void CMainThreadDispatcher::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != UM_MAIN_THREAD_TASK || window != GetWindow())
        return;
    const auto managerId = static_cast<int32_t>(static_cast<int64_t>(wParam));
    CMgrMainThreadTask* manager = FindManager(managerId);
    if (!manager)
        return;
    // Only a record still pending is run: a removed task's record is gone.
    std::shared_ptr<MainThreadTaskRecord> record =
        manager->FindPending(reinterpret_cast<const MainThreadTaskRecord*>(lParam));
    if (!record)
        return;
    record->Run();
    // The task may have destroyed its manager.
    if (CMgrMainThreadTask* still = FindManager(managerId))
        still->RemoveTask(record->taskId);
}

void CMainThreadDispatcher::Clear() {
    std::lock_guard<std::mutex> lock(lock_);
    parked_.clear();
    managers_.clear();
}
