#pragma once
// Test aids: the thread's waiting messages run, work posted into whatever
// message loop runs next (at once, or when a condition holds), a plain native
// owner window that can answer UM_QUERY_MASK_INFO, and a control's command
// fired from inside a modal loop.
#include <functional>

#include "shipped/soui/SHostWnd.h"
#include "uikit/SDlgBase.h"

namespace uikittest {

// A message-only window of a class registered once under the given name.
HWND MakeMessageWindow(const wchar_t* className, WNDPROC proc);

// Runs posted and sent messages of this thread until none is left.
void PumpMessages();

// Runs fn from the thread's message queue (inside the loop that pulls it).
void PostTask(std::function<void()> fn);

// Inside the loop that pulls the thread's messages (a modal dialog's): asks
// ready every 20 ms until it answers true or 20 s pass, then runs then. The
// asking goes by thread timer, so the dialog's own timers keep their turn
// where a chain of posted messages would starve them.
void WhenReady(std::function<bool()> ready, std::function<void()> then);

// A top-level native window; when `answer` is set it answers
// UM_QUERY_MASK_INFO with `info`.
struct OwnerWnd {
    explicit OwnerWnd(bool visible = true, DWORD exStyle = 0);
    ~OwnerWnd();
    OwnerWnd(const OwnerWnd&) = delete;
    OwnerWnd& operator=(const OwnerWnd&) = delete;
    HWND hwnd = nullptr;
    bool answer = false;
    SOUI::MaskQueryInfo info;
    int queries = 0;
};

// Fires the command of the named control of a host (as its click would).
void FireCommandOf(SOUI::SHostWnd& host, const wchar_t* name);

}  // namespace uikittest
