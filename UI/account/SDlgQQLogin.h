#pragma once
// The QQ sign-in window: one page of the outside sign-in service in a web
// view. It is a small square with a loading animation while the page loads,
// the page's full size once loaded, and a small error panel with "刷新" and
// "联系客服" when loading fails before the page ever showed.
//
// DoModal answers 8 (a close button or WM_CLOSE) or 1 (EndOk, once a user has
// signed in).
#include <string>

#include "uikit/SDlgBase.h"
#include "uikit/SWkeWebkit.h"

namespace SOUI {

class SDlgQQLogin : public SDlgBase {
public:
    SDlgQQLogin();
    ~SDlgQQLogin() override;

    void SetUrl(const std::wstring& url) { url_ = url; }
    const std::wstring& GetUrl() const { return url_; }
    void EndOk() { EndDialog(IDOK); }

    bool IsLoadingShown() const { return loadingShown_; }
    bool IsPageLoaded() const { return pageLoaded_; }
    bool IsErrorShown() const;
    int GetLastLoadResult() const { return lastResult_; }
    SWkeWebkit* GetWebView() const { return webView_; }

    BOOL _HandleEvent(EventArgs* e) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

    void ShowError(bool show);
    void ShowLoading(bool show);
    void Reload();
    void OpenPcButtonPage();

private:
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void OnLoadResult(int code);
    void ResizeKeepingTopLeft(int w, int h);
    void CenterOnParent();

    SWindow* main_ = nullptr;
    SWindow* loading_ = nullptr;
    SWindow* error_ = nullptr;
    std::wstring url_;
    SWkeWebkit* webView_ = nullptr;
    bool loadingShown_ = false;
    bool pageLoaded_ = false;
    bool ready_ = false;
    int lastResult_ = -1;
};

}  // namespace SOUI
