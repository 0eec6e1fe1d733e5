// The online error page with the program's layout in a test main window:
// every kind shows its panel with its title and variable texts and hides the
// one before, retry and back home by kind, and the disk-space panel's
// advertisement (made once; its failed load shows the fallback image).
// Panels are rendered at 100 % and 150 %.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "UI/online/OnlineRenewDownloadHandler.h"
#include "UI/online/OnlineRenewErrorHandler.h"
#include "UI/online/OnlineRenewHandler.h"
#include "Utility/Folders.h"
#include "tests/UI/online/OnlinePageHost.h"

namespace {

class ErrorPageTest : public onlinetest::ContainerPageTest {
protected:
    ErrorPageTest() : ContainerPageTest(L"online_error_") {}
    OnlineRenewErrorHandler* Page() { return container_->GetErrorHandler(); }
    std::wstring TextIn(const wchar_t* panel, const wchar_t* name) {
        SOUI::SWindow* w = Panel(panel)->FindChildByName(name);
        return w ? std::wstring(w->GetWindowText().c_str()) : L"?";
    }
};

TEST_F(ErrorPageTest, EveryKindShowsItsPanelAndRetriesWhereItCan) {
    const std::wstring drive(1, Utility::GetWindowsDriveLetterW());
    struct Row {
        int kind;
        std::function<void(OnlineRenewHandler&)> raise;
        const wchar_t* panel;
        const wchar_t* reads;  // a part of the panel's text
        int retryPage;         // the work page after retry (4: stays)
    } rows[] = {
        // The download kinds come first: their retry starts a download run, and
        // a run waits for the one before it while serving the calls other
        // workers send, such as the late result of an environment test that a
        // retry to page 1 started.
        {10, [](OnlineRenewHandler& c) { c.ShowDownloadNeedSpaceError(L"D", L"5.50GB"); },
         L"wnd_download_error_need_space",
         L"磁盘（D:）剩余空间不足！请先清理磁盘，至少需要磁盘剩余5.50GB可用空间。", 2},
        {11, [](OnlineRenewHandler& c) { c.ShowError(11); }, L"wnd_download_error_network",
         L"网络未连接，请检查网络配置，并保持网络通畅", 2},
        {1, [](OnlineRenewHandler& c) { c.ShowError(1); }, L"wnd_env_error_workspace", L"无法设置工作目录",
         1},
        {2, [](OnlineRenewHandler& c) { c.ShowError(2); }, L"wnd_env_error_sys_drive_space",
         L"剩余磁盘空间不足", 1},
        {3, [](OnlineRenewHandler& c) { c.ShowError(3); }, L"wnd_env_error_removable_device", L"外置硬盘/U盘",
         1},
        {4, [](OnlineRenewHandler& c) { c.ShowError(4); }, L"wnd_env_error_necessary_tools", L"缺少必要工具",
         4},
        {5, [](OnlineRenewHandler& c) { c.ShowError(5); }, L"wnd_env_error_no_network",
         L"网络未连接,请检查网络配置,并保持网络通畅", 1},
        {7, [](OnlineRenewHandler& c) { c.ShowError(7); }, L"wnd_env_error_cancel", L"您选择了取消重装系统",
         4},
        {8, [](OnlineRenewHandler& c) { c.ShowSysDriveTotalSpaceError(L"30.00GB", L"49GB"); },
         L"wnd_env_error_sys_drive_total_space",
         L"当前系统盘容量为：30.00GB，无法进行系统重装，最小系统盘需求为49GB", 4},
        {9, [](OnlineRenewHandler& c) { c.ShowEnvCommonError(L"环境检测出错，请重试"); },
         L"wnd_env_error_common", L"重装文件下载：失败", 4},
        {12, [](OnlineRenewHandler& c) { c.ShowDownloadCommonError(L"BCDEdit命令执行失败"); },
         L"wnd_download_error_common", L"BCDEdit命令执行失败", 4},
    };
    for (const Row& r : rows) {
        r.raise(*container_);
        EXPECT_EQ(Page()->GetErrorKind(), r.kind);
        EXPECT_EQ(WorkPage(), 4) << r.kind;
        // Only this panel is on show.
        for (const Row& other : rows)
            EXPECT_EQ(Panel(other.panel)->IsVisible(), other.kind == r.kind) << r.kind << " " << other.kind;
        EXPECT_NE(AllText(Panel(r.panel)).find(r.reads), std::wstring::npos) << r.kind;
        EXPECT_EQ(Panel(r.panel)->FindChildByName(L"btn_error_retry") != nullptr, r.retryPage != 4) << r.kind;
        EXPECT_NE(AllText(Panel(r.panel)).find(L"回到首页"), std::wstring::npos) << r.kind;
        container_->GetErrorHandler()->OnBtnRetry();
        EXPECT_EQ(WorkPage(), r.retryPage) << r.kind;
        r.raise(*container_);
        container_->GetErrorHandler()->OnBtnBackHome();
        EXPECT_EQ(WorkPage(), 0) << r.kind;
    }
    EXPECT_EQ(TextIn(L"wnd_env_error_workspace", L"text_sys_drive"), drive);
    EXPECT_EQ(TextIn(L"wnd_env_error_sys_drive_space", L"text_sys_drive"), drive);
    EXPECT_EQ(TextIn(L"wnd_env_error_sys_drive_space", L"text_need_space"), L"1GB");
    // The main page's kind switch shows nothing for the text kinds.
    container_->ShowError(1);
    for (int kind : {6, 8, 9, 10, 12, 13})
        container_->ShowError(kind);
    EXPECT_EQ(Page()->GetErrorKind(), 1);
}

TEST_F(ErrorPageTest, TheDiskSpaceAdvertisementIsMadeOnceAndFallsBack) {
    EXPECT_EQ(Page()->GetAd(), nullptr);
    container_->ShowError(2);
    CBLLWkeWebAd* ad = Page()->GetAd();
    ASSERT_NE(ad, nullptr);
    container_->ShowError(10);
    container_->ShowError(2);
    EXPECT_EQ(Page()->GetAd(), ad);
    EXPECT_EQ(Page()->AdSizeJson(), L"{\"width\": 790, \"height\": 180, \"index\": 2 }");
    Page()->OnAdNotify(2);
    SOUI::SWindow* view = Panel(L"wnd_env_error_sys_drive_space")->FindChildByName(L"ui_ad");
    SOUI::SWindow* fallback = Panel(L"wnd_env_error_sys_drive_space")->FindChildByName(L"btn_ad");
    EXPECT_FALSE(view->IsVisible());
    EXPECT_TRUE(fallback->IsVisible());
    Render(L"sys_drive_space");
    Page()->OnAdNotify(1);
    EXPECT_TRUE(view->IsVisible());
    EXPECT_FALSE(fallback->IsVisible());
}

TEST_F(ErrorPageTest, RenderedPanels) {
    container_->ShowError(1);
    Render(L"workspace");
    container_->ShowSysDriveTotalSpaceError(L"30.00GB", L"49GB");
    Render(L"total_space");
    container_->ShowDownloadCommonError(L"系统镜像下载失败，请重试");
    Render(L"common");
    container_->ShowDownloadCommonError(OnlineRenewDownloadHandler::kPreviousRunText);
    Render(L"previous_run");
}

}  // namespace
