#pragma once
// Registers the UI kit's list widgets with the toolkit under their layout
// tags: comboboxEx, listboxEx, iconex, edit2, header2,
// mclistviewex.
namespace SOUI {
class SApplication;
}

namespace uikit {
void RegisterUiKitListWidgets(SOUI::SApplication* app);
}  // namespace uikit
