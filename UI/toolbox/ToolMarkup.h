#pragma once
// The toolbox page's markup for one category group and one tool tile, as the
// toolkit builds its windows from it. The texts of the list are the service's:
// they go in as character data and attribute values, never as markup.
#include <cstdint>
#include <string>

#include "UI/toolbox/ToolList.h"

namespace tool_markup {

// A category: its heading and the grid (id = the group id) of its tiles.
std::wstring GroupMarkup(const std::wstring& name, int32_t groupId);
// A tool's tile (id = the tool id): icon, name, description, the button and
// the download bar over the whole tile.
std::wstring TileMarkup(const ToolInfo& tool);

}  // namespace tool_markup
