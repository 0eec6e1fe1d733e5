#pragma once
// The web-page dialog: one of the makers' account pages (login, user
// information, about, register, feedback, service notification) in a web view.
// The page type decides the address, the script functions the page may call
// and how the dialog fits itself once the page has loaded; a loading page
// shows meanwhile and an error page with refresh and customer service when the
// load fails.
//
// DoModal answers 0, 1, 2 (closed), 8 (closed by the page), -2 to -6 (codes
// the page chose) or 100 (closed by the modal stack).
#include <functional>
#include <string>

#include "uikit/SDlgWebPage.h"

// Script function to its own web-page dialog: wParam a signed command code.
constexpr UINT UM_WKE_DLG_COMMAND = WM_USER + 133;  // 0x485
// To the main window: wParam the dialog's page type.
constexpr UINT UM_WKE_USER_LOGIN = WM_USER + 142;  // 0x48E
// To the main window: wParam the dialog (GetQQLoginText gives the sign-in text).
constexpr UINT UM_WKE_QQ_LOGIN = WM_USER + 144;  // 0x490

namespace SOUI {

class SDlgWke : public SDlgWebPage {
public:
    SDlgWke();
    ~SDlgWke() override;

    void SetPageType(HWND owner, int type);
    void SetPageType(int type) { pageType_ = type; }
    int GetPageType() const { return pageType_; }
    void SetLoginFlag(int flag) { loginFlag_ = flag; }
    void InitPage(int type);
    bool IsUserLoginRequested() const { return userLoginRequested_; }
    void SetUserLoginRequested(bool b) { userLoginRequested_ = b; }
    void SetQQLoginText(const std::wstring& t) { qqLoginText_ = t; }
    const std::wstring& GetQQLoginText() const { return qqLoginText_; }
    const std::wstring& GetPageUrl() const { return pageUrl_; }
    void SetPageUrl(const std::wstring& url) { pageUrl_ = url; }
    // No caller in the program: kept as a named interface.
    void SetCustomerServiceTexts(const std::wstring& product, const std::wstring& base);
    wkeWebView GetWebView() const;
    SWkeWebkit* GetWebViewControl() const { return webView_; }
    bool IsPageLoaded() const { return loadStatus_ == 0; }
    void EndWithOk() { EndDialog(IDOK); }
    void OnClose() { EndDialog(IDCANCEL); }
    void ReloadPage();
    void Refresh();

    // The register path that "jsLoginDlgNotify" code 12 replaces (process-wide).
    static std::wstring GetRegisterPath();
    static void SetRegisterPath(const std::wstring& path);
    // How the dialog opens a page address in the browser (the desktop shell's
    // "open", win32_helpers::ShellOpen, by default, and again after a null
    // opener); only http and https addresses ever reach it.
    using ShellOpener = std::function<void(HWND owner, const std::wstring& url)>;
    static void SetShellOpener(ShellOpener opener);
    // Opens an address the page asked for: http and https only, the rest is
    // logged and dropped. Answers whether it was opened.
    static bool OpenPageAddress(HWND owner, const std::wstring& url);
    // Whether a developer-tools page may load into the program: an existing
    // file inside the program's own folder.
    static bool IsAllowedDevToolsPath(const std::wstring& path);

    // The page's commands (UM_WKE_DLG_COMMAND), then the shared map.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void ShowErrorPage(bool show);
    void ShowLoading(bool show);
    void ShowCaption(bool show);
    void SetCornerStyle(int corner);

private:
    BOOL OnInitDialog(HWND focus, LPARAM lParam) override;
    void OnLoadResult(int result) override;
    void OnCloseCommand() override { OnClose(); }
    void OnRefreshCommand() override { Refresh(); }
    void OnCustomerServiceCommand() override;
    int CurrentLoadResult() const override { return loadStatus_; }
    void OnWkeDlgCommand(int code);
    std::wstring PageAddress(int type);

    SWindow* root_ = nullptr;
    SWindow* caption_ = nullptr;
    SWkeWebkit* webView_ = nullptr;
    SWindow* title_ = nullptr;
    std::wstring pageUrl_;
    std::wstring qqLoginText_;
    int pageType_ = 1;
    int loadStatus_ = kWkeLoadFailed;
    std::wstring serviceProduct_;
    std::wstring serviceBase_;
    bool userLoginRequested_ = false;
    int loginFlag_ = 0;
};

}  // namespace SOUI
