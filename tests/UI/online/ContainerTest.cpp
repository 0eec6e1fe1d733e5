// The online container itself: before Init it does nothing, back on the
// online tab the main page returns with the work page the user left, window
// messages nobody takes go back to the main window, and its pages as the
// user sees them (renderings of both root pages).
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "shipped/soui/STabCtrl.h"
#include "tests/UI/online/OnlinePageHost.h"
#include "tests/shipped/soui/RenderToPng.h"

namespace {

TEST(OnlineContainerBeforeInit, DoesNothingAndAnswersNothing) {
    OnlineRenewHandler container;
    container.ShowMainPage();
    EXPECT_EQ(container.GetPageWindow(), nullptr);
    EXPECT_EQ(container.GetHost(), nullptr);
    SOUI::EventCmd e(nullptr);
    EXPECT_FALSE(container._HandleEvent(&e)) << "no event before the page window is known";
    EXPECT_EQ(container.GetMainHandler()->GetCurrentWorkPage(), 0);
}

class OnlineContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        host_ = std::make_unique<onlinetest::PageHost>();
        ASSERT_TRUE(onlinetest::CreatePageHost(*host_, 900, 660));
        container_ = std::make_unique<OnlineRenewHandler>();
        container_->Init(host_.get());
    }
    void TearDown() override {
        container_.reset();
        host_->DestroyWindow();
    }
    SOUI::STabCtrl* Tab(const wchar_t* name) {
        return host_->GetRoot()->FindChildByName2<SOUI::STabCtrl>(name);
    }

    // The host as it shows now, at 100 % and 150 %, saved as <name>_<scale>.png.
    void RenderBothScales(const std::wstring& name) {
        // The choose-image page's facts are in and its panel has blinked:
        // their task hands them over by sent messages, served here alone
        // (what other tests posted to this thread stays in its queue).
        const DWORD end = ::GetTickCount() + 30000;
        while (container_->GetSelectWorkHandler()->IsReadingFacts() && ::GetTickCount() < end) {
            MSG m;
            ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
            ::Sleep(5);
        }
        ASSERT_FALSE(container_->GetSelectWorkHandler()->IsReadingFacts());
        for (int scale : {100, 150}) {
            host_->SetScale(scale);
            host_->UpdateLayout();
            EXPECT_TRUE(SaveRenderTargetPng(*host_->Render(),
                                            uikittest::PngPath(name + L"_" + std::to_wstring(scale))));
        }
        host_->SetScale(100);
    }

    std::unique_ptr<onlinetest::PageHost> host_;
    std::unique_ptr<OnlineRenewHandler> container_;
};

TEST_F(OnlineContainerTest, BackOnTheOnlineTabTheMainPageReturnsWithItsWorkPage) {
    EXPECT_EQ(container_->GetPageWindow(), host_->GetRoot()->FindChildByName(L"page_online_renew"));
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(4);
    Tab(L"tabctrl_page_online_renew_status")->SetCurSel(2);
    Tab(L"tabctrl_page_online_renew_root")->SetCurSel(0);  // the dashboard, as nothing here selects it
    Tab(L"tabctrl_main")->SetCurSel(1);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 0) << "other tabs leave it alone";
    Tab(L"tabctrl_main")->SetCurSel(0);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_root")->GetCurSel(), 1);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_work")->GetCurSel(), 4);
    EXPECT_EQ(Tab(L"tabctrl_page_online_renew_status")->GetCurSel(), 2);
    EXPECT_EQ(container_->GetMainHandler()->GetCurrentWorkPage(), 4);
}

TEST_F(OnlineContainerTest, MessagesNobodyTakesGoBackToTheMainWindow) {
    LRESULT result = 7;
    container_->SetMsgHandled(TRUE);
    EXPECT_FALSE(container_->ProcessWindowMessage(host_->m_hWnd, WM_USER + 77, 0, 0, result));
    EXPECT_FALSE(container_->ProcessWindowMessage(host_->m_hWnd, WM_TIMER, 99, 0, result));
    EXPECT_FALSE(container_->ProcessWindowMessage(host_->m_hWnd, WM_TIMER, 59, 0, result))
        << "the USB flow's";
    // Nor is a timer whose low byte alone is a page's id (the whole id counts).
    for (const WPARAM other : {256u + 50u, 256u + 58u, 256u + 64u})
        EXPECT_FALSE(container_->ProcessWindowMessage(host_->m_hWnd, WM_TIMER, other, 0, result)) << other;
    EXPECT_EQ(container_->GetEnvTestHandler()->GetDisplayStep(), 0);
    EXPECT_EQ(result, 7);
    EXPECT_TRUE(container_->IsMsgHandled()) << "the container's own flag is kept";
    // The environment test's display timer is taken by its page.
    EXPECT_TRUE(container_->ProcessWindowMessage(host_->m_hWnd, WM_TIMER, 50, 0, result));
    EXPECT_EQ(container_->GetEnvTestHandler()->GetDisplayStep(), 1);
}

