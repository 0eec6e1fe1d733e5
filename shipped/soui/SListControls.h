#pragma once
// Registers the edit, combo, list, header, panel, scroll, list-view and tile
// controls with the application's object factory.
namespace SOUI {
class SApplication;
void RegisterListControls(SApplication* app);
}  // namespace SOUI
