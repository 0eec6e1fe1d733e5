#pragma once
// Test aids: work posted into whatever message loop runs next, a plain
// native owner window that can answer UM_QUERY_MASK_INFO, and a control's
// command fired from inside a modal loop.
#include <functional>

#include "platform/soui/SHostWnd.h"
#include "uikit/SDlgBase.h"

namespace uikittest {

// A message-only window of a class registered once under the given name.
HWND MakeMessageWindow(const wchar_t* className, WNDPROC proc);

// Runs fn from the thread's message queue (inside the loop that pulls it).
void PostTask(std::function<void()> fn);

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
