#pragma once
// The handler of the main window's caption bar: the title, the menu button
// and the account area (sign button and head picture). It also carries the
// program's start-up hand-over (loading animation, account session, update
// offer) and tells the main window when the start-up is done, answers
// whether the program may close, and runs the menu's commands.
// The account area is in SPartCaptionAccount.cpp.
#include <map>
#include <string>

#include "uikit/AppServices.h"
#include "uikit/CLoadFile.h"
#include "uikit/SCtrlPart.h"

// The caption to itself: go on with the start-up.
constexpr UINT UM_CAPTION_CONTINUE_STARTUP = WM_USER + 130;
// The account session's start and sign-in have answered (wParam 1 when the
// module started); posted from the session's own thread.
constexpr UINT UM_CAPTION_ACCOUNT_STARTED = WM_USER + 131;
// The caption to itself during start-up (the coupon step); no parameters read.
constexpr UINT UM_COUPON_URL = WM_USER + 132;
// Posted to the main window when the start-up steps are done (possibly more
// than once); the main window handles it before the parts see it.
constexpr UINT UM_STARTUP_DONE = WM_USER + 141;

namespace SOUI {

class SDlgWke;
class SDlgTipChina;
class SImageWndEx;

class SPartCaption : public ISCtrlPartHandler {
public:
    static constexpr const wchar_t* kProductName = L"Velmora一键重装";
    static constexpr const wchar_t* kStepUpdateApp = L"UpdateApp";
    static constexpr const wchar_t* kStepCoupons = L"Coupons";

    SPartCaption(SHostWnd* host, SCtrlPart* part);
    ~SPartCaption() override;

    int OnInitDialog() override;
    void OnCommand(UINT code, int id, HWND ctl) override;
    LRESULT OnMessage(UINT msg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnCopyData(WPARAM wParam, PCOPYDATASTRUCT cds) override;

    // 1 when the program may close; otherwise the close question's end code.
    int ConfirmCloseClient(bool ask);

    virtual INT_PTR OpenLoginPage(int loginFlag);
    virtual void OpenUserPage();
    virtual void RefreshUserDisplay();
    virtual bool OnBtnMenu(EventArgs* e);
    virtual bool OnBtnSign(EventArgs* e);

    // Start-up steps, in the order they run. The account session starts and
    // signs in beside the UI thread (StartupInit); the main window shows
    // (ContinueStartup) without waiting for it, with the signed-out caption
    // until it answers (OnAccountStarted). The steps after it (the update
    // offer, the coupons, or the end of the start-up when it did not start)
    // run once both happened.
    void StartupInit();
    void ContinueStartup();
    void OnAccountStarted(bool started);
    void CheckStartupDone();
    void CheckForUpdate();

    // Account area.
    bool ShowLoginError(int code);
    void LogoutAndNotify();
    void OnLoginResult(WPARAM wParam, LPARAM lParam);
    void SetSignTextHidden(bool hidden) { signTextHidden_ = hidden; }
    // The message of a login error code ("未知的错误，请联系客服" when unknown).
    static std::wstring LoginErrorText(int code);

    // Opens a community page with the shell; with a signed-in user the page
    // gets the signed address for the user.
    // No caller in the program: kept as a named interface.
    void OpenCommunityPage(const std::wstring& url);
    // The JSON parameter text of a community page: "url", then "u_id", both escaped.
    static std::wstring CommunityJson(const std::wstring& url, const std::wstring& userId);

    bool IsWebPageRunning() const { return webPage_ != nullptr; }
    SDlgWke* GetWebPage() const { return webPage_; }
    void SetMenuResource(const std::wstring& res) { menuRes_ = res; }
    const std::wstring& GetMenuResource() const { return menuRes_; }
    bool IsClosingForUpdate() const { return closingForUpdate_; }
    const std::map<std::wstring, bool>& GetStartupSteps() const { return steps_; }

protected:
    // The web dialog's page types.
    static constexpr int kPageLogin = 1;
    static constexpr int kPageUserCenter = 4;
    static constexpr int kPageAbout = 5;
    static constexpr int kPageLoginAlt = 7;
    static constexpr int kPageUserCenterOvs = 9;
    static constexpr int kPageFeedback = 10;

    // The window that owns the next modal dialog.
    static HWND TopOwner();
    // The text in the interface language.
    static SStringW Tr(const wchar_t* text);
    // The customer-service page for the place `key` names.
    static void OpenServicePage(const wchar_t* key);
    void RunWebDialog(int pageType);
    void SendUserToHotPlug();
    HWND HostHwnd() const;
    // The point under the menu button where its menu opens (screen coordinates).
    POINT MenuPoint() const;

    SWindow* title_ = nullptr;
    SImageWndEx* head_ = nullptr;
    SWindow* sign_ = nullptr;
    SWindow* menu_ = nullptr;
    SDlgWke* webPage_ = nullptr;
    IQQLoginDialog* qqLogin_ = nullptr;
    std::wstring menuRes_ = L"SMENUEX:menu";
    bool closingForUpdate_ = false;
    std::map<std::wstring, bool> steps_;
    // The start-up's two halves: the window shown, the account's answer.
    bool windowShown_ = false;
    int accountAnswer_ = -1;  // -1 none yet, else 1 started, 0 not
    void AfterAccountAndWindow();
    bool signTextHidden_ = false;
};

// The overseas variant: its own menu and the second login form.
class SPartCaptionOvs : public SPartCaption {
public:
    SPartCaptionOvs(SHostWnd* host, SCtrlPart* part);
    bool OnBtnMenu(EventArgs* e) override;
    void OpenUserPage() override;
    virtual INT_PTR OpenLoginPageAlt();
};

}  // namespace SOUI
