// The toolbox page against the API stand-in: banners, groups from 1888, tiles
// of duplicate ids, both failure texts, no second request after a success and
// a new one after a failure, hover, and markup in the service's texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/UI/toolbox/ToolboxPageHost.h"
#include "tests/UI/toolbox/ToolboxTestEnv.h"
#include "tests/net/NetTestServer.h"

namespace {

using toolboxtest::Env;
using toolboxtest::Page;

size_t ListRequests(const Env& env) {
    return nettest::AllRequests(env.PathOf("Index/Driver/toolList")).size();
}

std::vector<int> Ids(const std::vector<SOUI::SWindow*>& windows) {
    std::vector<int> ids;
    for (SOUI::SWindow* w : windows)
        ids.push_back(w->GetID());
    return ids;
}

TEST(ToolboxPage, ListShownByGroupWithThreeBannersAndNoSecondRequest) {
    Env env;
    Page page;
    ASSERT_TRUE(page.WaitShown());
    EXPECT_FALSE(page.Find(L"wnd_status")->IsVisible());
    // The first three recommended tools, in reply order; the fourth has only its tiles.
    const wchar_t* titles[] = {L"官方网站", L"演示工具", L"磁盘检测"};
    const int ids[] = {101, 102, 201};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(titles[i], page.TextOf(page.Banner(i), L"text_title"));
        EXPECT_EQ(ids[i], page.Banner(i)->GetID());
    }
    // Two categories named alike: both headings, all their tiles in the later grid.
    EXPECT_TRUE(page.TilesOf(1888).empty());
    EXPECT_EQ((std::vector<int>{102, 201, 202, 202}), Ids(page.TilesOf(1889)));
    EXPECT_EQ((std::vector<int>{101, 103, 104}), Ids(page.TilesOf(1890)));
    EXPECT_EQ(nullptr, page.host.FindChildByID(1891));
    // The tool whose category is missing has no tile.
    EXPECT_TRUE(page.TilesOfTool(901).empty());
    page.WaitLogos();
    EXPECT_TRUE(page.Render(L"loaded_100"));
    page.host.SetScale(150);
    EXPECT_TRUE(page.Render(L"loaded_150"));
    page.host.SetScale(100);

    EXPECT_EQ(1u, ListRequests(env));
    page.Find(L"wnd_adv_top")->SetVisible(FALSE);
    page.handler->Reload();
    ASSERT_TRUE(page.WaitShown());
    toolboxtest::WaitFor([] { return false; }, 500);
    EXPECT_EQ(1u, ListRequests(env));
}

// The three banners stand on the three columns of tiles below them: each
// banner's left and right edges are those of the tiles in its column, at
// every scale.
TEST(ToolboxPage, BannersStandOnTheTileColumns) {
    Env env;
    Page page;
    ASSERT_TRUE(page.WaitShown());
    const std::vector<SOUI::SWindow*> tiles = page.TilesOf(1889);
    ASSERT_GE(tiles.size(), 3u);
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        page.host.SetScale(scale);
        page.host.UpdateLayout();
        for (int i = 0; i < 3; ++i) {
            const SOUI::CRect banner = page.Banner(i)->GetWindowRect(), tile = tiles[i]->GetWindowRect();
            EXPECT_EQ(banner.left, tile.left) << "banner " << i;
            EXPECT_EQ(banner.right, tile.right) << "banner " << i;
        }
    }
    page.host.SetScale(100);
}

TEST(ToolboxPage, FailureTextsFollowTheProbeAndEveryReloadAsksAgain) {
    Env env;
    env.ArmFault(env.PathOf("Index/Driver/toolList"), "fail500=2");
    Page page;
    ASSERT_TRUE(page.WaitFailed());
    EXPECT_EQ(L"加载失败，请稍后重试", page.Find(L"text_status")->GetWindowText(TRUE));
    EXPECT_FALSE(page.Find(L"wnd_adv_top")->IsVisible());
    EXPECT_TRUE(page.Render(L"failed_100"));
    page.host.SetScale(150);
    EXPECT_TRUE(page.Render(L"failed_150"));
    page.host.SetScale(100);

    env.SetProbe(false);
    page.Find(L"text_status")->SetWindowText(L"暂无内容");
    page.handler->Reload();
    ASSERT_TRUE(page.WaitFailed());
    EXPECT_EQ(L"加载失败，请检查电脑网络状态", page.Find(L"text_status")->GetWindowText(TRUE));
    EXPECT_TRUE(page.Render(L"offline_100"));
    EXPECT_EQ(2u, ListRequests(env));

    env.SetProbe(true);
    page.handler->Reload();
    ASSERT_TRUE(page.WaitShown());
    EXPECT_FALSE(page.Find(L"wnd_status")->IsVisible());
    EXPECT_EQ(3u, ListRequests(env));
}

TEST(ToolboxPage, StateReachesEveryWindowOfTheToolAndHoverFollowsIt) {
    Env env;
    Page page;
    ASSERT_TRUE(page.WaitShown());
    const std::vector<SOUI::SWindow*> twins = page.TilesOfTool(202);
    ASSERT_EQ(2u, twins.size());
    ToolInfo tool = *page.handler->FindTool(202);
    EXPECT_EQ("系统备份", tool.tool_name);  // the first of the two

    page.handler->SetTileState(tool, 40, false, false);
    for (SOUI::SWindow* t : twins)
        EXPECT_EQ(40, page.ProgressOf(t));
    page.Hover(twins[1]);
    EXPECT_FALSE(page.ButtonOf(twins[1])->IsVisible());  // downloading: hover shows nothing

    page.handler->SetTileState(tool, 0, true, true);
    for (SOUI::SWindow* t : twins) {
        EXPECT_TRUE(t->IsDisabled());
        EXPECT_TRUE(page.ButtonOf(t)->IsVisible());
        EXPECT_EQ(L"安装中", page.ButtonOf(t)->GetWindowText(TRUE));
        EXPECT_EQ(0, page.ProgressOf(t));
    }
    page.Leave(twins[0]);
    EXPECT_TRUE(page.ButtonOf(twins[0])->IsVisible());
    EXPECT_TRUE(page.Render(L"installing_100"));

    page.handler->SetTileState(tool, 0, false, true);
    for (SOUI::SWindow* t : twins) {
        EXPECT_FALSE(t->IsDisabled());
        EXPECT_FALSE(page.ButtonOf(t)->IsVisible());
    }
    page.Hover(twins[0]);
    EXPECT_TRUE(page.ButtonOf(twins[0])->IsVisible());
    EXPECT_EQ(L"添加", page.ButtonOf(twins[0])->GetWindowText(TRUE));
    page.Leave(twins[0]);
    EXPECT_FALSE(page.ButtonOf(twins[0])->IsVisible());
}

TEST(ToolboxPage, MovingOntoTheTilesButtonKeepsIt) {
    Env env;
    Page page;
    ASSERT_TRUE(page.WaitShown());
    page.host.UpdateLayout();
    SOUI::SWindow* tile = page.TilesOfTool(201).at(0);
    page.Hover(tile);
    ASSERT_TRUE(page.ButtonOf(tile)->IsVisible());
    // The toolkit tells the tile it was left when the mouse reaches its button.
    const SOUI::CRect button = page.ButtonOf(tile)->GetWindowRect();
    POINT inside{button.left + 4, button.top + 4};
    ::ClientToScreen(page.host.m_hWnd, &inside);
    ASSERT_TRUE(::SetCursorPos(inside.x, inside.y));
    page.Leave(tile);
    EXPECT_TRUE(page.ButtonOf(tile)->IsVisible());
    const SOUI::CRect rc = tile->GetWindowRect();
    POINT outside{rc.right + 30, rc.bottom + 30};
    ::ClientToScreen(page.host.m_hWnd, &outside);
    ASSERT_TRUE(::SetCursorPos(outside.x, outside.y));
    page.Leave(tile);
    EXPECT_FALSE(page.ButtonOf(tile)->IsVisible());
}

TEST(ToolboxPage, ToolIdsEqualToGroupIdsKeepTheTilesInTheirGroups) {
    Env env;
    env.ArmFault(env.PathOf("Index/Driver/toolList"), "fail500=1");
    Page page;
    ASSERT_TRUE(page.WaitFailed());
    ToolListResult result;
    result.status = 200;
    result.types = {{7, "A", 0, 0}, {8, "B", 0, 0}};  // groups 1888 and 1889
    auto tool = [](int32_t id, int32_t type, int32_t recommend) {
        ToolInfo t;
        t.id = id;
        t.tool_type = type;
        t.tool_name = "tool " + std::to_string(id);
        t.is_recommend = recommend;
        return t;
    };
    // 1888 is on a banner (that carries its id) before any tile exists;
    // 1889's tile lies in the first grid before the second grid is looked for.
    result.tools = {tool(1888, 8, 1), tool(1889, 7, 0), tool(5, 7, 0), tool(6, 8, 0)};
    page.handler->ShowToolList(result, {result.tools[0]});
    EXPECT_EQ((std::vector<int>{1889, 5}), Ids(page.TilesOf(1888)));
    EXPECT_EQ((std::vector<int>{1888, 6}), Ids(page.TilesOf(1889)));
    EXPECT_EQ(1888, page.Banner(0)->GetID());
    EXPECT_EQ(nullptr, page.Banner(0)->FindChildByName(L"btn_open"));
    for (int id : {1888, 1889, 5, 6})
        EXPECT_EQ(1u, page.TilesOfTool(id).size()) << id;
    page.Find(L"wnd_status")->SetVisible(FALSE);  // the failed load's notice, as a new load hides it
    EXPECT_TRUE(page.Render(L"group_ids_100"));
    page.host.SetScale(150);
    EXPECT_TRUE(page.Render(L"group_ids_150"));
    page.host.SetScale(100);
}

TEST(ToolboxPage, ServiceTextsAreShownNotParsed) {
    Env env;
    env.ArmFault(env.PathOf("Index/Driver/toolList"), "fail500=1");
    Page page;
    ASSERT_TRUE(page.WaitFailed());
    ToolListResult result;
    result.status = 200;
    result.types = {{7, "A & <B>", 0, 0}};
    ToolInfo tool;
    tool.id = 77;
    tool.tool_type = 7;
    tool.tool_name = "x\"/><window name=\"evil\"/><text a=\"";
    tool.description = "it's <b>bold</b> & more";
    tool.logo_url = "https://localhost/l.png?a=1&b=\"2\"";
    tool.is_recommend = 1;
    result.tools = {tool};
    page.handler->ShowToolList(result, {tool});
    const std::vector<SOUI::SWindow*> tiles = page.TilesOfTool(77);
    ASSERT_EQ(1u, tiles.size());
    EXPECT_EQ(nullptr, page.Find(L"evil"));
    SOUI::SWindow* grid = page.host.FindChildByID(1888);
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(L"A & <B>", grid->GetParent()->GetChild(0)->GetWindowText(TRUE));
    EXPECT_EQ(L"x\"/><window name=\"evil\"/><text a=\"", tiles[0]->GetChild(1)->GetWindowText(TRUE));
    EXPECT_EQ(L"it's <b>bold</b> & more", tiles[0]->GetChild(2)->GetWindowText(TRUE));
    EXPECT_EQ(L"it's <b>bold</b> & more", page.TextOf(page.Banner(0), L"text_content"));
}

}  // namespace
