#pragma once
// Registers the caption, image, icon, tab, progress, link, menu and GIF
// player controls with the application's object factory (the application
// does it when it is constructed), and lets GIF skins answer "skinani".
namespace SOUI {

class SApplication;
void RegisterMiscControls(SApplication* app);

}  // namespace SOUI
