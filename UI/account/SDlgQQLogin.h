#pragma once
// The QQ sign-in window: one page of the outside sign-in service in a web
// view. It is a small square with a loading animation while the page loads,
// the page's full size once loaded, and a small error panel with "刷新" and
// "联系客服" when loading fails before the page ever showed.
//
// DoModal answers 8 (a close button or WM_CLOSE) or 1 (EndOk, once a user has
// signed in).
#include <string>

#include "uikit/SDlgWebPage.h"

namespace SOUI {

class SDlgQQLogin : public SDlgWebPage {
public:
    SDlgQQLogin();
    ~SDlgQQLogin() override;

    void SetUrl(const std::wstring& url) { url_ = url; }
    const std::wstring& GetUrl() const { return url_; }
    void EndOk() { EndDialog(IDOK); }

    bool IsPageLoaded() const { return pageLoaded_; }
    int GetLastLoadResult() const { return lastResult_; }
    SWkeWebkit* GetWebView() const { return webView_; }

    void ShowError(bool show);
    void ShowLoading(bool show);
    void Reload();
    void OpenPcButtonPage();

private:
    BOOL OnInitDialog(HWND focus, LPARAM lParam) override;
    void OnLoadResult(int code) override;
    void OnCloseCommand() override { EndDialog(IDCLOSE); }
    void OnRefreshCommand() override { Reload(); }
    void OnCustomerServiceCommand() override { OpenPcButtonPage(); }
    int CurrentLoadResult() const override { return lastResult_; }

    SWindow* main_ = nullptr;
    std::wstring url_;
    SWkeWebkit* webView_ = nullptr;
    bool pageLoaded_ = false;
    int lastResult_ = -1;
};

}  // namespace SOUI
