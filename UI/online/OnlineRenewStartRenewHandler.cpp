#include "UI/online/OnlineRenewStartRenewHandler.h"

#include <cstdio>
#include <map>

#include "BLL/MachineFacts.h"
#include "Share/PathUtils.h"
#include "Share/CodePage.h"
#include "Share/CommandLineArgs.h"
#include "UI/common/IPartHost.h"
#include "UI/online/OnlineBootEntry.h"
#include "UI/online/OnlineRenewHandler.h"
#include "frame/GlobalParamsMgr.h"
#include "log/QMLog.h"
#include "net/StatEventReport.h"
#include "frame/FlowClock.h"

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
// AutoRun command of the user's own registry key first.
void RunRestartCommand() {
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
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(processor.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                          nullptr, folder.c_str(), &si, &pi)) {
        QMLOG_ERROR(L"启动命令处理程序失败: {} {}", processor, ::GetLastError());
        return;
    }
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    ::CloseHandle(pi.hThread);
    ::CloseHandle(pi.hProcess);
}

}  // namespace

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

bool OnlineRenewStartRenewHandler::RunBootQueue() {
    if (queueDone_)
        return true;
    const std::vector<std::string> lines = container_.GetDownloadHandler()->GetBootCommands();
    queueDone_ = online_boot_entry::RunCommands(lines) == online_boot_entry::RunResult::kDone;
    if (!queueDone_)
        QMLOG_ERROR(L"BCDEdit命令执行失败，启动项未设置");
    return queueDone_;
}

void OnlineRenewStartRenewHandler::OnBtnRestartImmediately() {
    if (GetOnlineModeSetting() == 3 && !RunBootQueue()) {
        // Restarting now would only start the old Windows again.
        container_.ShowDownloadCommonError(L"BCDEdit命令执行失败");
        return;
    }
    if (!EnableShutdownPrivilege())
        return;
    QMLogInit::CLoggerRegistry::Flush(QMLogInit::kKeyQmtg);
    QMLOG_TRACE(L"正在重启电脑，3 秒后执行关机命令");
    flow_clock::Pause(kRestartDelayMs);
    RunRestartCommand();
}

void OnlineRenewStartRenewHandler::OnBtnRestartLate() {
    if (GetOnlineModeSetting() == 3 && !RunBootQueue()) {
        // Quitting now would leave a PC that never starts the reinstall.
        container_.ShowDownloadCommonError(L"BCDEdit命令执行失败");
        return;
    }
    QMLOG_TRACE(L"稍后重启电脑");
    IPartHost* host = container_.GetHost();
    ::PostMessageW(host ? host->GetMainHwnd() : nullptr, WM_QUIT, 0, 0);
}

void OnlineRenewStartRenewHandler::OnAppQuit() {
    quitRun_ = true;
    if (GetOnlineModeSetting() != 3)
        return;
    // The program ends either way; a failed run has been undone and logged.
    RunBootQueue();
}
