/*
 * Keeps the running modal dialogs in order and derives from that order which top-level windows
 * accept input. Push disables the registered top windows, and the Pop that empties the stack
 * enables them again; a window registered in between is disabled on arrival. Read from the back,
 * the same list yields the owner for a new dialog. The dialog pointers are borrowed, and nothing
 * here deletes them.
 */
#include "uikit/CModalWndStack.h"

#include <algorithm>

namespace {
// Null counts as not shown, so handles can be passed in unchecked.
bool IsShownNormally(HWND wnd) {
    return wnd && ::IsWindowVisible(wnd) && !::IsIconic(wnd);
}
}  // namespace

CModalWndStack* CModalWndStack::Instance() {
    // Allocated once and never deleted, so it stays usable while other statics are destroyed at
    // exit.
    static CModalWndStack* stack = new CModalWndStack();
    return stack;
}

int CModalWndStack::Push(IDlgRecall* dlg) {
    if (dlg)
        dialogs_.push_back(dlg);
    if (!dialogs_.empty())
        EnableTopWindows(false);
    return 101;
}

int CModalWndStack::Pop(IDlgRecall* dlg) {
    if (!dlg)
        return 100;
    auto it = std::find(dialogs_.begin(), dialogs_.end(), dlg);
    if (it == dialogs_.end())
        return 100;
    std::vector<IDlgRecall*> above(it + 1, dialogs_.end());
    if (popMode_ == 0) {
        // With A, B, C stacked, popping A erases all three, then ends C and B. Erasing first means
        // a dialog that calls Pop again while ending is not found and returns at once, and the
        // separate copy keeps the loop valid if the list changes.
        dialogs_.erase(it, dialogs_.end());
        for (auto a = above.rbegin(); a != above.rend(); ++a) {
            HWND h = (*a)->GetDlgHwnd();
            if (h && ::IsWindow(h))
                (*a)->EndByStack();
        }
    } else {
        dialogs_.erase(it);
    }
    if (dialogs_.empty())
        EnableTopWindows(true);
    return 100;
}

int CModalWndStack::PopWithMode(IDlgRecall* dlg, int mode) {
    int previous = popMode_;
    // The member, not an argument, carries the mode, so a Pop nested inside this call follows it
    // too; hence the restore afterwards.
    popMode_ = mode;
    int r = Pop(dlg);
    popMode_ = previous;
    return r;
}

int CModalWndStack::CloseAll() {
    if (dialogs_.empty())
        return 100;
    // Each end pops its dialog (and those above it), so walk a copy.
    std::vector<IDlgRecall*> copy = dialogs_;
    for (auto a = copy.rbegin(); a != copy.rend(); ++a)
        (*a)->EndByStack();
    return 101;
}

void CModalWndStack::RegisterTopWindow(HWND wnd, bool atEnd) {
    if (std::find(topWindows_.begin(), topWindows_.end(), wnd) != topWindows_.end())
        return;
    if (atEnd)
        topWindows_.push_back(wnd);
    else
        topWindows_.insert(topWindows_.begin(), wnd);
    if (!dialogs_.empty())
        ::EnableWindow(wnd, FALSE);
}

void CModalWndStack::UnregisterTopWindow(HWND wnd) {
    auto it = std::find(topWindows_.begin(), topWindows_.end(), wnd);
    // An unregistered window is left as it is. A registered one is enabled even while dialogs run,
    // because no later Pop would reach it.
    if (it == topWindows_.end())
        return;
    ::EnableWindow(wnd, TRUE);
    topWindows_.erase(it);
}

HWND CModalWndStack::GetTopOwner() const {
    for (auto a = dialogs_.rbegin(); a != dialogs_.rend(); ++a) {
        HWND h = (*a)->GetDlgHwnd();
        if (IsShownNormally(h))
            return h;
    }
    for (auto w = topWindows_.rbegin(); w != topWindows_.rend(); ++w)
        if (IsShownNormally(*w))
            return *w;
    if (IsShownNormally(mainWindow_))
        return mainWindow_;
    return ::GetDesktopWindow();
}

void CModalWndStack::EnableTopWindows(bool enable) {
    for (HWND w : topWindows_)
        ::EnableWindow(w, enable ? TRUE : FALSE);
}

void CModalWndStack::BringAllToTop() {
    for (auto a = dialogs_.rbegin(); a != dialogs_.rend(); ++a) {
        HWND h = (*a)->GetDlgHwnd();
        if (h)
            ::SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }
}
