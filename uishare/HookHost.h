#pragma once
// What the hook server (CHookPassive) needs of the host it serves: hooking a
// window of this process for a client and letting it go again. CHookWndProc
// is that host; the server knows only this much of it.
#include "Share/WinApi.h"
#include "uishare/HookHandler.h"

class IHookHost {
public:
    // Subclasses the window of this process with the handlers; 0 on success,
    // -1 when it is no window.
    virtual int Hook(HWND hwnd, HookHandler before, HookHandler after) = 0;
    // Lets go of one window that this host hooked; 0.
    virtual int UnHookWindow(HWND hwnd) = 0;

protected:
    ~IHookHost() = default;
};
