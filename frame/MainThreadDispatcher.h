#pragma once
// Delivers main-thread tasks to the UI thread as UM_MAIN_THREAD_TASK to the
// current target window. Asynchronous tasks posted while there is no target
// window are parked until FlushPending (which host windows call on
// WM_INITDIALOG). The first thread that uses the dispatcher is taken as the UI
// thread.
//
// Host windows: pass every UM_MAIN_THREAD_TASK to OnMessage with their own
// handle; call FlushPending on WM_INITDIALOG; the window that is to receive
// tasks calls SetWindow with its handle once it exists.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "frame/MainThreadTaskRecord.h"

class CMainThreadDispatcher {
public:
    static CMainThreadDispatcher& Instance();
    CMainThreadDispatcher(const CMainThreadDispatcher&) = delete;
    CMainThreadDispatcher& operator=(const CMainThreadDispatcher&) = delete;

    void Register(CMgrMainThreadTask* manager, bool add);
    CMgrMainThreadTask* FindManager(int32_t managerId);
    void SetWindow(HWND window);
    HWND GetWindow();
    DWORD UiThreadId() const { return uiThread_; }

    void Dispatch(int32_t managerId, const std::shared_ptr<MainThreadTaskRecord>& record, bool synchronous);
    void FlushPending();
    void OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Forgets parked tasks and managers (at process exit).
    void Clear();

private:
    CMainThreadDispatcher();
    static void Deliver(HWND window, int32_t managerId, const MainThreadTaskRecord* record, bool synchronous);

    std::mutex lock_;
    const DWORD uiThread_;
    HWND window_ = nullptr;
    std::map<int32_t, std::map<uint32_t, std::shared_ptr<MainThreadTaskRecord>>> parked_;
    std::map<int32_t, CMgrMainThreadTask*> managers_;
};
