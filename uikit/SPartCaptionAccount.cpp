/*
 * Keeps the caption's sign button and head picture in step with the account, and runs the login
 * page, the user page and the error tip. While a login page is open, webPage_ points at it, so a
 * result arriving inside its modal loop can close or reset it. Errors go through ShowLoginError,
 * whose answer tells the caller whether to open the login page again. A logout is reported with
 * the same message as a login result, so both pass through OnLoginResult, which refreshes the
 * display and hands the user to the plug-in.
 */
#include "uikit/SPartCaption.h"

#include <map>

#include "Share/CJsonNode.h"
#include "uikit/AccountAccess.h"
#include "uikit/SDlgTipChina.h"
#include "uikit/SDlgWke.h"
#include "uikit/SImageWndEx.h"

// The caption's account area: the sign button, the head picture, the login
// and user pages, and the login errors.
namespace SOUI {

using account_access::LoginType;
using account_access::Session;
using account_access::Settings;
using account_access::Text;
using account_access::UrlBuilder;
using account_access::User;
using account_access::UserId;

namespace {

// The login error tip that is open (one at a time in the process).
SDlgTipChina* g_loginErrorTip = nullptr;

}  // namespace

// Chooses by the account's state: no user id gives the network error tip, and login type 8 opens
// the user page without a validity check. For the others IsLoginInvalid decides and fills the code
// that picks the error text.
bool SPartCaption::OnBtnSign(EventArgs*) {
    if (UserId().empty()) {
        SDlgTipChina tip(kProductName, Tr(L"确定"), L"");
        tip.AddLine(Tr(L"网络异常，请重启软件后重试！")).SetTipImage(L"skin_tip_error");
        tip.DoModal(nullptr);
        return true;
    }
    if (LoginType() == L"8") {
        OpenUserPage();
        return true;
    }
    int code = 0;
    IAccountUser* user = User();
    if (!user || !user->IsLoginInvalid(&code)) {
        OpenUserPage();
        return true;
    }
    if (ShowLoginError(code))
        OpenLoginPage(0);
    return true;
}

INT_PTR SPartCaption::OpenLoginPage(int loginFlag) {
    SDlgWke dlg;
    // Points at a local object, so it must be cleared before this method returns. Until then
    // OnLoginResult, OnCopyData and the QQ login reach the page through it.
    webPage_ = &dlg;
    dlg.SetLoginFlag(loginFlag);
    dlg.SetPageType(HostHwnd(), kPageLogin);
    if (IAccountUser* user = User())
        user->SetLoginTrigger(L"0");
    INT_PTR code = dlg.DoModal(TopOwner());
    webPage_ = nullptr;
    return code;
}

void SPartCaption::OpenUserPage() {
    SDlgWke dlg;
    dlg.SetPageType(HostHwnd(), kPageUserCenter);
    // Only the end code -2 signs the user out; any other just closes the page.
    if (dlg.DoModal(TopOwner()) == -2)
        LogoutAndNotify();
}

// The message is sent, not posted, so the receiver has handled the logout before EnsureLoginToken
// runs. Its wParam 0 with code 0 is neither a success nor an error in OnLoginResult, so no tip and
// no login page follow.
void SPartCaption::LogoutAndNotify() {
    CBLLUserSession* s = Session();
    if (s)
        s->Logout();
    ::SendMessageW(HostHwnd(), UM_ACCOUNT_LOGIN_RESULT, 0, 0);
    if (s)
        s->EnsureLoginToken();
}

void SPartCaption::OnLoginResult(WPARAM wParam, LPARAM lParam) {
    // Comes first because the error branch below can open modal dialogs, which would leave the old
    // state showing behind them.
    RefreshUserDisplay();
    int code = static_cast<int>(lParam);
    if (wParam == 1) {
        if (LoginType() != L"8" && webPage_ && webPage_->GetPageType() == kPageLogin) {
            // The QQ dialog runs its modal loop inside that of the login page, so it is ended
            // first.
            if (qqLogin_)
                qqLogin_->EndOk();
            webPage_->EndWithOk();
        }
    } else if (code != 0) {
        // The tip's logout sends a result with code 0, so this method can be entered again before
        // the call returns; that inner run skips both branches. Afterwards an open login page is
        // reset in place, and a new one opens only when there is none and the user asked for it.
        bool again = ShowLoginError(code);
        if (webPage_)
            webPage_->InitPage(kPageLogin);
        else if (again)
            OpenLoginPage(0);
    }
    SendUserToHotPlug();
}

void SPartCaption::SendUserToHotPlug() {
    IAccountUser* user = User();
    if (!user)
        return;
    // The summary, replaced by the user record when that parses as an object.
    CJsonNode record;
    // The order decides which text wins, and the winner replaces the other whole: {"a":1} followed
    // by {"b":2} leaves {"b":2}. A text that is empty or not an object is passed over.
    for (const std::wstring& text : {Text(user->GetSummaryJson()), Text(user->GetUserInfoJson())}) {
        CJsonNode parsed;
        if (!text.empty() && parsed.Parse(text) && parsed.Value().is_object())
            record = parsed;
    }
    // Written after the loop, so that a replaced record cannot lose it.
    record.SetWString("u_id", Text(user->GetUserId()));
    IHotPlugLoader* loader = GetHotPlugHolder().Get();
    if (ITvHotPlugExport* plug = loader ? loader->GetExport() : nullptr) {
        std::wstring text = record.ToString();
        plug->SetUserInfo(text.c_str());
    }
}

std::wstring SPartCaption::LoginErrorText(int code) {
    // Built at the first call and kept, so the texts stay in the language that was in force then.
    static const std::map<int, std::wstring> texts = [] {
        const std::wstring renting = std::wstring(Tr(L"您的账户涉嫌租借账号行为，我们已暂")) + L"\n" +
                                     std::wstring(Tr(L"时限制登录，如有异议，请联系客服"));
        const std::wstring refund = std::wstring(Tr(L"你的账户存在异常退款行为，我们已暂")) + L"\n" +
                                    std::wstring(Tr(L"时限制登录，如有异议，请联系客服"));
        return std::map<int, std::wstring>{
            {-10001, Tr(L"网络异常，请重新登录")},
            {-10002, Tr(L"服务器json解析异常，请重新登录")},
            {-10003, Tr(L"用户信息返回异常，请重新登录")},
            {-1, Tr(L"用户信息返回异常，请重新登录")},
            {-10, Tr(L"当前账号已达到最大的同时登录设备数")},
            {500, Tr(L"当前账号已达到最大的同时登录设备数")},
            {-10005, Tr(L"获取用户信息出现未知错误")},
            {-10006, Tr(L"无法同步用户信息")},
            {-13, renting},
            {-14, refund},
        };
    }();
    auto it = texts.find(code);
    return it != texts.end() ? it->second : std::wstring(Tr(L"未知的错误，请联系客服"));
}

// Returns true only when the user chose to sign in again. Code 1 shows nothing, and neither does a
// second error while a tip is open, which can happen because the modal loop goes on handling
// messages.
bool SPartCaption::ShowLoginError(int code) {
    if (g_loginErrorTip || code == 1)
        return false;
    std::wstring message = LoginErrorText(code);
    bool again = false;
    SDlgTipChina tip;
    g_loginErrorTip = &tip;
    tip.SetTitle(Tr(L"提示"));
    tip.SetTipImage(L"skin_tip_error");
    tip.SetOkText(Tr(L"重新登录"));
    // These two codes show the user's display id, and the second button leads to customer service
    // instead of cancelling.
    if (code == -13 || code == -14) {
        IAccountUser* user = User();
        tip.AddLine(SStringW(L"ID：") + (user ? Text(user->GetDisplayId()) : std::wstring()).c_str());
        tip.AddLine(message.c_str());
        tip.SetNoText(Tr(L"联系客服"));
        // The tip gives up its topmost place before the service page opens, so that it does not
        // cover the page.
        tip.SetNoCheck([&tip] {
            ::SetWindowPos(tip.m_hWnd, HWND_NOTOPMOST, 0, 0, 0, 0,
                           SWP_NOMOVE | SWP_NOSIZE | SWP_NOOWNERZORDER);
            OpenServicePage(L"pc_button");
            return false;  // the box stays open
        });
    } else {
        tip.AddLine(message.c_str());
        tip.SetNoText(Tr(L"取消"));
    }
    // Capturing a local by reference is fine here, as the callback runs during DoModal while the
    // local still exists.
    tip.SetOkCheck([&again] {
        again = true;
        return true;
    });
    tip.DoModal(TopOwner());
    // Cleared as soon as the local tip has ended, so that a later error can show its own.
    g_loginErrorTip = nullptr;
    // Runs whichever button closed the tip, before the caller can open the login page again.
    LogoutAndNotify();
    return again;
}

// Three states: with accounts disabled both controls are hidden, with a signed-in user both show,
// and otherwise only the sign button shows.
void SPartCaption::RefreshUserDisplay() {
    if (!part_)
        return;
    IAccountSettings* settings = Settings();
    IAccountUser* user = User();
    if (!settings || !settings->IsAccountEnabled()) {
        if (sign_)
            sign_->SetVisible(FALSE, TRUE);
        if (head_)
            head_->SetVisible(FALSE, TRUE);
    } else if (user && user->IsLoggedIn()) {
        // A visible button inside a hidden parent would still not be seen, so the parent is shown
        // first.
        if (sign_ && sign_->GetParent() && !sign_->GetParent()->IsVisible())
            sign_->GetParent()->SetVisible(TRUE, TRUE);
        if (head_) {
            head_->LoadUrl(L"");
            head_->LoadUrl(Text(user->GetHeadImageUrl()));
        }
        if (sign_) {
            SStringW text = Tr(L"个人中心");
            // With the text hidden, the tip still tells what the button does.
            sign_->SetWindowText(signTextHidden_ ? L"" : text.c_str());
            sign_->SetAttribute(L"tip", text.c_str(), FALSE);
            sign_->SetVisible(TRUE, TRUE);
        }
        if (head_) {
            head_->SetAttribute(L"class", L"gcls_md_head_show", FALSE);
            head_->SetVisible(TRUE, TRUE);
        }
    } else {
        // signTextHidden_ is not read here: the signed-out button shows its text in either case.
        if (sign_) {
            sign_->SetAttribute(L"class", L"gts_md_btn_sign", FALSE);
            sign_->SetWindowText(Tr(L"登录").c_str());
            sign_->SetAttribute(L"tip", Tr(L"点击登录").c_str(), FALSE);
            sign_->SetVisible(TRUE, TRUE);
        }
        if (head_) {
            head_->SetAttribute(L"class", L"gcls_md_head_hide", FALSE);
            head_->SetVisible(FALSE, TRUE);
        }
    }
    part_->Invalidate();
}

void SPartCaptionOvs::OpenUserPage() {
    SDlgWke dlg;
    dlg.SetPageType(HostHwnd(), kPageUserCenterOvs);
    if (dlg.DoModal(TopOwner()) == -2)
        LogoutAndNotify();
}

// Follows OpenLoginPage with its own page type and no login flag; webPage_ is again valid only
// during DoModal.
INT_PTR SPartCaptionOvs::OpenLoginPageAlt() {
    SDlgWke dlg;
    webPage_ = &dlg;
    dlg.SetPageType(HostHwnd(), kPageLoginAlt);
    if (IAccountUser* user = User())
        user->SetLoginTrigger(L"0");
    INT_PTR code = dlg.DoModal(TopOwner());
    webPage_ = nullptr;
    return code;
}

}  // namespace SOUI
