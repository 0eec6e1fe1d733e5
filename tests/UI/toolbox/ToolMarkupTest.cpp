// The toolbox's group and tile markup, byte for byte as the page has always
// built it, for the demo catalogue's categories and tools (names with spaces
// and brackets, addresses with a query), and its escaping of the service's
// texts.
#include "UI/toolbox/ToolMarkup.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the markup tool_markup builds for the toolbox page: GroupMarkup for a category's heading
// and grid, TileMarkup for a single tool. Two tables pair inputs with the whole expected string,
// and two tests walk them and compare for equality; a last test looks only for the fragments in
// which service texts are escaped. Tool, the helper here, sets the four members by which the
// expected tiles differ and leaves the rest of ToolInfo at its defaults, so a tile that starts to
// depend on another member needs the helper widened.
ToolInfo Tool(int32_t id, const char* logo, const char* name, const char* description) {
    ToolInfo tool;
    tool.id = id;
    tool.logo_url = logo;
    tool.tool_name = name;
    tool.description = description;
    return tool;
}

// One row for each category. Rows 1 and 3 have the same name on purpose: categories may share a
// heading, and then only the id tells their markup apart. The width of 822 fits the grid exactly:
// three tiles of 260 and two gaps of 21 make 780 + 42 = 822, so the column count, the gap, the
// tile width and the group width have to change together.
const struct {
    // Appears as the content of the text element, so the escaping rules for character data apply
    // to it.
    const wchar_t* name;
    // Ends up on the inner gridLayout window, not on the outer one that also holds the heading;
    // moving it would change which window a lookup by id finds.
    int32_t id;
    // Adjacent literals are joined with nothing between them, so a space at a break has to stand
    // inside one of the pieces. Where a literal is broken has no effect on the comparison; a lost
    // or doubled space does.
    const wchar_t* markup;
} kGroups[] = {
    {L"系统工具", 1,
     L"<window width=\"822\" height=\"-1\" extend_top=\"28\" layout=\"vbox\"><text font=\"size:16,bold:1\" "
     L"colorText=\"#000000\">系统工具</text><window id=\"1\" extend_top=\"21\" width=\"822\" height=\"-1\" "
     L"layout=\"gridLayout\" columnCount=\"3\" xInterval=\"21\" yInterval=\"21\" xGravity=\"fill\" "
     L"yGravity=\"fill\"/></window>"},
    {L"装机必备", 2,
     L"<window width=\"822\" height=\"-1\" extend_top=\"28\" layout=\"vbox\"><text font=\"size:16,bold:1\" "
     L"colorText=\"#000000\">装机必备</text><window id=\"2\" extend_top=\"21\" width=\"822\" height=\"-1\" "
     L"layout=\"gridLayout\" columnCount=\"3\" xInterval=\"21\" yInterval=\"21\" xGravity=\"fill\" "
     L"yGravity=\"fill\"/></window>"},
    {L"系统工具", 3,
     L"<window width=\"822\" height=\"-1\" extend_top=\"28\" layout=\"vbox\"><text font=\"size:16,bold:1\" "
     L"colorText=\"#000000\">系统工具</text><window id=\"3\" extend_top=\"21\" width=\"822\" height=\"-1\" "
     L"layout=\"gridLayout\" columnCount=\"3\" xInterval=\"21\" yInterval=\"21\" xGravity=\"fill\" "
     L"yGravity=\"fill\"/></window>"},
};
// The rows stand in the order 101, 102, 201, 202, 202, 103, 104, 901. They differ only in id, logo
// address, name and description; everything else in the markup is the same text in each row, so a
// change to the tile's template has to be made in all eight. The members are narrow strings and
// the markup is wide, so each row with Chinese text also checks the conversion between them.
const struct {
    // Two rows carry the id 202 with the same logo but different texts, as one tool may be listed
    // twice. The id in the markup therefore does not identify a tile by itself.
    ToolInfo tool;
    // The numbers fit a tile of 260 by 106. The logo covers 18 to 53 across and the texts start at
    // 71, which leaves 18 between them; the description ends at 71 + 171 = 242, again 18 from the
    // edge. The open button ends at 184 + 68 = 252, 8 from the right edge, as far as it stands
    // from the top. Each tile starts with that button hidden and its progress at 0, so showing
    // either is left to whoever uses the tile later.
    const wchar_t* markup;
} kTiles[] = {
    {Tool(101, "http://127.0.0.1:18080/files/logos/tool-home.png", "官方网站",
          "打开官方网站，查看产品介绍与帮助"),
     L"<imgbtn id=\"101\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-home.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">官方网站</text><text pos=\"71,55,@171,@32\" "
     L"font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">打开官方网站，查看产品介绍与帮助</text><imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" "
     L"skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" colorText=\"#FFFFFF\" align=\"center\" "
     L"valign=\"middle\" visible=\"0\">添加</imgbtn><progress name=\"pg_download\" pos=\"0,0,-0,-0\" "
     L"bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" value=\"0\" "
     L"msgTransparent=\"1\"/></imgbtn>"},
    {Tool(102, "http://127.0.0.1:18080/files/logos/tool-driver.png", "演示工具",
          "安装演示工具，安装完成后可直接打开"),
     L"<imgbtn id=\"102\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-driver.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">演示工具</text><text pos=\"71,55,@171,@32\" "
     L"font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">安装演示工具，安装完成后可直接打开</text><imgbtn name=\"btn_open\" "
     L"pos=\"184,8,@68,@28\" skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" "
     L"colorText=\"#FFFFFF\" align=\"center\" valign=\"middle\" visible=\"0\">添加</imgbtn><progress "
     L"name=\"pg_download\" pos=\"0,0,-0,-0\" bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" "
     L"value=\"0\" msgTransparent=\"1\"/></imgbtn>"},
    {Tool(201, "http://127.0.0.1:18080/files/logos/tool-disk.png", "磁盘检测",
          "免安装的小工具，下载后直接运行"),
     L"<imgbtn id=\"201\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-disk.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">磁盘检测</text><text pos=\"71,55,@171,@32\" "
     L"font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">免安装的小工具，下载后直接运行</text><imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" "
     L"skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" colorText=\"#FFFFFF\" align=\"center\" "
     L"valign=\"middle\" visible=\"0\">添加</imgbtn><progress name=\"pg_download\" pos=\"0,0,-0,-0\" "
     L"bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" value=\"0\" "
     L"msgTransparent=\"1\"/></imgbtn>"},
    {Tool(202, "http://127.0.0.1:18080/files/logos/tool-backup.png", "系统备份", "备份系统分区"),
     L"<imgbtn id=\"202\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-backup.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">系统备份</text><text pos=\"71,55,@171,@32\" "
     L"font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">备份系统分区</text><imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" "
     L"skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" colorText=\"#FFFFFF\" align=\"center\" "
     L"valign=\"middle\" visible=\"0\">添加</imgbtn><progress name=\"pg_download\" pos=\"0,0,-0,-0\" "
     L"bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" value=\"0\" "
     L"msgTransparent=\"1\"/></imgbtn>"},
    {Tool(202, "http://127.0.0.1:18080/files/logos/tool-backup.png", "系统备份 (镜像)",
          "同一工具的第二个入口"),
     L"<imgbtn id=\"202\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-backup.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">系统备份 (镜像)</text><text "
     L"pos=\"71,55,@171,@32\" font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" "
     L"align=\"left\" valign=\"top\">同一工具的第二个入口</text><imgbtn name=\"btn_open\" "
     L"pos=\"184,8,@68,@28\" skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" "
     L"colorText=\"#FFFFFF\" align=\"center\" valign=\"middle\" visible=\"0\">添加</imgbtn><progress "
     L"name=\"pg_download\" pos=\"0,0,-0,-0\" bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" "
     L"value=\"0\" msgTransparent=\"1\"/></imgbtn>"},
    {Tool(103, "http://127.0.0.1:18080/files/logos/tool-local.png", "本机程序", "不是网页的链接"),
     L"<imgbtn id=\"103\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-local.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">本机程序</text><text pos=\"71,55,@171,@32\" "
     L"font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">不是网页的链接</text><imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" "
     L"skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" colorText=\"#FFFFFF\" align=\"center\" "
     L"valign=\"middle\" visible=\"0\">添加</imgbtn><progress name=\"pg_download\" pos=\"0,0,-0,-0\" "
     L"bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" value=\"0\" "
     L"msgTransparent=\"1\"/></imgbtn>"},
    {Tool(104, "http://127.0.0.1:18080/files/logos/tool-web.png", "网页工具", "在浏览器中打开"),
     L"<imgbtn id=\"104\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-web.png\"/><text pos=\"71,28,-12,@22\" font=\"size:15\" "
     L"colorText=\"#121212\" dotted=\"1\">网页工具</text><text pos=\"71,55,@171,@32\" font=\"size:12\" "
     L"colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">在浏览器中打开</text><imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" "
     L"skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" colorText=\"#FFFFFF\" align=\"center\" "
     L"valign=\"middle\" visible=\"0\">添加</imgbtn><progress name=\"pg_download\" pos=\"0,0,-0,-0\" "
     L"bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" value=\"0\" "
     L"msgTransparent=\"1\"/></imgbtn>"},
    {Tool(901, "http://127.0.0.1:18080/files/logos/tool-orphan.png", "未分类", "分类不存在"),
     L"<imgbtn id=\"901\" size=\"260,106\" skin=\"skin_btn_tool_item_velmora\" trackMouseEvent=\"1\" "
     L"cursor=\"hand\"><imgex pos=\"18,30,@35,@35\" filter=\"high\" "
     L"url=\"http://127.0.0.1:18080/files/logos/tool-orphan.png\"/><text pos=\"71,28,-12,@22\" "
     L"font=\"size:15\" colorText=\"#121212\" dotted=\"1\">未分类</text><text pos=\"71,55,@171,@32\" "
     L"font=\"size:12\" colorText=\"#999999\" multiLines=\"1\" dotted=\"1\" align=\"left\" "
     L"valign=\"top\">分类不存在</text><imgbtn name=\"btn_open\" pos=\"184,8,@68,@28\" "
     L"skin=\"skin_btn_tool_item_inner_velmora\" font=\"size:14\" colorText=\"#FFFFFF\" align=\"center\" "
     L"valign=\"middle\" visible=\"0\">添加</imgbtn><progress name=\"pg_download\" pos=\"0,0,-0,-0\" "
     L"bkgndSkin=\"skin_tool_pg_empty\" posSkin=\"skin_tool_pg_full\" value=\"0\" "
     L"msgTransparent=\"1\"/></imgbtn>"},
};

