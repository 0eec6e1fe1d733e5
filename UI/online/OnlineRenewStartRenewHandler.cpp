#include "UI/online/OnlineRenewStartRenewHandler.h"

#include <chrono>
#include <cstdio>
#include <map>

#include "BLL/MachineFacts.h"
#include "Share/PathUtils.h"
#include "Share/ChildStart.h"
#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "UI/common/IPartHost.h"
#include "UI/online/ArmedEntryRecord.h"
#include "UI/online/EntryTakeOutBox.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewHandler.h"
#include "frame/KeepAwake.h"
#include "frame/GlobalParamsMgr.h"
#include "log/QMLog.h"
#include "net/StatEventReport.h"
#include "frame/FlowClock.h"
#include "frame/RunOnUiThread.h"
#include "frame/ThreadPool.h"

using online_pages::EventRow;

namespace {

// Enables the shutdown privilege of the process; only the adjustment's own
// result counts.
bool EnableShutdownPrivilege() {
    HANDLE token = nullptr;
    ::OpenProcessToken(::GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token);
    TOKEN_PRIVILEGES privileges{};
    ::LookupPrivilegeValueW(nullptr, L"SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const BOOL adjusted = ::AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    if (!adjusted)
        QMLOG_ERROR(L"AdjustTokenPrivileges failed: {}", ::GetLastError());
    if (token)
        ::CloseHandle(token);
    return adjusted != FALSE;
}

// Runs "shutdown /r /f /t 0" through the system folder's command processor
// and waits for it. Neither the processor nor the tool is one that the
// environment names or a search finds: COMSPEC and PATH of an elevated
// program include the user's own variables, and a program of the current
// folder would run elevated. "/d" keeps the processor from running the
// AutoRun command of the user's own registry key first. The command is waited
// for up to the limit (one that has not returned by then is left to run).
void RunRestartCommand(DWORD limitMs) {
    const std::wstring processor = SystemFilePath(L"cmd.exe");
    const std::wstring shutdown = SystemFilePath(L"shutdown.exe");
    if (processor.empty() || shutdown.empty()) {
        QMLOG_ERROR(L"no system folder: the restart command is not run");
        return;
    }
    std::wstring commandLine =
        command_line::Quote(processor) + L" /d /s /c \"" + command_line::Quote(shutdown) + L" /r /f /t 0\"";
    // The system folder as the current folder too.
    const std::wstring folder = processor.substr(0, processor.find_last_of(L'\\'));
    child_start::Options options;
    options.flags = CREATE_NO_WINDOW;
    options.folder = folder;
    PROCESS_INFORMATION pi{};
    if (!child_start::Start(processor, commandLine, options, pi)) {
        QMLOG_ERROR(L"启动命令处理程序失败: {} {}", processor, ::GetLastError());
        return;
    }
    if (::WaitForSingleObject(pi.hProcess, limitMs) != WAIT_OBJECT_0)
        QMLOG_ERROR(L"关机命令{}毫秒内未返回: {}", limitMs, commandLine);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

}  // namespace

OnlineRenewStartRenewHandler::~OnlineRenewStartRenewHandler() {
    closing_ = true;
    task_scheduler::Context::WaitServingMessages(work_);
}

void OnlineRenewStartRenewHandler::OnInit(SOUI::SWindow* root) {
    root_ = root;
    page_ = root ? root->FindChildByName(L"page_online_renew_start_renew") : nullptr;
    statusTab_ = online_pages::StatusTab(root);
    online_pages::FollowWorkTab(online_pages::WorkTab(root), kPageIndex, this,
                                &OnlineRenewStartRenewHandler::OnPageShown);
}

const std::vector<EventRow<OnlineRenewStartRenewHandler>>& OnlineRenewStartRenewHandler::EventRows() {
    static const std::vector<EventRow<OnlineRenewStartRenewHandler>> rows = {
        {L"btn_restart_late", SOUI::EVT_CMD, &OnlineRenewStartRenewHandler::OnBtnRestartLate},
        {L"btn_restart", SOUI::EVT_CMD, &OnlineRenewStartRenewHandler::OnBtnRestartImmediately},
    };
    return rows;
}

BOOL OnlineRenewStartRenewHandler::_HandleEvent(SOUI::EventArgs* e) {
    return online_pages::RouteEvent(*this, root_, EventRows(), e);
}

void OnlineRenewStartRenewHandler::OnPageShown() {
    if (statusTab_)
        statusTab_->SetCurSel(kStatusStep);
    OnStart();
}

std::string OnlineRenewStartRenewHandler::ArchWord(const std::string& arch) {
    switch (BLLUtil::GetArchCode(arch)) {
        case 2:
            return "x64";
        case 1:
            return "x86";
        default:
            return "UnKnown";
    }
}

void OnlineRenewStartRenewHandler::OnStart() {
    QMLOG_TRACE(L"===BEGIN===  在线重装 开始重装 开始 ===BEGIN===");
    queueDone_ = false;
    // From here the page tells the user that the next restart reinstalls:
    // the entry (written before, or by the page in mode 3) may stand.
    if (!armed_entry::MarkShown())
        QMLOG_ERROR(L"未能记录开始重装页面已显示");
    const SelectedSystemImageInfo image = container_.GetSelectWorkHandler()->GetSelectedImage();
    if (SOUI::SWindow* text = page_ ? page_->FindChildByName(L"text_dst_system") : nullptr)
        text->SetWindowText(Utf8ToWide(image.system_name + " " + image.mirror.mirror_name).c_str());
    const std::string system =
        image.system_val + " " + image.mirror.version + " " + ArchWord(image.mirror.arch);
    ReportStatEvent(L"MainWnd", L"", L"process",
                    {{L"event_type", L"parameter"},
                     {L"condition_result", L"1"},
                     {L"condition_cause", L""},
                     {L"system", Utf8ToWide(system)}},
                    L"parameter");
}

HWND OnlineRenewStartRenewHandler::MainHwnd() const {
    IPartHost* host = container_.GetHost();
    return host ? host->GetMainHwnd() : nullptr;
}

void OnlineRenewStartRenewHandler::SetButtonsEnabled(bool enabled) {
    for (const wchar_t* name : {L"btn_restart_late", L"btn_restart"})
        if (SOUI::SWindow* button = page_ ? page_->FindChildByName(name) : nullptr)
            button->EnableWindow(enabled ? TRUE : FALSE, TRUE);
}

void OnlineRenewStartRenewHandler::RunOffUiThread(std::function<bool()> work,
                                                  std::function<void(bool)> done) {
    busy_ = true;
    SetButtonsEnabled(false);
    const HWND window = MainHwnd();
    // Work started from the answer of the work before (a retry) begins once
    // that thread has ended: the last hold of a thread's future waits for
    // the thread, which here waits for the answer.
    std::shared_future<void> previous = work_;
    work_ = std::async(std::launch::async, [this, window, previous = std::move(previous),
                                            work = std::move(work), done = std::move(done)]() mutable {
                if (previous.valid()) {
                    previous.wait();
                    previous = {};
                }
                bool ok = false;
                try {
                    ok = work();
                } catch (...) {
                    QMLOG_ERROR(L"发生未知异常");
                }
                RunOnUiThread(window, [this, ok, &done] {
                    if (closing_)
                        return;
                    busy_ = false;
                    SetButtonsEnabled(true);
                    done(ok);
                    // A step that started more work waits for that too.
                    if (quitAfterWork_ && !busy_) {
                        std::function<void()> quit = std::move(quitAfterWork_);
                        quitAfterWork_ = nullptr;
                        quit();
                    }
                });
            }).share();
}

bool OnlineRenewStartRenewHandler::RunBootQueue(bool alreadyDone) const {
    if (alreadyDone)
        return true;
    const std::vector<std::string> lines = container_.GetDownloadHandler()->GetBootCommands();
    const keep_awake::Scope awake;
    if (!armed_entry::MarkArmed())
        QMLOG_ERROR(L"未能记录启动项的设置");
    const bool done = online_boot_entry::RunCommands(lines) == online_boot_entry::RunResult::kDone;
    if (!done)
        QMLOG_ERROR(L"BCDEdit命令执行失败，启动项未设置");
    return done;
}

void OnlineRenewStartRenewHandler::OnBtnRestartImmediately() {
    if (busy_)
        return;
    const bool runQueue = GetOnlineModeSetting() == 3;
    const bool alreadyDone = queueDone_;
    const DWORD commandLimit = restartCommandLimitMs_;
    // The answer: whether the boot entry stands (the restart went ahead).
    RunOffUiThread(
        [this, runQueue, alreadyDone, commandLimit] {
            if (runQueue && !RunBootQueue(alreadyDone))
                return false;
            if (!EnableShutdownPrivilege())
                return true;
            QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
            QMLOG_TRACE(L"正在重启电脑，3 秒后执行关机命令");
            flow_clock::Pause(kRestartDelayMs);
            RunRestartCommand(commandLimit);
            return true;
        },
        [this, runQueue](bool entrySet) {
            if (runQueue)
                queueDone_ = entrySet;
            // Restarting now would only start the old Windows again.
            if (!entrySet)
                container_.ShowDownloadCommonError(L"BCDEdit命令执行失败");
        });
}

void OnlineRenewStartRenewHandler::OnBtnRestartLate() {
    if (busy_)
        return;
    const bool runQueue = GetOnlineModeSetting() == 3;
    auto quit = [this] {
        QMLOG_TRACE(L"稍后重启电脑");
        ::PostMessageW(MainHwnd(), WM_QUIT, 0, 0);
    };
    if (!runQueue) {
        quit();
        return;
    }
    const bool alreadyDone = queueDone_;
    RunOffUiThread([this, alreadyDone] { return RunBootQueue(alreadyDone); },
                   [this, quit](bool entrySet) {
                       queueDone_ = entrySet;
                       // Quitting now would leave a PC that never starts the reinstall.
                       if (!entrySet) {
                           container_.ShowDownloadCommonError(L"BCDEdit命令执行失败");
                           return;
                       }
                       quit();
                   });
}

void OnlineRenewStartRenewHandler::OnAppQuit(std::function<void()> quit) {
    quitRun_ = true;
    auto end = [quit = std::move(quit)] {
        if (quit)
            quit();
    };
    if (busy_) {
        quitAfterWork_ = end;
        return;
    }
    if (GetOnlineModeSetting() != 3) {
        end();
        return;
    }
    const bool alreadyDone = queueDone_;
    RunOffUiThread([this, alreadyDone] { return RunBootQueue(alreadyDone); },
                   [this, end](bool entrySet) {
                       queueDone_ = entrySet;
                       // Ending now would break the page's promise unseen:
                       // the failed run has been undone, the user is told.
                       if (!entrySet) {
                           container_.ShowDownloadCommonError(L"BCDEdit命令执行失败");
                           return;
                       }
                       end();
                   });
}

void OnlineRenewStartRenewHandler::OnSessionEnding() {
    if (busy_ || queueDone_ || GetOnlineModeSetting() != 3)
        return;
    const HWND window = MainHwnd();
    if (!::ShutdownBlockReasonCreate(window, kSessionEndReason))
        QMLOG_ERROR(L"ShutdownBlockReasonCreate failed: {}", ::GetLastError());
    QMLOG_INFO(L"系统即将结束会话，设置重装启动项");
    RunOffUiThread([this] { return RunBootQueue(false); },
                   [this, window](bool entrySet) {
                       queueDone_ = entrySet;
                       ::ShutdownBlockReasonDestroy(window);
                   });
}

void OnlineRenewStartRenewHandler::OnSessionEnd() {
    // Nobody answers a box now: a stop's take-out that fails is left to the
    // next start.
    sessionEnding_ = true;
    OnSessionEnding();
    task_scheduler::Context::WaitServingMessages(work_);
}

void OnlineRenewStartRenewHandler::WaitForWork() {
    task_scheduler::Context::WaitServingMessages(work_);
}

void OnlineRenewStartRenewHandler::DiscardBootEntry(std::function<void()> then) {
    // In mode 3 only a queue this page ran has written anything.
    if (GetOnlineModeSetting() == 3 && !queueDone_) {
        if (then)
            then();
        return;
    }
    QMLOG_INFO(L"用户停止重装，删除已设置的启动项");
    RunDiscard(false, std::move(then));
}

void OnlineRenewStartRenewHandler::DiscardAfterRun(std::shared_future<void> runEnded,
                                                   std::function<void()> then) {
    DiscardAfterTasks({std::move(runEnded)}, std::move(then));
}

void OnlineRenewStartRenewHandler::DiscardAfterTasks(std::vector<std::shared_future<void>> tasksEnded,
                                                     std::function<void()> then) {
    QMLOG_INFO(L"用户停止重装，删除已设置的启动项");
    RunDiscard(true, std::move(then), std::move(tasksEnded));
}

void OnlineRenewStartRenewHandler::RunDiscard(bool findLeft, std::function<void()> then,
                                              std::vector<std::shared_future<void>> tasksEnded) {
    const std::vector<std::string> lines = container_.GetDownloadHandler()->GetBootCommands();
    RunOffUiThread(
        [lines, findLeft, tasksEnded] {
            const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRunEndLimitMs);
            for (const std::shared_future<void>& ended : tasksEnded)
                if (ended.valid() && ended.wait_until(limit) != std::future_status::ready)
                    QMLOG_ERROR(L"任务{}毫秒内未结束", kRunEndLimitMs);
            const bool removed = [&] {
                // A retry finds what is left by what it boots: a deletion that
                // went through the first time is not asked for again.
                if (findLeft) {
                    const std::string store = lines.empty() ? online_boot_entry::MakeStorePrefix()
                                                            : online_boot_entry::StorePrefixOf(lines.front());
                    return online_boot_entry::TakeOutEntriesIn(store) ==
                           online_boot_entry::TakeOutResult::kDone;
                }
                return online_boot_entry::DeleteCreatedEntries(lines);
            }();
            // The user chose to stop: an entry that may still stand is one
            // the next start takes out (or tells of), whatever the answer to
            // the box below, and also when the session ends.
            if (removed)
                armed_entry::Clear();
            else
                armed_entry::MarkUnannounced();
            return removed;
        },
        [this, then = std::move(then)](bool removed) {
            if (removed) {
                queueDone_ = false;
            } else {
                QMLOG_ERROR(L"停止重装后启动项未能删除");
                if (!sessionEnding_ && AskRetryDiscard()) {
                    RunDiscard(true, then);
                    return;
                }
            }
            if (then)
                then();
        });
}

bool OnlineRenewStartRenewHandler::AskRetryDiscard() {
    return entry_take_out_box::AskRetry(MainHwnd(), L"停止重装时未能删除重装启动项，", L"退出");
}
