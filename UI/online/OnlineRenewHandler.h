#pragma once
// The online-reinstall container: the page `page_online_renew` of the main
// window's `tabctrl_main` (layout "LAYOUT:XML_PAGE_ONLINE_RENEW"). Its root
// tab control `tabctrl_page_online_renew_root` holds the dashboard (page 0)
// and the main page (page 1). The main window routes every window message it
// does not consume and every control event through this container, which
// offers them to the main page and then to the dashboard. Its accessors and
// error forwarders are what the pages use of one another.
#include <functional>
#include <string>

#include "UI/online/OnlineRenewDashboardHandler.h"
#include "UI/online/OnlineRenewMainHandler.h"

class OnlineRenewHandler : public IOnlineRenewOwner {
public:
    enum RootPage { kDashboardPage = 0, kMainPage = 1 };

    OnlineRenewHandler();
    ~OnlineRenewHandler() override;
    OnlineRenewHandler(const OnlineRenewHandler&) = delete;
    OnlineRenewHandler& operator=(const OnlineRenewHandler&) = delete;

    // Binds the container to `page_online_renew` of the host's tree, follows
    // the main tab (its page 0 shows the main page), initialises the main
    // page and shows it.
    void Init(IPartHost* host);
    // The main tab's selection changed: back on the online tab the main page
    // comes to the front. Never consumes the event.
    bool OnMainTabChanged(SOUI::EventArgs* e);
    // Brings the main page (root page 1) to the front; nothing before Init.
    void ShowMainPage();
    // The user confirmed the close question, which promises that stopping
    // leaves the system as it is, and the program ends: the download run
    // stops before it changes the boot store, and an entry written while
    // the question was open goes again. The answer counts for the page the
    // flow is on now: one that reached the start-reinstall page meanwhile
    // loses its entry too, off the UI thread (a deletion that fails is
    // told). `then` (the program's end) runs once that is over.
    void StopForQuit(std::function<void()> then = {});
    // The program ends: asks the flow's tasks (the download run, the
    // environment test's checks) to stop, as the page's going away would,
    // and says whether one of them still runs.
    bool IsRunEnding();

    OnlineRenewMainHandler* GetMainHandler() { return &main_; }
    OnlineRenewDashboardHandler* GetDashboardHandler() { return &dashboard_; }
    OnlineRenewSelectWorkHandler* GetSelectWorkHandler() { return main_.GetSelectWorkHandler(); }
    OnlineRenewEnvTestHandler* GetEnvTestHandler() { return main_.GetEnvTestHandler(); }
    OnlineRenewDownloadHandler* GetDownloadHandler() { return main_.GetDownloadHandler(); }
    OnlineRenewStartRenewHandler* GetStartRenewHandler() { return main_.GetStartRenewHandler(); }
    OnlineRenewErrorHandler* GetErrorHandler() { return main_.GetErrorHandler(); }
    IPartHost* GetHost() const { return host_; }
    // The window "page_online_renew"; null before Init.
    SOUI::SWindow* GetPageWindow() const { return page_; }
    SOUI::STabCtrl* GetRootTab() const { return rootTab_; }

    // The error page (UI thread only).
    void ShowError(int kind) override { main_.ShowError(kind); }
    void ShowErrorText(const std::wstring& text) { main_.ShowDownloadCommonError(text); }
    void ShowErrorDiskSpace(const std::wstring& letter, const std::wstring& size) {
        main_.ShowDownloadNeedSpaceError(letter, size);
    }
    void ShowEnvCommonError(const std::wstring& text) { main_.ShowEnvCommonError(text); }
    void ShowSysDriveTotalSpaceError(const std::wstring& currentTotal, const std::wstring& neededTotal) {
        main_.ShowSysDriveTotalSpaceError(currentTotal, neededTotal);
    }
    void ShowDownloadCommonError(const std::wstring& text) override { main_.ShowDownloadCommonError(text); }
    void ShowDownloadNeedSpaceError(const std::wstring& drive, const std::wstring& size) override {
        main_.ShowDownloadNeedSpaceError(drive, size);
    }

    // What the environment test and the choose-image page leave for the download.
    ResourceMap GetResources() override { return main_.GetEnvTestHandler()->GetResources(); }
    std::wstring GetWorkDir() override { return main_.GetEnvTestHandler()->GetWorkDir(); }
    std::wstring GetPeDir() override { return main_.GetEnvTestHandler()->GetPeDir(); }
    SelectedSystemImageInfo GetSelectedImage() override {
        return main_.GetSelectWorkHandler()->GetSelectedImage();
    }

    // A window message the main window did not handle, offered to the work
    // pages and then to the dashboard; whether one of them handled it.
    BOOL ProcessWindowMessage(HWND hWnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId = 0);
    // A control event from inside the page window (or without a sender
    // window), offered to the main page and then to the dashboard; events
    // from elsewhere and events before Init are not handled.
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }

private:
    BOOL msgHandled_ = FALSE;
    IPartHost* host_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* rootTab_ = nullptr;
    SOUI::STabCtrl* mainTab_ = nullptr;
    OnlineRenewMainHandler main_;
    OnlineRenewDashboardHandler dashboard_;
};
