#pragma once
// Theme styles of a layout: its `themeStyle` node holds one `style` per theme
// name; a window takes the style of its theme into a style pool.
#include <pugixml.hpp>

#include "shipped/soui/SStylePool.h"

namespace uikit {

// Fills the pool (the toolkit's global pool when null) from the first `style`
// child whose `theme` equals the theme exactly. The node's own `src`
// ("TYPE:NAME") replaces it by the `themeStyle` of that resource when it
// loads; a taken style's `src` loads the style from that resource instead and
// adds nothing when it does not load. Answers -1 for an empty node, else 0.
int LoadThemeStyle(pugi::xml_node node, const SOUI::SStringW& theme, SOUI::SStylePool* pool);

// Loads the XML resource "TYPE:NAME" (split at the first colon; both parts
// must be non-empty) through the application.
bool LoadXmlResource(const SOUI::SStringW& resId, pugi::xml_document& doc);

}  // namespace uikit
