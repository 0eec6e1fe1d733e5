// What the choose-disk and download pages show a user before and while a
// boot disk is made: the placeholders of an empty page, the chosen image on
// the download page and the step indicator following the work page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Share/CodePage.h"
#include "shipped/soui/SImageWnd.h"
#include "shipped/soui/SLayoutSize.h"
#include "shipped/soui/SRender.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/udisk/UDiskFixture.h"

namespace {

using udisktest::UDiskFixture;

std::wstring Text(UDiskFixture& f, const wchar_t* name) {
    SOUI::SWindow* w = f.Find(name);
    return w ? std::wstring(w->GetWindowText().c_str()) : L"(missing)";
}

TEST(UDiskPageTexts, EmptyPageThenTheChosenImageOnTheDownloadPage) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    auto* steps = f.host->GetRoot()->FindChildByName2<SOUI::STabCtrl>(L"tabctrl_page_udisk_renew_status");
    ASSERT_NE(steps, nullptr);
    EXPECT_EQ(steps->GetCurSel(), 0);
    EXPECT_EQ(Text(f, L"text_select_system"), L"请选择系统");
    EXPECT_TRUE(f.Render(L"select_work_empty"));

    SelectedSystemImageInfo image;
    image.system_name = "Windows 11";
    image.mirror.mirror_name = "专业版 23H2 64位";
    f.container->GetSelectWorkHandler()->ApplyDefaultImage(image);
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    page->SetDownloadTaskBody([](const std::shared_ptr<task_scheduler::Context>&) { return 0; });
    f.WorkTab()->SetCurSel(1);
    EXPECT_EQ(steps->GetCurSel(), 1);
    EXPECT_EQ(Text(f, L"text_dst_system"), L"Windows 11 专业版 23H2 64位");
    page->resourcePercent = 100;
    page->resourceCount = 6;
    page->imagePercent = 42;
    EXPECT_TRUE(f.Message(WM_TIMER, 59, 0));
    EXPECT_TRUE(f.Render(L"download_named"));
    f.WorkTab()->SetCurSel(0);
    EXPECT_EQ(steps->GetCurSel(), 0);
}

// In the main window's page area the make button stays clear of the line
// above the small tools, and the tools stay inside the page.
TEST(UDiskPageTexts, MakeButtonClearsTheToolsSection) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    SOUI::SWindow* make = f.Find(L"btn_make_boot_udisk");
    ASSERT_NE(make, nullptr);
    SOUI::SWindow* line = make->GetWindow(SOUI::GSW_NEXTSIBLING);
    ASSERT_NE(line, nullptr);
    SOUI::SWindow* tool = f.Find(L"btn_udisk_clean");
    ASSERT_NE(tool, nullptr);
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        f.host->SetScale(scale);
        f.host->UpdateLayout();
        const SOUI::CRect page = make->GetParent()->GetWindowRect();
        ASSERT_GT(page.Height(), 0);
        EXPECT_LT(make->GetWindowRect().bottom, line->GetWindowRect().top);
        EXPECT_LE(tool->GetWindowRect().bottom, page.bottom);
    }
    f.host->SetScale(100);
    f.host->UpdateLayout();
}

// The first column, counted from x0, in which the picture differs from the
// tile's face (its colour at the tile's right end) across the tile's height:
// where the button's text begins.
int FirstInkColumn(SOUI::SRenderTarget* rt, const SOUI::CRect& tile, int x0) {
    const int middle = (tile.top + tile.bottom) / 2;
    const DWORD face = rt->PixelAt(tile.right - 3, middle);
    auto differs = [face](DWORD px) {
        int sum = 0;
        for (int shift : {0, 8, 16})
            sum +=
                std::abs(static_cast<int>((px >> shift) & 0xFF) - static_cast<int>((face >> shift) & 0xFF));
        return sum > 90;
    };
    for (int x = x0; x < tile.right; ++x)
        for (int y = tile.top + 4; y < tile.bottom - 4; ++y)
            if (differs(rt->PixelAt(x, y)))
                return x;
    return -1;
}

