#pragma once
// The base of the dialogs that show one web page in a web view: a loading
// panel ("wnd_loading") while the page loads and an error panel
// ("wnd_error", with "btn_flush", "btn_fail_cutomer" and a "btn_close") when
// it fails, each with its small square window size; the window kept on its
// owner; and the message and click handling every such dialog has. The
// dialog built on it decides what closing, refreshing, customer service and
// each load result do.
#include "uikit/SDlgBase.h"
#include "uikit/SWkeWebkit.h"

namespace SOUI {

class SDlgWebPage : public SDlgBase {
public:
    explicit SDlgWebPage(const wchar_t* layoutName);
    ~SDlgWebPage() override;

    bool IsLoadingShown() const { return loadingShown_; }
    bool IsErrorShown() const;

    BOOL _HandleEvent(EventArgs* e) override;
    // WM_INITDIALOG, the web view's load results (UM_WKE_LOAD_RESULT),
    // WM_CLOSE and the monitor's scale change, then the dialog base's map.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;

protected:
    // WM_INITDIALOG: its answer is the message's result; the dialog is ready
    // once it has returned.
    virtual BOOL OnInitDialog(HWND focus, LPARAM lParam) = 0;
    // The web view's report: 0 loaded, kWkeLoadFailed or kWkeLoadStopped.
    virtual void OnLoadResult(int code) = 0;
    // WM_CLOSE and every "btn_close".
    virtual void OnCloseCommand() = 0;
    // "btn_flush" of the error panel.
    virtual void OnRefreshCommand() = 0;
    // "btn_fail_cutomer" of the error panel.
    virtual void OnCustomerServiceCommand() = 0;
    // The load result that a scale change reports to the dialog again, so
    // that the current state's size is applied at the new scale.
    virtual int CurrentLoadResult() const = 0;

    // Looks up the loading and error panels.
    void FindPanels();
    // Shows or hides the error panel; showing it makes the window 160 x 160
    // (scaled), top-left kept, and centres it on its owner.
    void ShowErrorPanel(bool show);
    // Shows or hides the loading panel; showing it makes the window 140 x 140
    // (scaled) plus the root's inner margins, top-left kept.
    void ShowLoadingPanel(bool show);
    // The root's inner margins (its padding).
    CRect InnerMargins() const;
    void ResizeKeepingTopLeft(int w, int h);
    // Centres the window on its owner, or on the desktop when it has none.
    void CenterOnParent();
    // Animates the window in: 80 ms, blend.
    void FadeIn();

private:
    SWindow* loading_ = nullptr;
    SWindow* error_ = nullptr;
    bool loadingShown_ = false;
    bool ready_ = false;
};

}  // namespace SOUI
