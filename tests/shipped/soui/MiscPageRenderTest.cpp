// A sample page of the controls (tab page, progress at 40 %, image, link,
// GIF player) with the extended menu and its sub-menu open, rendered to PNG
// at 100 % and 150 % for people to look at (soui_misc_page_*.png beside the
// test program).
#include <gtest/gtest.h>

#include <filesystem>

#include "shipped/soui/SMenuEx.h"
#include "shipped/soui/SProgress.h"
#include "tests/shipped/soui/SouiTestApp.h"
#include "tests/support/TestSupport.h"

using namespace SOUI;

namespace {

std::vector<std::function<void()>> g_steps;
UINT_PTR g_timer = 0;
void CALLBACK Step(HWND, UINT, UINT_PTR, DWORD) {
    if (g_steps.empty())
        return;
    auto f = std::move(g_steps.front());
    g_steps.erase(g_steps.begin());
    f();
}

// Un-premultiplied 0xRRGGBB of a pixel.
DWORD Rgb(SRenderTarget& rt, int x, int y) {
    return rt.PixelAt(x, y) & 0xFFFFFF;
}

TEST(MiscPageRender, SamplePageWithOpenMenuAtBothScales) {
    souitest::TheApp();
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        SHostWnd page(L"LAYOUT:MISC_PAGE");
        page.SetScale(scale);
        ASSERT_NE(page.Create(nullptr, WS_POPUP | WS_VISIBLE), nullptr);
        ::SetForegroundWindow(page);
        SRenderTarget* prt = page.Render();
        ASSERT_NE(prt, nullptr);
        // The progress bar is filled to 40 % of its width.
        auto* pg = page.FindChildByName2<SProgress>(L"pg");
        CRect bar = pg->GetWindowRect();
        int filled = bar.left + bar.Width() * 40 / 100;
        EXPECT_EQ(Rgb(*prt, filled - 2, bar.top + bar.Height() / 2), 0x2080F0u);
        EXPECT_EQ(Rgb(*prt, filled + 2, bar.top + bar.Height() / 2), 0xE4E7EBu);

        // Open the menu under the link and its sub-menu, and draw them on the page.
        SMenuEx menu;
        ASSERT_TRUE(menu.LoadMenu(L"SMENUEX:MENU_MAIN", page));
        SMenuEx* sub = menu.GetSubMenu(5);
        CRect link = page.FindChildByName(L"lnk")->GetWindowRect();
        POINT at{link.left, link.bottom};
        ::ClientToScreen(page, &at);
        CRect pageRc, menuRc, subRc;
        ::GetWindowRect(page, &pageRc);
        std::unique_ptr<SRenderTarget> canvas;
        g_steps = {[&] { ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0); },
                   [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0); },
                   [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0); },
                   [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_RIGHT, 0); },
                   [&] {
                       ::GetWindowRect(menu, &menuRc);
                       ::GetWindowRect(*sub, &subRc);
                       CRect all;
                       all.UnionRect(pageRc, menuRc);
                       all.UnionRect(all, subRc);
                       canvas = App()->GetRenderFactory()->CreateRenderTarget(all.Width(), all.Height());
                       canvas->Clear(RGBA(0x80, 0x80, 0x80, 0xFF));
                       auto put = [&](SHostWnd& h, const CRect& rc) {
                           SRenderTarget* rt = h.Render();
                           CRect dst(rc);
                           dst.OffsetRect(-all.left, -all.top);
                           canvas->AlphaBlend(dst, rt, CRect(0, 0, rc.Width(), rc.Height()), 0xFF);
                       };
                       put(page, pageRc);
                       put(menu, menuRc);
                       put(*sub, subRc);
                       ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
                   },
                   [&] { ::PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0); }};
        g_timer = ::SetTimer(nullptr, 0, 30, Step);
        EXPECT_EQ(menu.TrackPopupMenu(TPM_RETURNCMD, at.x, at.y, page, scale), 0);
        ::KillTimer(nullptr, g_timer);
        ASSERT_NE(canvas, nullptr);
        // The menu opens at the point; its sub-menu beside it at its item.
        EXPECT_EQ(menuRc.TopLeft(), CPoint(at));
        EXPECT_EQ(subRc.left, menuRc.right - 8 * scale / 100);
        EXPECT_GT(subRc.Width(), 0);
        std::filesystem::path png =
            testsupport::ExeDir() / (L"soui_misc_page_" + std::to_wstring(scale) + L".png");
        ASSERT_TRUE(SaveRenderTargetPng(*canvas, png.wstring()));
        EXPECT_GT(std::filesystem::file_size(png), 2000u);
        page.DestroyWindow();
    }
}

}  // namespace
