#pragma once
// What the host window base and the modal dialog base do alike: the window's
// theme style pool, the swap of the toolkit's tooltip for the program's
// tooltip manager, the re-fit to the minimum size on a display change and the
// forwarding of messages to receiver windows.
#include <vector>

#include "shipped/soui/SHostWnd.h"

namespace SOUI {
class SMgrTooltip;
}

namespace uikit {

// Empties and pops the pool when it held entries, fills it from the layout's
// `themeStyle` for the theme, and pushes it when it now holds entries.
void ApplyThemeStyle(SOUI::SStylePool* pool, pugi::xml_node layoutRoot, const SOUI::SStringW& theme);
// Pops the pool from the style-pool manager (when pushed).
void ReleaseThemeStyle(SOUI::SStylePool* pool);

// After the toolkit created the host: when it has a tooltip, the tooltip
// leaves the message loop's filters and goes back to the factory, and a new
// SMgrTooltip takes its place and joins the filters.
void ReplaceToolTip(SOUI::SHostWnd& host);
// At WM_DESTROY: a tooltip that is an SMgrTooltip leaves the filters and is deleted.
void ReleaseMgrTooltip(SOUI::SHostWnd& host);
// The host's tooltip as an SMgrTooltip, or null.
SOUI::SMgrTooltip* GetMgrTooltip(const SOUI::SHostWnd& host);

// Re-fit on WM_DISPLAYCHANGE (lParam: new screen width and height): a window
// lower than its minimum height grows to the minimum, each dimension that is
// below its minimum to the smaller of the minimum and the screen.
void FitToMinSize(SOUI::SHostWnd& host, LPARAM screenSize);

// Sends the message to each receiver in order until one handles it; then the
// result is 0 and the answer true.
bool ForwardToReceivers(const std::vector<SOUI::SWindow*>& receivers, UINT msg, WPARAM wParam, LPARAM lParam,
                        LRESULT& result);

}  // namespace uikit
