#include "UI/toolbox/ToolMarkup.h"

#include <initializer_list>

#include "Share/CodePage.h"

namespace tool_markup {

namespace {

// The texts of the list are the service's: they go into the templates as
// character data and attribute values, never as markup.
std::wstring EscapeXml(const std::wstring& text) {
    std::wstring out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        switch (c) {
            case L'&':
                out += L"&amp;";
                break;
            case L'<':
                out += L"&lt;";
                break;
            case L'>':
                out += L"&gt;";
                break;
            case L'"':
                out += L"&quot;";
                break;
            case L'\'':
                out += L"&apos;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::wstring Fill(const wchar_t* format, std::initializer_list<std::wstring> values) {
    std::wstring out;
    auto it = values.begin();
    for (const wchar_t* p = format; *p; ++p) {
        if (p[0] == L'%' && p[1] == L's' && it != values.end()) {
            out += *it++;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

// Group of one category: its heading and the grid (id = the group id) of its tiles.
constexpr wchar_t kGroupTemplate[] =
    L"<window width=\"822\" height=\"-1\" extend_top=\"28\" layout=\"vbox\">"
    L"<text font=\"size:16,bold:1\" colorText=\"#000000\">%s</text>"
    L"<window id=\"%s\" extend_top=\"21\" width=\"822\" height=\"-1\" layout=\"gridLayout\" "
    L"columnCount=\"3\" "
    L"xInterval=\"21\" yInterval=\"21\" xGravity=\"fill\" yGravity=\"fill\"/>"
    L"</window>";

// Tile of one tool (id = the tool id): icon, name, description, the button and
// the download bar over the whole tile.
constexpr wchar_t kTileTemplate[] =
    L"<imgbtn id=\"%s\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
    L"cursor=\"hand\">"
    L"<imgex pos=\"18,30,@35,@35\" filter=\"high\" url=\"%s\"/>"
    L"<text pos=\"71,28,-12,@22\" font=\"size:15\" colorText=\"#121212\" dotted=\"1\">%s</text>"
    L"<text pos=\"71,55,@171,@32\" font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" "
    L"align=\"left\" valign=\"top\">%s</text>"
    L"<imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" skin=\"skin_btn_tool_item_inner_velmora\" "
    L"font=\"size:14\" "
    L"colorText=\"#FFFFFF\" align=\"center\" valign=\"middle\" visible=\"0\">添加</imgbtn>"
    L"<progress name=\"pg_download\" pos=\"0,0,-0,-0\" bkgndSkin=\"skin_tool_pg_empty\" "
    L"posSkin=\"skin_tool_pg_full\" "
    L"value=\"0\" msgTransparent=\"1\"/>"
    L"</imgbtn>";

}  // namespace

std::wstring GroupMarkup(const std::wstring& name, int32_t groupId) {
    return Fill(kGroupTemplate, {EscapeXml(name), std::to_wstring(groupId)});
}

std::wstring TileMarkup(const ToolInfo& tool) {
    return Fill(kTileTemplate,
                {std::to_wstring(tool.id), EscapeXml(Utf8ToWide(tool.logo_url)),
                 EscapeXml(Utf8ToWide(tool.tool_name)), EscapeXml(Utf8ToWide(tool.description))});
}

}  // namespace tool_markup
