#pragma once
// What the pages of the flows and the toolbox need of the window that hosts
// them, without linking that window: its native handle, its root window (in
// which controls are found by name, any depth), timers on its native window
// and the flag of its deferred start-up.
//
// Timer ids: pages compare only the low byte of a WM_TIMER id, as a signed
// 8-bit value, so every id set through this interface stays below 128 and
// differs from the others in its low byte.
#include "Share/WinApi.h"

namespace SOUI {
class SWindow;
}

class IPartHost {
public:
    virtual ~IPartHost() = default;

    // Owner of the pages' modal dialogs, target of RunOnUiThread and of the
    // messages that pages post to themselves.
    virtual HWND GetMainHwnd() = 0;
    // The root of the host's window tree.
    virtual SOUI::SWindow* GetMainRoot() = 0;
    // Timers on the host's native window; their WM_TIMER messages reach the
    // pages through the host's message chain.
    virtual bool SetMainTimer(UINT_PTR id, UINT elapseMs) = 0;
    virtual void KillMainTimer(UINT_PTR id) = 0;
    // True once the deferred start-up has initialised the download SDK; safe
    // on any thread.
    virtual bool IsDeferredInitDone() const = 0;

    // A control of the host's tree by name, any depth; null when absent.
    SOUI::SWindow* FindMainChild(const wchar_t* name);
    template <class T>
    T* FindMainChild2(const wchar_t* name) {
        return dynamic_cast<T*>(FindMainChild(name));
    }
};
