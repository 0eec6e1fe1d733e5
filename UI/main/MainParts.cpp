/*
 * Builds the main window's caption and bottom part handlers with new and returns them as the
 * shared interface, or null when host or part is missing; the close question goes back through the
 * caption handler.
 */
#include "UI/main/MainParts.h"

#include "uikit/SPartBottom.h"
#include "uikit/SPartCaption.h"

namespace mainparts {

SOUI::ISCtrlPartHandler* MakeCaptionHandler(SOUI::SHostWnd* host, SOUI::SCtrlPart* part) {
    if (!host || !part)
        return nullptr;
    return new SOUI::SPartCaption(host, part);
}

SOUI::ISCtrlPartHandler* MakeBottomHandler(SOUI::SHostWnd* host, SOUI::SCtrlPart* part) {
    if (!host || !part)
        return nullptr;
    auto* bottom = new SOUI::SPartBottom(host, part);
    bottom->SetButtonSkins(L"skin_icon_website", L"skin_icon_kefu", L"skin_icon_download");
    return bottom;
}

int ConfirmCloseClient(SOUI::ISCtrlPartHandler* caption) {
    // Without a caption bar nothing asks: the program may close.
    if (!caption)
        return 1;
    // The downcast is unchecked, so the handler passed in must be the SPartCaption that
    // MakeCaptionHandler made.
    return static_cast<SOUI::SPartCaption*>(caption)->ConfirmCloseClient(false);
}

}  // namespace mainparts
