#pragma once
// Watches the messages of a window of this or another process.
//
// A window of this process is subclassed directly: the shared LocalWndProc
// runs every host's before-handlers (observers: a 0 only ends the walk), the
// window's own procedure, then the after-handlers (a 0 ends that walk too).
// The local registries are process-wide and locked; handlers run unlocked.
//
// For a window of another process the host connects to that process's hook
// server (CHookActive) and asks it to hook the window; every message the
// window receives then reaches the owner's handlers on this process's UI
// thread through the host's main-thread task queue. Those calls wait until
// the UI thread has run them, except WM_CLOSE, WM_DESTROY and WM_QUIT, which
// are queued. The dispatcher needs a target window for that (see
// CMainThreadDispatcher). When the connection ends, the handlers get WM_CLOSE
// with a null window.
//
// A host can also serve its own process's windows to clients of other
// processes (StartHookServer).
#include <atomic>

#include "frame/MgrMainThreadTask.h"
#include "uishare/CHookActive.h"
#include "uishare/CHookPassive.h"
#include "uishare/HookHandler.h"
#include "uishare/HookHost.h"

class CHookWndProc : public IHookHost {
public:
    CHookWndProc() = default;
    // Undoes the hook, then stops the server, ends the client and runs what
    // the task queue still holds.
    ~CHookWndProc();
    CHookWndProc(const CHookWndProc&) = delete;
    CHookWndProc& operator=(const CHookWndProc&) = delete;

    // 0 on success; -1 when the window's process can't be found, hwnd is not a
    // window, the hook server can't be reached in time, the request could not
    // be written, the server refused, or no reply came in time.
    int Hook(HWND hwnd, HookHandler before, HookHandler after) override;
    // Lets go of the watched window. Local: 0. Remote: 1 when the unhook
    // request was written, 0 when not connected or the write failed. -1 when
    // the window's process can't be found.
    int UnHook();
    // Lets go of one window of this process that this host hooked (a host
    // that serves its windows holds several); 0.
    int UnHookWindow(HWND hwnd) override;

    // Serves this process's windows on "\\.\pipe\<process id>_hookpipe" with
    // this host doing the hooking; true.
    bool StartHookServer();
    // No caller in the program: kept as a named interface.
    bool StopHookServer();

    HWND GetHookedWindow() const { return m_hWnd.load(); }

    static LRESULT CALLBACK LocalWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    int HookLocal(HWND hwnd, HookHandler before, HookHandler after);
    int UnHookLocal(HWND hwnd);
    int HookRemote(HWND hwnd, HookHandler before, HookHandler after);
    HookHandler Forwarder(HookHandler owner);

    std::atomic<HWND> m_hWnd{nullptr};
    CMgrMainThreadTask m_tasks;
    CHookActive m_client;
    CHookPassive m_server;
};
