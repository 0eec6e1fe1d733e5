#pragma once
// Work page 3 of the online flow: everything is ready; the user restarts now
// or later. Its quit step runs when the program is closed while it is shown.
// In online mode 3 the page runs the queued bcdedit lines of the one-time
// boot entry itself (restart now, restart later, quit step), through the
// same runner as the download task: a failed line leaves the store as it was
// and keeps the program from restarting or quitting as if all were set up.
#include <string>
#include <vector>

#include "UI/online/OnlinePageEvents.h"
#include "shipped/soui/SMsgMap.h"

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
    // The work tab selected the page: its step, then OnStart.
    void OnPageShown();
    // Names the image and reports the page's start.
    void OnStart();

    // The page's quit step, run when the program is closed while the page is
    // shown (before any close question).
    void OnAppQuit();
    // Whether the quit step has run in this process.
    bool HasQuitRun() const { return quitRun_; }

    // How long restart now waits before it runs the shutdown command.
    static constexpr DWORD kRestartDelayMs = 3000;
    // The architecture word of the start report: "x64", "x86" or "UnKnown".
    static std::string ArchWord(const std::string& arch);
    SOUI::SWindow* GetPageWindow() const { return page_; }

    BEGIN_MSG_MAP_EX(OnlineRenewStartRenewHandler)
    END_MSG_MAP()

private:
    // Runs the queue once per page start: a queue that went through is not
    // run again; one that failed has been undone by the runner, so the next
    // press starts from the store as it was. False after a failed line.
    bool RunBootQueue();

    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    bool quitRun_ = false;
    // Whether the queue went through since the page last started.
    bool queueDone_ = false;
};
