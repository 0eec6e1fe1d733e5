/*
 * Builds the XML of a category group and of a tool tile as pugixml trees and returns it as wide
 * text. Add creates an element with its attributes, SetText puts a text below it, and Markup
 * prints the finished tree. Texts of the list enter the tree only as values, so a "<" or "&" in a
 * tool's name is escaped when printed. ToolboxHandler later finds the windows by the ids and names
 * written here, so the two must change together.
 */
#include "UI/toolbox/ToolMarkup.h"

#include <sstream>
#include <utility>

#include <pugixml.hpp>

#include "Share/CodePage.h"

namespace tool_markup {

namespace {

using Attributes = std::initializer_list<std::pair<const char*, std::string>>;

// Returns the new element so that calls can nest. The attribute list lives only for the call,
// which is enough because set_value copies the text.
pugi::xml_node Add(pugi::xml_node parent, const char* name, Attributes attributes) {
    pugi::xml_node node = parent.append_child(name);
    for (const auto& [key, value] : attributes)
        node.append_attribute(key).set_value(value.c_str());
    return node;
}

// The text goes in as character data: pugixml escapes it.
void SetText(pugi::xml_node node, const std::string& text) {
    node.append_child(pugi::node_pcdata).set_value(text.c_str());
}

// Prints only the first top-level node, so a document must have a single root element. The raw
// format adds no line breaks or indentation between elements.
std::wstring Markup(const pugi::xml_document& document) {
    std::ostringstream out;
    document.first_child().print(out, "", pugi::format_raw | pugi::format_no_declaration);
    return Utf8ToWide(out.str());
}

}  // namespace

std::wstring GroupMarkup(const std::wstring& name, int32_t groupId) {
    pugi::xml_document document;
    pugi::xml_node group = Add(
        document, "window", {{"width", "822"}, {"height", "-1"}, {"extend_top", "28"}, {"layout", "vbox"}});
    SetText(Add(group, "text", {{"font", "size:16,bold:1"}, {"colorText", "#000000"}}), WideToUtf8(name));
    // Only this inner grid carries the id; the outer window has none. The width fits three tiles
    // of 260 and two gaps of 21: 780 + 42 = 822.
    Add(group, "window",
        {{"id", std::to_string(groupId)},
         {"extend_top", "21"},
         {"width", "822"},
         {"height", "-1"},
         {"layout", "gridLayout"},
         {"columnCount", "3"},
         {"xInterval", "21"},
         {"yInterval", "21"},
         {"xGravity", "fill"},
         {"yGravity", "fill"}});
    return Markup(document);
}

std::wstring TileMarkup(const ToolInfo& tool) {
    pugi::xml_document document;
    pugi::xml_node tile = Add(document, "imgbtn",
                              {{"id", std::to_string(tool.id)},
                               {"size", "260,106"},
                               {"skin", "skin_btn_tool_item_velmora"},
                               {"trackMouseEvent", "1"},
                               {"cursor", "hand"}});
    Add(tile, "imgex", {{"pos", "18,30,@35,@35"}, {"filter", "high"}, {"url", tool.logo_url}});
    SetText(Add(tile, "text",
                {{"pos", "71,28,-12,@22"}, {"font", "size:15"}, {"colorText", "#121212"}, {"dotted", "1"}}),
            tool.tool_name);
    SetText(Add(tile, "text",
                {{"pos", "71,55,@171,@32"},
                 {"font", "size:12"},
                 {"colorText", "#999999"},
                 {"multiLines", "1"},
                 {"dotted", "1"},
                 {"align", "left"},
                 {"valign", "top"}}),
            tool.description);
    // Starts hidden; OnToolHover shows it and sets its text according to whether the tool is
    // installed.
    SetText(Add(tile, "imgbtn",
                {{"name", "btn_open"},
                 {"pos", "184,8,@68,@28"},
                 {"skin", "skin_btn_tool_item_inner_velmora"},
                 {"font", "size:14"},
                 {"colorText", "#FFFFFF"},
                 {"align", "center"},
                 {"valign", "middle"},
                 {"visible", "0"}}),
            "添加");
    // The bar covers the whole tile, so it has to let mouse messages through; otherwise it would
    // take the hovers and clicks meant for the tile and its button.
    Add(tile, "progress",
        {{"name", "pg_download"},
         {"pos", "0,0,-0,-0"},
         {"bkgndSkin", "skin_tool_pg_empty"},
         {"posSkin", "skin_tool_pg_full"},
         {"value", "0"},
         {"msgTransparent", "1"}});
    return Markup(document);
}

}  // namespace tool_markup
