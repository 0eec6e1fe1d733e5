#pragma once
// Work page 3 of the online flow: everything is ready; the user restarts now
// or later. Its quit step runs when the program is closed while it is shown.
// In online mode 3 the page runs the queued bcdedit lines of the one-time
// boot entry itself (restart now, restart later, quit step), through the
// same runner as the download task: a failed line leaves the store as it was
// and keeps the program from restarting or quitting as if all were set up.
//
// What may take its time (the queue, restart now's pause and its shutdown
// command) runs on a thread of its own, each wait with a limit, while the
// window goes on painting; the buttons are disabled until it has ended.
#include <functional>
#include <future>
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
    // Waits for the page's work, serving what it sends meanwhile (dropped).
    virtual ~OnlineRenewStartRenewHandler();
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
    // shown (before any close question). `quit` ends the program: at once
    // outside online mode 3, in mode 3 once the queue has run (or after the
    // work the page is busy with). A queue that fails is told as the buttons
    // tell it (the error page) and the program stays: the page promised the
    // reinstall at the next start.
    void OnAppQuit(std::function<void()> quit = {});
    // Windows ends the session (restart, shut down, sign out) while the page
    // shows. In online mode 3 the queue runs as the quit step runs it, so
    // that the page's promise holds: OnSessionEnding (WM_QUERYENDSESSION)
    // starts it off the UI thread and gives Windows the reason the program
    // holds the end (ShutdownBlockReasonCreate) while it runs; OnSessionEnd
    // (WM_ENDSESSION, after which the process may be ended at any moment)
    // starts it if it has not started and waits for the page's work, each
    // line within the runner's limit.
    void OnSessionEnding();
    void OnSessionEnd();
    static constexpr const wchar_t* kSessionEndReason = L"正在设置重装启动项，请稍候";
    // Whether the quit step has run in this process.
    bool HasQuitRun() const { return quitRun_; }
    // Whether the page's work (the queue, a restart) still runs.
    bool IsBusy() const { return busy_; }
    // The user stopped the reinstall although the flow had reached this page
    // (it came while the close question was open): the boot entry written
    // for it goes again, so that the PC starts as before. The deletions run
    // off the UI thread, each within the runner's limit, while the window
    // goes on; `then` runs once it is over (at once when nothing was
    // written). A deletion that fails is told: the next restart may still
    // start the reinstall; the user may try again (the program's entries,
    // found by what they boot, are taken out then) or leave.
    void DiscardBootEntry(std::function<void()> then = {});
    // The same for a stopped download run that wrote the entry before the
    // page showed: once the run has ended (waited for off the UI thread, up
    // to kRunEndLimitMs), whatever of the program's entries it left goes.
    void DiscardAfterRun(std::shared_future<void> runEnded, std::function<void()> then);
    // The same once each of the flow's tasks (invalid ones count as ended)
    // has ended: every entry of the program goes, this run's or an earlier
    // one's.
    void DiscardAfterTasks(std::vector<std::shared_future<void>> tasksEnded, std::function<void()> then);
    static constexpr DWORD kRunEndLimitMs = 180000;
    // While the session ends a take-out that fails is not asked about (the
    // next start finds the entry by its record).
    void SetSessionEnding(bool ending) { sessionEnding_ = ending; }
    // Waits, serving the window's messages, until the page's work has ended.
    void WaitForWork();

    // How long restart now waits before it runs the shutdown command.
    static constexpr DWORD kRestartDelayMs = 3000;
    // How long restart now waits for the shutdown command to return.
    static constexpr DWORD kRestartCommandLimitMs = 60000;
    // Shortens that limit (tests).
    void SetRestartCommandLimit(DWORD ms) { restartCommandLimitMs_ = ms; }
    // The architecture word of the start report: "x64", "x86" or "UnKnown".
    static std::string ArchWord(const std::string& arch);
    SOUI::SWindow* GetPageWindow() const { return page_; }

    BEGIN_MSG_MAP_EX(OnlineRenewStartRenewHandler)
    END_MSG_MAP()

private:
    // Runs `work` off the UI thread and then `done` with its answer on the UI
    // thread; the buttons are disabled meanwhile. One piece of work at a time.
    void RunOffUiThread(std::function<bool()> work, std::function<void(bool)> done);
    void SetButtonsEnabled(bool enabled);
    HWND MainHwnd() const;
    // The queue of the download step, run once per page start (off the UI
    // thread): a queue that went through is not run again; one that failed
    // has been undone by the runner, so the next press starts from the store
    // as it was. False after a failed line.
    bool RunBootQueue(bool alreadyDone) const;
    // The box after a take-out that failed; true when the user tries again.
    bool AskRetryDiscard();
    // `findLeft`: the program's entries are found by what they boot (after a
    // first attempt, or after a run), else the queue's entries are deleted.
    void RunDiscard(bool findLeft, std::function<void()> then,
                    std::vector<std::shared_future<void>> tasksEnded = {});

    OnlineRenewHandler& container_;
    SOUI::SWindow* root_ = nullptr;
    SOUI::SWindow* page_ = nullptr;
    SOUI::STabCtrl* statusTab_ = nullptr;
    bool quitRun_ = false;
    bool sessionEnding_ = false;
    // Whether the queue went through since the page last started (UI thread).
    bool queueDone_ = false;
    bool busy_ = false;
    // Set while the page goes away: what its work sends back is dropped.
    bool closing_ = false;
    // A quit step that came while the page was busy.
    std::function<void()> quitAfterWork_;
    DWORD restartCommandLimitMs_ = kRestartCommandLimitMs;
    std::shared_future<void> work_;
};
