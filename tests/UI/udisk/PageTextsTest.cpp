// What the choose-disk and download pages show a user before and while a
// boot disk is made: the placeholders of an empty page, the chosen image on
// the download page and the step indicator following the work page.
#include <gtest/gtest.h>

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

}  // namespace
