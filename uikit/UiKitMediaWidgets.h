#pragma once
// Registers the UI kit's image window, popup menu, star rating and
// loading-text widgets with the toolkit under their layout tags.
namespace SOUI {
class SApplication;
}

void RegisterUiKitMediaWidgets(SOUI::SApplication* app);
