#pragma once
// The error pages' panels: one panel of a page shows at a time, with the
// texts of its moment filled in.
#include <string>
#include <vector>

namespace SOUI {
class SWindow;
}

namespace error_panels {

struct PanelText {
    const wchar_t* control;  // the control's name within the panel
    std::wstring text;
};

// Hides the panel shown now, finds the panel `name` on the page, fills its
// texts and shows it (with "display" on when asked). The panel now shown;
// null when the page or the panel is missing.
SOUI::SWindow* ShowPanel(SOUI::SWindow* page, SOUI::SWindow* shown, const wchar_t* name,
                         const std::vector<PanelText>& texts, bool setDisplay);

}  // namespace error_panels
