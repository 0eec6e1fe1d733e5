#pragma once
// The main page of the online flow (root page 1 of the container): the step
// indicator and the work tab control `tabctrl_page_online_renew_work`, whose
// pages are, in order, choose image (0), environment test (1), download (2),
// start reinstall (3) and error (4). It owns the five work pages, binds them,
// routes the window kit's events to them in that order, gives the rest of
// the program access to them and turns an error kind into the error page's
// panel. The flow moves between its pages only by selecting an index of the
// work tab.
#include <string>

#include "UI/online/OnlineRenewDownloadHandler.h"
#include "UI/online/OnlineRenewEnvTestHandler.h"
#include "UI/online/OnlineRenewErrorHandler.h"
#include "UI/online/OnlineRenewSelectWorkHandler.h"
#include "UI/online/OnlineRenewStartRenewHandler.h"

namespace SOUI {
class STabCtrl;
class SWindow;
}  // namespace SOUI
class IPartHost;
class OnlineRenewHandler;

class OnlineRenewMainHandler {
public:
    enum WorkPage { kSelectWork = 0, kEnvTest = 1, kDownload = 2, kStartRenew = 3, kError = 4 };

    // Constructs the pages, in the order select, environment test, download,
    // start reinstall, error, each with the container.
    explicit OnlineRenewMainHandler(OnlineRenewHandler& container);
    virtual ~OnlineRenewMainHandler() = default;
    OnlineRenewMainHandler(const OnlineRenewMainHandler&) = delete;
    OnlineRenewMainHandler& operator=(const OnlineRenewMainHandler&) = delete;

    // root: the container's root window; the tabs are looked up under it and
    // every page is initialised with it.
    void Init(IPartHost* host, SOUI::SWindow* root);
    // The selected index of the work tab control; 0 before Init.
    int GetCurrentWorkPage() const;

    OnlineRenewSelectWorkHandler* GetSelectWorkHandler() { return &select_; }
    OnlineRenewEnvTestHandler* GetEnvTestHandler() { return &envTest_; }
    OnlineRenewDownloadHandler* GetDownloadHandler() { return &download_; }
    OnlineRenewStartRenewHandler* GetStartRenewHandler() { return &startRenew_; }
    OnlineRenewErrorHandler* GetErrorHandler() { return &error_; }
    SOUI::STabCtrl* GetWorkTab() const { return workTab_; }
    SOUI::STabCtrl* GetStatusTab() const { return statusTab_; }
    IPartHost* GetHost() const { return host_; }

    // Error kinds 1 to 5, 7 and 11 show their panels; any other does nothing.
    void ShowError(int kind);
    void ShowEnvCommonError(const std::wstring& text);
    void ShowSysDriveTotalSpaceError(const std::wstring& currentTotal, const std::wstring& neededTotal);
    void ShowDownloadCommonError(const std::wstring& text);
    void ShowDownloadNeedSpaceError(const std::wstring& drive, const std::wstring& size);

    // Window messages of the main window that reach the pages (timers).
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0);
    // Control events from inside the root, offered to the pages in tab order.
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);

private:
    IPartHost* host_ = nullptr;
    SOUI::SWindow* root_ = nullptr;
    SOUI::STabCtrl* workTab_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    OnlineRenewHandler& container_;
    OnlineRenewSelectWorkHandler select_;
    OnlineRenewEnvTestHandler envTest_;
    OnlineRenewDownloadHandler download_;
    OnlineRenewStartRenewHandler startRenew_;
    OnlineRenewErrorHandler error_;
};
