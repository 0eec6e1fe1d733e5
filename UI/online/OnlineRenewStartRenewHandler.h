#pragma once
// Work page 3 of the online flow: everything is ready; the user restarts now
// or later. Its quit step runs when the program is closed while it is shown.
#include <vector>

#include "UI/online/OnlinePageEvents.h"
#include "platform/soui/SMsgMap.h"

class OnlineRenewHandler;

class OnlineRenewStartRenewHandler {
public:
    static constexpr int kPageIndex = 3;
    static constexpr int kStatusStep = 3;

    explicit OnlineRenewStartRenewHandler(OnlineRenewHandler& container) : container_(container) {}
    virtual ~OnlineRenewStartRenewHandler() = default;
    OnlineRenewStartRenewHandler(const OnlineRenewStartRenewHandler&) = delete;
    OnlineRenewStartRenewHandler& operator=(const OnlineRenewStartRenewHandler&) = delete;

    void OnInit(SOUI::SWindow* root);
    virtual BOOL _HandleEvent(SOUI::EventArgs* e);
    static const std::vector<online_pages::EventRow<OnlineRenewStartRenewHandler>>& EventRows();

    void OnBtnRestartLate();
    void OnBtnRestartImmediately();
    void OnPageShown();

    // The page's quit step, run when the program is closed while the page is
    // shown (before any close question).
    void OnAppQuit();
    // Whether the quit step has run in this process.
    bool HasQuitRun() const { return quitRun_; }
    SOUI::SWindow* GetPageWindow() const { return page_; }

    BEGIN_MSG_MAP_EX(OnlineRenewStartRenewHandler)
    END_MSG_MAP()

private:
    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    bool quitRun_ = false;
};