// Each page of the step strip names the four steps in order; the steps up to
// the page's own are drawn active (white on the strip's active skin).
TEST_F(OnlineContainerTest, StepStripShowsTheFourStepsUpToTheCurrentOne) {
    const std::vector<std::wstring> steps = {L"01 选择系统", L"02 环境检测", L"03 下载文件", L"04 重装系统"};
    SOUI::STabCtrl* strip = Tab(L"tabctrl_page_online_renew_status");
    ASSERT_NE(strip, nullptr);
    ASSERT_EQ(strip->GetItemCount(), 4);
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        std::vector<std::wstring> texts;
        int active = 0;
        SOUI::SWindow* row = strip->GetItem(page)->GetWindow(SOUI::GSW_FIRSTCHILD);
        ASSERT_NE(row, nullptr);
        for (SOUI::SWindow* w = row->GetWindow(SOUI::GSW_FIRSTCHILD); w;
             w = w->GetWindow(SOUI::GSW_NEXTSIBLING)) {
            if (w->GetWindowText().IsEmpty())
                continue;
            texts.emplace_back(w->GetWindowText().c_str());
            EXPECT_NE(w->GetBkgndSkin(), nullptr) << texts.back();
            if ((w->GetTextColor() & 0xFFFFFF) == RGB(0xFF, 0xFF, 0xFF))
                ++active;
            else
                EXPECT_EQ(w->GetTextColor() & 0xFFFFFF, RGB(0x99, 0x99, 0x99)) << texts.back();
        }
        EXPECT_EQ(texts, steps);
        EXPECT_EQ(active, page + 1);
    }
    for (int page = 0; page < 4; ++page) {
        strip->SetCurSel(page);
        RenderBothScales(L"online_step_strip" + std::to_wstring(page));
    }
}

// The start page's warning box fits its two lines: as much room under the
// second line as above the first, at both scales (the laptop line inside it
// is never shown).
TEST_F(OnlineContainerTest, StartPageWarningBoxFitsItsLines) {
    Tab(L"tabctrl_page_online_renew_work")->SetCurSel(3);
    SOUI::SWindow* page = host_->GetRoot()->FindChildByName(L"page_online_renew_start_renew");
    ASSERT_NE(page, nullptr);
    SOUI::SWindow* box = page->GetWindow(SOUI::GSW_FIRSTCHILD);
    box = box ? box->GetWindow(SOUI::GSW_NEXTSIBLING) : nullptr;
    ASSERT_NE(box, nullptr);
    SOUI::SWindow* first = box->GetWindow(SOUI::GSW_FIRSTCHILD)->GetWindow(SOUI::GSW_NEXTSIBLING);
    SOUI::SWindow* second = first->GetWindow(SOUI::GSW_NEXTSIBLING)->GetWindow(SOUI::GSW_NEXTSIBLING);
    ASSERT_EQ(std::wstring(second->GetWindowText().c_str()), L"重启前请拔掉U盘或者移动硬盘，");
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        host_->SetScale(scale);
        host_->UpdateLayout();
        const int above = first->GetWindowRect().top - box->GetWindowRect().top;
        const int below = box->GetWindowRect().bottom - second->GetWindowRect().bottom;
        EXPECT_GT(above, 0);
        EXPECT_LE(std::abs(below - above), 4 * scale / 100) << "above " << above << ", below " << below;
    }
    host_->SetScale(100);
    host_->UpdateLayout();
    RenderBothScales(L"online_start_renew");
}

TEST_F(OnlineContainerTest, RootPagesRendered) {
    for (int root : {0, 1}) {
        Tab(L"tabctrl_page_online_renew_root")->SetCurSel(root);
        RenderBothScales(L"online_container_root" + std::to_wstring(root));
    }
}

}  // namespace