// Whole strings are compared, so even a reordered attribute that would lay out the same counts as
// a change. The id is printed on failure because two rows share their name.
TEST(ToolMarkup, GroupsOfTheDemoCatalogueKeepTheirBytes) {
    for (const auto& c : kGroups)
        EXPECT_EQ(tool_markup::GroupMarkup(c.name, c.id), c.markup) << c.id;
}

// EXPECT_EQ lets the loop go on after a mismatch, so one run shows each tile that changed. For a
// failure marked 202, the printed markup has to tell which of the two rows it was.
TEST(ToolMarkup, TilesOfTheDemoCatalogueKeepTheirBytes) {
    for (const auto& c : kTiles)
        EXPECT_EQ(tool_markup::TileMarkup(c.tool), c.markup) << c.tool.id;
}

// The tables hold no character that needs escaping, so this test alone covers it. Unescaped, a
// bracket in a service text could open an element of its own and a bare ampersand would make the
// markup malformed.
TEST(ToolMarkup, ServiceTextsStayCharacterData) {
    // The address has an ampersand between its query parameters, and the name mixes both brackets
    // with an ampersand, so attribute and element content are each tried.
    const ToolInfo tool = Tool(7, "https://x.test/a.png?b=1&c=2", "A<b>&C", "plain");
    const std::wstring markup = tool_markup::TileMarkup(tool);
    // The quotes are part of the search, so the address must fill the whole attribute. A parser
    // reading it gets the plain ampersand back and so the original address.
    EXPECT_NE(markup.find(L"url=\"https://x.test/a.png?b=1&amp;c=2\""), std::wstring::npos) << markup;
    // Each character is escaped once: A<b>&C becomes A&lt;b&gt;&amp;C. Replacing the ampersand
    // after the brackets would escape their entities again and give &amp;lt;, which this search
    // would not find.
    EXPECT_NE(markup.find(L">A&lt;b&gt;&amp;C</text>"), std::wstring::npos) << markup;
    // The tile's own template has no b element, so a match could come only from the tool's name.
    EXPECT_EQ(markup.find(L"<b>"), std::wstring::npos) << markup;
    // The heading of a group takes the same path as the texts of a tile, with its name given as a
    // wide string from the start.
    EXPECT_NE(tool_markup::GroupMarkup(L"<i>", 3).find(L">&lt;i&gt;</text>"), std::wstring::npos);
}

}  // namespace
