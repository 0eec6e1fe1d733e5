#pragma once
// The process-wide record of the running modal dialogs (bottom first) and of
// the program's top-level windows, which stay disabled while any dialog runs.
// UI thread only; no lock.
#include <vector>

#include "uikit/IDlgRecall.h"

class CModalWndStack {
public:
    static CModalWndStack* Instance();

    // Appends a non-null dialog, then disables the top windows when any
    // dialog runs. Answers 101.
    int Push(IDlgRecall* dlg);
    // Removes the dialog; in the normal mode (0) every dialog above it goes
    // too and those whose windows exist are ended with 100, topmost first.
    // Enables the top windows when no dialog is left. Answers 100.
    int Pop(IDlgRecall* dlg);
    // Pop with the mode (1: remove only the dialog) for this one call.
    int PopWithMode(IDlgRecall* dlg, int mode);
    // Ends every running dialog from the top down; 100 when none runs, else 101.
    // No caller in the program: kept as a named interface.
    int CloseAll();
    bool IsEmpty() const { return dialogs_.empty(); }
    int GetCount() const { return static_cast<int>(dialogs_.size()); }
    // The most recent running dialog, or null.
    IDlgRecall* GetTop() const { return dialogs_.empty() ? nullptr : dialogs_.back(); }

    void RegisterTopWindow(HWND wnd, bool atEnd);
    void UnregisterTopWindow(HWND wnd);
    const std::vector<HWND>& GetTopWindows() const { return topWindows_; }
    void SetMainWindow(HWND wnd) { mainWindow_ = wnd; }
    HWND GetMainWindow() const { return mainWindow_; }

    // The owner for a new dialog: the topmost visible, not minimised running
    // dialog, else such a registered top window (last first), else the main
    // window when visible and not minimised, else the desktop window.
    HWND GetTopOwner() const;
    void EnableTopWindows(bool enable);
    // Makes every running dialog topmost, from the top of the stack down.
    void BringAllToTop();

private:
    CModalWndStack() = default;
    int popMode_ = 0;
    std::vector<IDlgRecall*> dialogs_;
    std::vector<HWND> topWindows_;
    HWND mainWindow_ = nullptr;
};
