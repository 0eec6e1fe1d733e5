#pragma once
// A caption area: a left press drags the host window (the system's move
// loop), a double click maximises or restores it.
#include <functional>

#include "shipped/soui/SWindow.h"

namespace SOUI {

class SCaption : public SWindow {
    SOUI_CLASS_NAME(SCaption, L"caption")
public:
    // Starts the system move of a top-level window. The default sends it
    // WM_SYSCOMMAND SC_MOVE|HTCAPTION, whose loop returns when the mouse
    // button is released; tests put a recorder here.
    using SysMoveSeam = std::function<void(HWND topLevel)>;
    // Installs a seam (null restores the default); answers the previous one.
    static SysMoveSeam SetSysMoveSeam(SysMoveSeam seam);

    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;

protected:
    // The top-level window that holds this caption (null without a host).
    HWND TopLevelHost() const;
};

}  // namespace SOUI
