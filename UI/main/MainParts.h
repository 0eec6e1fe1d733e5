#pragma once
// The caption and bottom bars of the main window, reached through their part
// handlers: made, given their skins and asked to close here, so the window's
// own unit needs only the part-handler interface.
#include "uikit/SCtrlPart.h"

namespace mainparts {

// The caption bar's handler on the host and the part (flag 0).
SOUI::ISCtrlPartHandler* MakeCaptionHandler(SOUI::SHostWnd* host, SOUI::SCtrlPart* part);
// The bottom bar's handler, given its three icon skins.
SOUI::ISCtrlPartHandler* MakeBottomHandler(SOUI::SHostWnd* host, SOUI::SCtrlPart* part);
// The caption's close step with flag 0: 1 when the program closes.
int ConfirmCloseClient(SOUI::ISCtrlPartHandler* caption);

}  // namespace mainparts