// The small tools' texts start at one distance after their icons (the icon
// ends 44 pixels into the tile), close to it, whatever their lengths, at
// both scales; the disabled tool's grey text too.
TEST(UDiskPageTexts, SmallToolTextsStartOneGapAfterTheirIcons) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        f.host->SetScale(scale);
        f.host->UpdateLayout();
        SOUI::SRenderTarget* rt = f.host->Render();
        const int iconEnd = SOUI::ScaleInt(44, scale);
        std::vector<int> gaps;
        for (const wchar_t* name : {L"btn_udisk_clean", L"btn_boot_keys", L"btn_bcdedit"}) {
            SOUI::SWindow* tool = f.Find(name);
            ASSERT_NE(tool, nullptr);
            const SOUI::CRect tile = tool->GetWindowRect();
            const int ink = FirstInkColumn(rt, tile, tile.left + iconEnd);
            ASSERT_GT(ink, 0) << "no text in " << WideToUtf8(name);
            gaps.push_back(ink - tile.left - iconEnd);
        }
        const auto [fewest, most] = std::minmax_element(gaps.begin(), gaps.end());
        EXPECT_LE(*most - *fewest, 2) << ::testing::PrintToString(gaps);
        EXPECT_LE(*most, SOUI::ScaleInt(14, scale)) << ::testing::PrintToString(gaps);
    }
    EXPECT_TRUE(f.Render(L"select_work_tools"));
}

SOUI::SWindow* Child(SOUI::SWindow* w, int index) {
    SOUI::SWindow* c = w ? w->GetWindow(SOUI::GSW_FIRSTCHILD) : nullptr;
    for (; c && index > 0; --index)
        c = c->GetWindow(SOUI::GSW_NEXTSIBLING);
    return c;
}

// Each row's percentage ends where its bar ends, the sign right after the
// number, at both scales.
TEST(UDiskPageTexts, PercentagesEndWithTheirBars) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewDownloadHandler* page = f.container->GetDownloadHandler();
    page->SetDownloadTaskBody([](const std::shared_ptr<task_scheduler::Context>&) { return 0; });
    f.WorkTab()->SetCurSel(1);
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        f.host->SetScale(scale);
        f.host->UpdateLayout();
        for (const wchar_t* row : {L"file", L"system"}) {
            SCOPED_TRACE(std::wstring(row));
            SOUI::SWindow* number = f.Find((L"text_download_" + std::wstring(row) + L"_percent").c_str());
            SOUI::SWindow* bar = f.Find((L"pg_download_" + std::wstring(row)).c_str());
            ASSERT_TRUE(number && bar);
            SOUI::SWindow* sign = number->GetWindow(SOUI::GSW_NEXTSIBLING);
            ASSERT_NE(sign, nullptr);
            ASSERT_EQ(std::wstring(sign->GetWindowText().c_str()), L"%");
            EXPECT_TRUE(sign->GetTextAlign() & DT_RIGHT) << "the sign is set flush right";
            EXPECT_EQ(sign->GetWindowRect().right, bar->GetWindowRect().right);
            EXPECT_EQ(number->GetWindowRect().right, sign->GetWindowRect().left);
        }
    }
    f.host->SetScale(100);
    f.host->UpdateLayout();
}

// Every error panel looks like the online flow's: the heading in red at the
// left edge of the tinted field under it, and the field starting with the
// error mark.
TEST(UDiskPageTexts, ErrorPanelsShareTheOnlineErrorStyle) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    for (const wchar_t* name : {L"wnd_download_error_workspace", L"wnd_download_error_need_space",
                                L"wnd_download_error_network", L"wnd_download_error_common"}) {
        SCOPED_TRACE(std::wstring(name));
        SOUI::SWindow* panel = f.Find(name);
        ASSERT_NE(panel, nullptr);
        panel->SetVisible(TRUE, FALSE);
        f.host->UpdateLayout();
        SOUI::SWindow* heading = Child(panel, 0);
        SOUI::SWindow* field = Child(panel, 1);
        ASSERT_TRUE(heading && field);
        EXPECT_EQ(heading->GetTextColor(), RGBA(0xF4, 0x51, 0x4D, 0xFF));
        EXPECT_FALSE(heading->GetTextAlign() & DT_CENTER);
        EXPECT_EQ(heading->GetWindowRect().left, field->GetWindowRect().left);
        // (Its picture is one of the main window's skins, which this host lacks.)
        EXPECT_NE(dynamic_cast<SOUI::SImageWnd*>(Child(field, 0)), nullptr);
        panel->SetVisible(FALSE, FALSE);
    }
}

// The image field says how to change the image: an action word at its right,
// clear of the image name.
TEST(UDiskPageTexts, ImageFieldShowsItsAction) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    SOUI::SWindow* field = f.Find(L"btn_select_system");
    SOUI::SWindow* name = f.Find(L"text_select_system");
    ASSERT_TRUE(field && name);
    SOUI::SWindow* action = name->GetWindow(SOUI::GSW_NEXTSIBLING);
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->GetParent(), field);
    EXPECT_FALSE(std::wstring(action->GetWindowText().c_str()).empty());
    EXPECT_LE(name->GetWindowRect().right, action->GetWindowRect().left);
    EXPECT_LE(action->GetWindowRect().right, field->GetWindowRect().right);
}

}  // namespace
