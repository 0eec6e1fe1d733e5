#pragma once
// How the modal window stack reaches a running dialog.
#include "Share/WinApi.h"

class IDlgRecall {
public:
    // Ends the dialog with end code 100; answers 100.
    virtual int EndByStack() = 0;
    // The dialog's window (null before it exists).
    virtual HWND GetDlgHwnd() = 0;

protected:
    ~IDlgRecall() = default;
};

// End code of a dialog closed by the modal window stack.
inline constexpr int kEndByStack = 100;
