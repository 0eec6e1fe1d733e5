#pragma once
// Watches, and may swallow, the messages of a window of this process: the
// window's procedure is replaced by one shared procedure that runs every
// holder's before-handlers, the window's own procedure and then every
// holder's after-handlers. Several objects may hold one window; the window
// gets its own procedure back when the last of them lets go.
//
// A before-handler answers 1 to let the message through, 0 to swallow it
// (later before-handlers and the window's procedure are skipped, the result
// is 0), or any other value to skip the window's procedure and make that value
// the result (unless a later before-handler answers otherwise). After-handlers
// always run. Handlers of one window run in ascending object-address order.
//
// Only the thread that owns the window may hook, unhook or receive its
// messages; the registries have no lock. Release a window before it is
// destroyed.
#include "uishare/HookHandler.h"

class CqHookWndProc {
public:
    CqHookWndProc() = default;
    // Hooks `hwnd` with this object's OnBeforeMessage and OnAfterMessage (as
    // overridden by the derived class when it is complete).
    explicit CqHookWndProc(HWND hwnd);
    ~CqHookWndProc();
    CqHookWndProc(const CqHookWndProc&) = delete;
    CqHookWndProc& operator=(const CqHookWndProc&) = delete;

    virtual LRESULT OnBeforeMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnAfterMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // 0 on success; -1 (changing nothing) when hwnd is not a window, belongs to
    // another process (whose procedure cannot be replaced), or this object
    // already holds a window.
    int Hook(HWND hwnd, HookHandler before, HookHandler after);
    // Lets go of the held window; nothing when none is held.
    void UnHook();
    HWND GetHookedWindow() const { return m_hWnd; }

    static LRESULT CALLBACK SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

protected:
    HWND m_hWnd = nullptr;
};
