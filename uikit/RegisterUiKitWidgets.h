#pragma once
// The start-up registration of the program's own widgets with the toolkit's
// object factory, in the order the start-up relies on: the web engine's start
// is handed to the web view's class (it runs when the first view is made) and
// the tooltip factory is installed before the last one. Runs once on the UI thread after
// the application object exists and before any resource pack, name table or
// layout is loaded. Refused registrations are not reported.
#include <functional>

namespace SOUI {
class SApplication;
class IToolTipFactory;
}  // namespace SOUI

namespace uikit {

// initWebEngine loads the web engine when the first web view is made
// (LoadWkeLibraryDefault when empty);
// tooltips is the program's tooltip factory, which the application keeps a
// reference to (nothing is installed when it is null).
void RegisterUiKitWidgets(SOUI::SApplication* app, SOUI::IToolTipFactory* tooltips,
                          const std::function<void()>& initWebEngine = {});

}  // namespace uikit
