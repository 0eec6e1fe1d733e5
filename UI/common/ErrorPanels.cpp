/*
 * Swaps the visible panel of an error page; the caller keeps the returned pointer and hands it
 * back as the panel to hide next time.
 */
#include "UI/common/ErrorPanels.h"

#include "shipped/soui/SWindow.h"

namespace error_panels {

SOUI::SWindow* ShowPanel(SOUI::SWindow* page, SOUI::SWindow* shown, const wchar_t* name,
                         const std::vector<PanelText>& texts, bool setDisplay) {
    // Hidden before the lookup, so a missing panel leaves none showing.
    if (shown)
        shown->SetVisible(FALSE, TRUE);
    SOUI::SWindow* panel = page ? page->FindChildByName(name) : nullptr;
    if (!panel)
        return nullptr;
    // Filled while the panel has yet to be shown; names not found in it are skipped.
    for (const PanelText& t : texts) {
        if (SOUI::SWindow* control = panel->FindChildByName(t.control))
            control->SetWindowText(t.text.c_str());
    }
    if (setDisplay)
        panel->SetAttribute(L"display", L"1");
    panel->SetVisible(TRUE, TRUE);
    return panel;
}

}  // namespace error_panels
