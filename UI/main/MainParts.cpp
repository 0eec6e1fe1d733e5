#include "UI/main/MainParts.h"

namespace mainparts {

SOUI::ISCtrlPartHandler* MakeCaptionHandler(SOUI::SHostWnd*, SOUI::SCtrlPart*) {
    return nullptr;
}

SOUI::ISCtrlPartHandler* MakeBottomHandler(SOUI::SHostWnd*, SOUI::SCtrlPart*) {
    return nullptr;
}

int ConfirmCloseClient(SOUI::ISCtrlPartHandler*) {
    return 1;
}

}  // namespace mainparts
