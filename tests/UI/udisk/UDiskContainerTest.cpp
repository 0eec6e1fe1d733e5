// The USB container on its layout: which events reach its pages, the timer
// hand-on, the error operations and the error page's panels and buttons.
#include <gtest/gtest.h>

#include "tests/UI/udisk/UDiskFixture.h"

namespace {

using udisktest::UDiskFixture;

TEST(UDiskContainer, EventsFromOutsideThePageReachNoPage) {
    UDiskFixture f;
    // Before InitPage nothing is handled.
    EXPECT_FALSE(f.Click(L"btn_error_back_home"));
    f.container->InitPage(f.part.get());
    ASSERT_EQ(f.container->GetPageWindow(), f.host->GetRoot()->FindChildByName(L"page_udisk_renew"));
    f.container->ShowError(1);
    // A button of the same name outside the USB page.
    SOUI::SWindow* outside = f.host->GetRoot()->FindChildByName(L"btn_error_retry");
    ASSERT_NE(outside, nullptr);
    ASSERT_NE(outside, f.Find(L"btn_error_retry"));
    EXPECT_FALSE(f.Click(outside, L"btn_error_retry"));
    EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kError);
    // The same click from inside reaches the error page (kind 1: retry is the download page).
    EXPECT_TRUE(f.Click(f.Find(L"btn_error_retry"), L"btn_error_retry"));
    EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kDownload);
}

TEST(UDiskContainer, TimersGoOnToEveryPage) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    // 59 is the download page's: handled there, after the container and the
    // choose-disk page let it pass.
    EXPECT_TRUE(f.Message(WM_TIMER, 59, 0));
    // 56 and an unknown id are left unhandled by every page.
    EXPECT_FALSE(f.Message(WM_TIMER, 56, 0));
    EXPECT_FALSE(f.Message(WM_TIMER, 77, 0));
    // A timer of another page or window whose low byte is a page's own id
    // is not taken for it: the whole id counts.
    for (const UINT_PTR other : {256u + 59u, 256u + 65u, 0x7800003Bu})
        EXPECT_FALSE(f.Message(WM_TIMER, other, 0)) << other;
    // Another map id is never handled.
    LRESULT r = 0;
    EXPECT_FALSE(f.container->ProcessWindowMessage(f.host->m_hWnd, WM_TIMER, 59, 0, r, 1));
}

TEST(UDiskContainer, ErrorOperationsShowTheirPanels) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    UDiskRenewErrorHandler* error = f.container->GetErrorHandler();
    // Kinds 2 and 4 are not shown through ShowError.
    for (int kind : {0, 2, 4, 5}) {
        f.container->ShowError(kind);
        EXPECT_EQ(error->GetErrorKind(), 0) << kind;
        EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kSelectWork) << kind;
    }
    struct Case {
        int kind;
        const wchar_t* panel;
        std::function<void()> raise;
    };
    const Case cases[] = {
        {1, L"wnd_download_error_workspace", [&] { f.container->ShowError(1); }},
        {2, L"wnd_download_error_need_space", [&] { f.container->ShowNeedSpaceError(L"D", L"12.50GB"); }},
        {3, L"wnd_download_error_network", [&] { f.container->ShowError(3); }},
        {4, L"wnd_download_error_common", [&] { f.container->ShowCommonError(L"系统镜像下载失败，请重试"); }},
    };
    const wchar_t* panels[] = {L"wnd_download_error_workspace", L"wnd_download_error_need_space",
                               L"wnd_download_error_network", L"wnd_download_error_common"};
    for (const Case& c : cases) {
        f.WorkTab()->SetCurSel(1);
        c.raise();
        EXPECT_EQ(f.container->GetCurWorkPage(), UDiskRenewHandler::kError) << c.kind;
        EXPECT_EQ(error->GetErrorKind(), c.kind);
        for (const wchar_t* p : panels)
            EXPECT_EQ(f.Visible(p), std::wstring(p) == c.panel) << c.kind << " " << std::wstring(p);
        EXPECT_TRUE(f.Render(L"error_kind" + std::to_wstring(c.kind)));
    }
    EXPECT_EQ(std::wstring(f.Find(L"text_common_error")->GetWindowText().c_str()),
              L"系统镜像下载失败，请重试");
    f.container->ShowNeedSpaceError(L"E", L"3.20GB");
    EXPECT_EQ(std::wstring(f.Find(L"text_drive")->GetWindowText().c_str()), L"E");
    EXPECT_EQ(std::wstring(f.Find(L"text_need_space")->GetWindowText().c_str()), L"3.20GB");
    // The advertisement area stays hidden.
    EXPECT_FALSE(f.Visible(L"ui_ad"));
    EXPECT_FALSE(f.Visible(L"btn_ad"));
}

TEST(UDiskContainer, ErrorButtonsLeadBack) {
    UDiskFixture f;
    f.container->InitPage(f.part.get());
    struct Case {
        int kind;
        int afterRetry;  // -1: the panel has no retry button
    };
    for (const Case& c : {Case{1, 1}, Case{2, 0}, Case{3, 1}, Case{4, -1}}) {
        auto raise = [&] {
            if (c.kind == 2)
                f.container->ShowNeedSpaceError(L"D", L"1GB");
            else if (c.kind == 4)
                f.container->ShowCommonError(L"x");
            else
                f.container->ShowError(c.kind);
        };
        raise();
        SOUI::SWindow* panel = f.container->GetErrorHandler()->GetShownPanel();
        ASSERT_NE(panel, nullptr);
        SOUI::SWindow* retry = panel->FindChildByName(L"btn_error_retry");
        if (c.afterRetry < 0) {
            EXPECT_EQ(retry, nullptr);
        } else {
            ASSERT_NE(retry, nullptr);
            EXPECT_TRUE(f.Click(retry, L"btn_error_retry"));
            EXPECT_EQ(f.container->GetCurWorkPage(), c.afterRetry) << c.kind;
        }
        raise();
        EXPECT_TRUE(f.Click(panel->FindChildByName(L"btn_error_back_home"), L"btn_error_back_home"));
        EXPECT_EQ(f.container->GetCurWorkPage(), 0) << c.kind;
    }
    // The size figure of the advertisement area.
    EXPECT_EQ(f.container->GetErrorHandler()->GetAdSizeJson(),
              "{\"width\": 790, \"height\": 180, \"index\": 2 }");
}

}  // namespace
