// The user-info completion tip over a visible owner window: where it sits,
// following, hiding and closing with the owner, the offset message, the box
// and close button writing the store, the edit page, and that Instance never
// hands out a freed tip. Pictures at 100 % and 150 %.
#include <gtest/gtest.h>

#include "UI/account/SDlgUserInfoCompletionTip.h"
#include "tests/support/FakeAccountModule.h"
#include "tests/uikit/TestWindows.h"
#include "tests/uikit/UiKitTestApp.h"
#include "uikit/SDlgWke.h"

using accounttest::FakeAccountModule;

namespace {

RECT Rect(HWND h) {
    RECT rc{};
    ::GetWindowRect(h, &rc);
    return rc;
}

class UserInfoTip : public ::testing::Test {
protected:
    void SetUp() override {
        uikittest::TheApp();
        fake.ints.clear();
        fake.userId = L"10000001";
        fake.loggedIn = true;
        fake.loginType = L"1";
        CBLLUserSession::Instance()->SetIdentityText(10, L"https://www.velmora.test/duvezodu");
        SOUI::SDlgWke::SetShellOpener([this](HWND, const std::wstring& url) { opened.push_back(url); });
        ::SetWindowPos(owner.hwnd, nullptr, 100, 80, 900, 600, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    void TearDown() override {
        SOUI::SDlgWke::SetShellOpener(nullptr);
        CBLLUserSession::Instance()->SetIdentityText(10, L"https://www.velmora.invalid/duvezodu");
    }

    // Shows a tip the way the caption part does.
    SDlgUserInfoCompletionTip* ShowTip() {
        SDlgUserInfoCompletionTip* tip = SDlgUserInfoCompletionTip::Instance();
        if (!tip)
            return nullptr;
        tip->SetOffset(300, 40);
        tip->SetTexts(L"提示", L"Velmora一键重装");
        tip->Create(owner.hwnd, WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0);
        ::SendMessageW(tip->m_hWnd, WM_INITDIALOG, 0, 0);
        ::ShowWindow(tip->m_hWnd, SW_SHOWNOACTIVATE);
        tip->FollowOwner(owner.hwnd);
        tip->ShowBesideOwner(owner.hwnd);
        return tip;
    }
    void ExpectBesideOwner(HWND tip) {
        RECT o = Rect(owner.hwnd), t = Rect(tip);
        EXPECT_EQ(t.left, o.left + 300 - (t.right - t.left) / 2);
        EXPECT_EQ(t.top, o.top + 40);
    }

    FakeAccountModule& fake = FakeAccountModule::Install();
    uikittest::OwnerWnd owner{true};
    std::vector<std::wstring> opened;
};

TEST_F(UserInfoTip, SitsUnderTheAnchorAndFollowsHidesAndShowsWithItsOwner) {
    SDlgUserInfoCompletionTip* tip = ShowTip();
    ASSERT_TRUE(tip && tip->m_hWnd);
    HWND h = tip->m_hWnd;
    EXPECT_EQ(tip->GetTitle(), L"Velmora一键重装");
    ExpectBesideOwner(h);
    RECT t = Rect(h);
    EXPECT_EQ(t.right - t.left, 282);
    EXPECT_EQ(t.bottom - t.top, 128);
    EXPECT_TRUE(SOUI::SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"userinfo_tip_100")));

    ::SetWindowPos(owner.hwnd, nullptr, 250, 160, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ExpectBesideOwner(h);
    // The owner's offset message: (0, 0) keeps it, (0, 5) replaces both.
    ::SendMessageW(owner.hwnd, UM_USERINFO_TIP_OFFSET, 0, 0);
    EXPECT_EQ(tip->GetOffsetX(), 300);
    ::SendMessageW(owner.hwnd, UM_USERINFO_TIP_OFFSET, 0, 5);
    EXPECT_EQ(tip->GetOffsetX(), 0);
    EXPECT_EQ(tip->GetOffsetY(), 5);
    ::SendMessageW(owner.hwnd, UM_USERINFO_TIP_OFFSET, 300, 40);

    ::ShowWindow(owner.hwnd, SW_HIDE);
    EXPECT_FALSE(::IsWindowVisible(h));
    HWND focusBefore = ::GetFocus();
    ::ShowWindow(owner.hwnd, SW_SHOWNOACTIVATE);
    EXPECT_TRUE(::IsWindowVisible(h));
    EXPECT_EQ(::GetFocus(), focusBefore);

    // The owner closes: the tip goes with it, and the next Instance is a new tip.
    ::SendMessageW(owner.hwnd, WM_CLOSE, 0, 0);
    uikittest::PumpMessages();
    EXPECT_FALSE(::IsWindow(h));
    SDlgUserInfoCompletionTip* next = SDlgUserInfoCompletionTip::Instance();
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->m_hWnd, nullptr);
    EXPECT_EQ(next->GetOffsetX(), 0);  // not the freed tip's state
}

TEST_F(UserInfoTip, TheBoxWritesOneThenZeroAndOkOpensTheEditPageForInteractiveLogins) {
    SDlgUserInfoCompletionTip* tip = ShowTip();
    ASSERT_TRUE(tip && tip->m_hWnd);
    SOUI::SWindow* box = tip->FindChildByName(L"chk_donottip");
    ASSERT_TRUE(box);
    box->OnClick();
    EXPECT_EQ(fake.ints[kStoreTipDoNotShow], 1);
    box->OnClick();
    EXPECT_EQ(fake.ints[kStoreTipDoNotShow], 0);

    struct Case {
        const wchar_t* type;
        bool loggedIn;
        bool opens;
    } cases[] = {{L"1", true, true},  {L"4", true, true},  {L"2", true, true},
                 {L"8", true, false}, {L"3", true, false}, {L"1", false, false}};
    SOUI::SWindow* ok = tip->FindChildByID(IDOK);
    ASSERT_TRUE(ok);
    for (const Case& c : cases) {
        opened.clear();
        fake.loginType = c.type;
        fake.loggedIn = c.loggedIn;
        ok->FireCommand();
        EXPECT_EQ(opened, c.opens ? std::vector<std::wstring>{L"https://www.velmora.test/user#edit"}
                                  : std::vector<std::wstring>{})
            << c.type;
        EXPECT_TRUE(::IsWindow(tip->m_hWnd));  // the tip stays open
    }
    tip->SetScale(150);
    EXPECT_TRUE(SOUI::SaveRenderTargetPng(*tip->Render(), uikittest::PngPath(L"userinfo_tip_150")));
    tip->DestroyWindow();
    uikittest::PumpMessages();
}

// Last of the tip's tests: closing by the user is for the rest of the run.
TEST_F(UserInfoTip, ZzTheCloseButtonStoresTheTimeAndEndsTipsForTheRun) {
    SDlgUserInfoCompletionTip* tip = ShowTip();
    ASSERT_TRUE(tip && tip->m_hWnd);
    HWND h = tip->m_hWnd;
    const int before = static_cast<int>(std::time(nullptr));
    SOUI::SWindow* close = tip->FindChildByID(IDCLOSE);
    ASSERT_TRUE(close);
    close->FireCommand();
    uikittest::PumpMessages();
    EXPECT_FALSE(::IsWindow(h));
    EXPECT_GE(fake.ints[kStoreTipTimeStamp], before);
    EXPECT_EQ(SDlgUserInfoCompletionTip::Instance(), nullptr);
    EXPECT_EQ(SDlgUserInfoCompletionTip::Instance(), nullptr);
    // The owner keeps working without its tip.
    ::SetWindowPos(owner.hwnd, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace
