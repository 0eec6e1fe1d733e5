// The main window after it exists: the start-up continuation, the close and
// the commands that arrive as WM_COMMAND.
#include <map>
#include <memory>
#include <string>

#include "BLL/CBLLRegedit.h"
#include "Share/ByteSize.h"
#include "Share/ToolRecord.h"
#include "Share/ToolWait.h"
#include "Share/WindowHelper.h"
#include "Share/WindowUtils.h"
#include "UI/common/CleanCacheDlg.h"
#include "UI/common/WelcomeDlg.h"
#include "UI/main/CMainDlg.h"
#include "UI/main/CleanCacheEntries.h"
#include "UI/main/LeftEntryCheck.h"
#include "UI/main/MainParts.h"
#include "UI/main/StoppingBox.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/IAccountSettings.h"
#include "frame/MainThreadDispatcher.h"
#include "frame/StartupWork.h"
#include "hwinfo/HardwareHelper.h"
#include "log/QMLog.h"
#include "net/StatEventReport.h"
#include "net/XLDownloaderHelper.h"
#include "shipped/soui/STabCtrl.h"
#include "uikit/AccountModule.h"
#include "uikit/CustomTextDlg.h"

using namespace SOUI;

namespace {

// What the stopping box names besides the tools: the flows' tasks, and the
// start-up look's bcdedit lines.
constexpr wchar_t kOnlineRunName[] = L"在线重装";
constexpr wchar_t kUsbMakingName[] = L"U盘启动盘制作";
constexpr wchar_t kLookName[] = L"BCDEdit";

}  // namespace

LRESULT CMainDlg::OnStartupDone(UINT, WPARAM, LPARAM) {
    std::wstring toolbox = account_settings::GetValue(L"Toolbox");
    if (SWindow* btn = FindChildByName(L"btn_navigation_toolbox")) {
        // Only the first character counts: "0x" and "01" hide it too.
        btn->SetVisible(!(!toolbox.empty() && toolbox[0] == L'0'), TRUE);
    }
    ::ShowWindow(m_hWnd, SW_SHOW);
    // The caption part posts this message again when a second instance hands
    // over; the deferred start-up runs once per process.
    if (!deferredInitArmed_) {
        deferredInitArmed_ = true;
        // Tools an earlier process left running (a kill, a crash) end before
        // anything of this one: the stopping box shows meanwhile.
        stopping_box::WaitWhileShown(m_hWnd,
                                     [] { return tool_record::Awaited(tool_wait::ImageToolLimitMs()); });
        SetMainTimer(kDeferredInitTimer, 0);
        // Start-up work from here on: a run's first task waits for the look.
        left_entry_check::Start(m_hWnd);
    }
    ReportNetworkAdapters();
    return 0;
}

void CMainDlg::ReportNetworkAdapters() {
    std::vector<DeviceInfo> adapters;
    if (HardwareHelper().GetNetworkAdapters(adapters) != 0 || adapters.empty())
        return;
    std::map<std::wstring, std::wstring> fields;
    for (size_t i = 0; i < adapters.size(); ++i) {
        std::wstring n = std::to_wstring(i + 1);
        fields[L"network_" + n] = adapters[i].description;
        if (!adapters[i].hardwareIds.empty())
            fields[L"network_" + n + L"_Id"] = adapters[i].hardwareIds.front();
    }
    fields[L"event_type"] = L"device";
    ReportStatEvent(L"MainWnd", L"", L"user_device", fields, L"parameter");
}

bool CMainDlg::IsDeferredInitDone() const {
    // The start-up look at an entry an earlier run left counts as start-up
    // work: a run's first task waits for both.
    return deferredInitDone_.load() && !startup_work::Busy();
}

void CMainDlg::OnTimer(int8_t id) {
    if (id != static_cast<int8_t>(kDeferredInitTimer)) {
        SetMsgHandled(FALSE);
        return;
    }
    XLDownloaderHelper::Init();
    deferredInitDone_.store(true);
    KillMainTimer(kDeferredInitTimer);
    RunDeferredDialogs();
}

void CMainDlg::OnClose() {
    // A stop or a quit is under way: the box over the window says what it
    // still waits for, or the program ends; nothing is asked again.
    MSG quit;
    if (quitting_ || ::PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE)) {
        BringWindowToFront(m_hWnd);
        return;
    }
    int tab = GetCurrentTab();
    int onlinePage = onlineRenewHandler_.GetMainHandler()->GetCurrentWorkPage();
    if (tab == kTabOnline && onlinePage == OnlineRenewMainHandler::kStartRenew) {
        // The page tells the user what the next start does; in online mode 3
        // it runs the boot entry's lines first, off the UI thread.
        onlineRenewHandler_.GetMainHandler()->GetStartRenewHandler()->OnAppQuit([this] { QuitStep(); });
        return;
    }

    bool ask = false;
    if (tab == kTabOnline) {
        ask = onlinePage != OnlineRenewMainHandler::kSelectWork;
    } else if (tab == kTabUDisk) {
        ask = IsUDiskBusy();
    }
    if (!ask) {
        QuitStep();
        return;
    }
    GlobalParamsMgr::Instance().SetClosePromptShown(true);
    // A USB download that ends under the box waits for the answer before the
    // making starts.
    UDiskRenewDownloadHandler* udisk = tab == kTabUDisk ? udiskRenewHandler_.GetDownloadHandler() : nullptr;
    if (udisk)
        udisk->BeginQuestion();
    const bool stop = AskClose();
    if (udisk)
        udisk->EndQuestion(stop);
    if (!stop) {
        GlobalParamsMgr::Instance().SetClosePromptShown(false);
        return;
    }
    // From the answer on a close asks nothing more, and the box shows over
    // whatever page the flow is on until the stop's last task and tool have
    // ended. The stop begins once the box shows; until then the question
    // still holds the online run, so that it writes no boot entry.
    quitting_ = true;
    onlineStopping_ =
        onlineRenewHandler_.GetMainHandler()->GetCurrentWorkPage() != OnlineRenewMainHandler::kSelectWork;
    onlineStopped_ = true;
    usbStopping_ = UsbStops(udisk);
    stopping_box::WaitWhileShown(
        m_hWnd, [this] { return WaitedForBeforeQuit(); },
        [this, udisk] {
            RunStop(udisk);
            GlobalParamsMgr::Instance().SetClosePromptShown(false);
        });
    QuitStep();
}

bool CMainDlg::UsbStops(UDiskRenewDownloadHandler* udisk) {
    // The USB run stops as "取消制作" stops it: the making ended, the disk
    // formatted back, before the program ends.
    const int page = udiskRenewHandler_.GetCurWorkPage();
    return udisk && (page == UDiskRenewHandler::kDownload || page == UDiskRenewHandler::kStartRenew);
}

void CMainDlg::RunStop(UDiskRenewDownloadHandler* udisk) {
    const bool udiskRuns = usbStopping_;
    // The online run stops first; what the flow reached while the question
    // was open counts, not the page it showed when the question opened. An
    // entry to take out goes off the UI thread. The USB run stops after
    // that, so that one of their boxes at a time is open.
    onlineRenewHandler_.StopForQuit([this, udisk, udiskRuns] {
        onlineStopping_ = false;
        if (udiskRuns)
            udisk->StopRun([this] { usbStopping_ = false; }, true);
    });
}

bool CMainDlg::AskClose() {
    CustomTextDlg box(L"提示", L"确定", L"取消", 320, 232);
    box.SetInterHeight(5);
    box.SetTextTop(53);
    box.AddLine(L"是否关闭软件，停止重装？").AddLine(L"停止重装不会对当前系统产生影响");
    return box.DoModal(m_hWnd) == 1;
}

void CMainDlg::QuitStep() {
    quitting_ = true;
    if (mainparts::ConfirmCloseClient(captionHandler_) != 1) {
        quitting_ = false;
        return;
    }
    // What may not be ended half-way keeps the window, showing what the
    // program waits for, until it ends (a tool until its limit passes; the
    // start-up look until kEndWaitLimitMs).
    const ULONGLONG lookDeadline = ::GetTickCount64() + left_entry_check::EndWaitLimitMs();
    stopping_box::WaitWhileShown(m_hWnd, [this, lookDeadline] {
        std::vector<std::wstring> names = WaitedForBeforeQuit();
        if (names.empty() && left_entry_check::Running() && tool_wait::Remaining(lookDeadline) > 0)
            names.push_back(kLookName);
        return names;
    });
    ::PostMessageW(m_hWnd, WM_QUIT, 0, 0);
    quitting_ = false;
    onlineStopped_ = false;
}

std::vector<std::wstring> CMainDlg::WaitedForBeforeQuit() {
    // The tools that run, named while they run; between two of them, or
    // before the first, the task of the flow that runs them.
    std::vector<std::wstring> names = tool_wait::WaitedFor();
    if (!names.empty())
        return names;
    if (onlineStopping_ || (onlineStopped_ && onlineRenewHandler_.IsRunEnding()))
        names.push_back(kOnlineRunName);
    UDiskRenewStartRenewHandler* making = udiskRenewHandler_.GetStartRenewHandler();
    if (usbStopping_ || (making && making->IsTaskRunning()))
        names.push_back(kUsbMakingName);
    return names;
}

void CMainDlg::ShowNotice(const std::wstring& confirm, int width, int height, const std::wstring& line,
                          bool succeeded) {
    CustomTextDlg box(L"提示", confirm, L"", width, height);
    box.AddLine(line);
    if (succeeded)
        box.SetMark(CustomTextDlg::Mark::Success);
    box.DoModal(m_hWnd);
}

void CMainDlg::OnCommand(UINT code, int id, HWND) {
    if (code != 0)
        return;
    switch (id) {
        case 41:
            ::ShowWindow(m_hWnd, SW_HIDE);
            break;
        case 42:
            if (::IsWindowVisible(m_hWnd)) {
                ::ShowWindow(m_hWnd, SW_HIDE);
            } else {
                BringWindowToFront(m_hWnd);
                ShowWindowZOrder(m_hWnd, HWND_TOP);
            }
            break;
        case 43:
            OnClose();
            break;
        case 666:
            CleanCache();
            break;
        case 777:
            SwitchPePlus();
            break;
        default:
            break;
    }
}

void CMainDlg::CleanCache() {
    if (!clean_cache_entries::ConfirmScheduledCancel(m_hWnd))
        return;
    {
        CustomTextDlg ask(L"提示", L"清理", L"取消", 300, 224);
        ask.AddLine(L"      清理缓存将删除历史下载的所有文").AddLine(L"件，确定继续执行该操作吗?");
        if (ask.DoModal(m_hWnd) != 1)
            return;
    }
    int tab = GetCurrentTab();
    bool allowed = (tab == kTabOnline && onlineRenewHandler_.GetMainHandler()->GetCurrentWorkPage() == 0) ||
                   (tab == kTabUDisk && udiskRenewHandler_.GetCurWorkPage() == 0);
    if (!allowed) {
        ShowNotice(L"确定", 300, 204, L"清理失败，请任务结束后重试！");
        return;
    }
    uint64_t freed = RunCleanCacheDialog();
    if (freed > 0)
        ShowNotice(L"确定", 300, 204, L"清理完成，已经释放" + ByteSize(freed).ToWString(2) + L"空间！", true);
    else
        ShowNotice(L"确定", 300, 204, L"暂无可清理的缓存！");
}

void CMainDlg::SwitchPePlus() {
    CBLLRegedit::SetEnablePePlus(!CBLLRegedit::IsEnablePePlus());
    QMLOG_INFO(L"注册表开启PE Plus状态: {}", CBLLRegedit::IsEnablePePlus() ? 1 : 0);
    ShowNotice(L"确定", 280, 184, L"修复完成，请重新运行重装流程", true);
}

void CMainDlg::RunDeferredDialogs() {
    if (GlobalParamsMgr::Instance().GetRunMode() != L"/success") {
        WelcomeDlg welcome;
        welcome.DoModal(m_hWnd);
        return;
    }
    bool adShown = RunSuccessDialog();
    if (!adShown) {
        ::PostMessageW(m_hWnd, WM_QUIT, 0, 0);
        return;
    }
    // The result dialog took the main-thread tasks and the account module's
    // notifications; the window stays, so both come back here (a sign-in
    // must reach the caption and the login dialog).
    CMainThreadDispatcher::Instance().SetWindow(m_hWnd);
    if (CBLLUserSession* session = CBLLUserSession::Instance())
        session->AttachWindow(m_hWnd);
}

uint64_t CMainDlg::RunCleanCacheDialog() {
    uint64_t freed = 0;
    for (;;) {
        CleanCacheDlg dlg;
        dlg.SetEntryTakeOut(clean_cache_entries::TakeOut);
        dlg.DoModal(m_hWnd);
        freed += dlg.GetFreedBytes();
        if (!dlg.EntriesLeft() || !clean_cache_entries::AskRetry(m_hWnd))
            return freed;
    }
}

bool CMainDlg::IsStartReinstallPageShown() {
    return GetCurrentTab() == kTabOnline &&
           onlineRenewHandler_.GetMainHandler()->GetCurrentWorkPage() == OnlineRenewMainHandler::kStartRenew;
}

namespace {

// The online run works on one of its pages before the start-reinstall page.
bool OnlineRunBeforeItsPage(OnlineRenewHandler& online, int tab) {
    const int page = online.GetMainHandler()->GetCurrentWorkPage();
    return tab == 0 && page != OnlineRenewMainHandler::kSelectWork &&
           page != OnlineRenewMainHandler::kStartRenew;
}

constexpr wchar_t kStoppingReason[] = L"正在停止重装，请稍候";

}  // namespace

LRESULT CMainDlg::OnQueryEndSession() {
    // The session may end: the page's promise is kept meanwhile.
    if (IsStartReinstallPageShown()) {
        onlineRenewHandler_.GetMainHandler()->GetStartRenewHandler()->OnSessionEnding();
    } else if (onlineRenewHandler_.GetMainHandler()->GetStartRenewHandler()->IsBusy() ||
               OnlineRunBeforeItsPage(onlineRenewHandler_, GetCurrentTab()) || UsbRunsAtSessionEnd()) {
        // The run stops as a confirmed close stops it, within the end's message.
        if (!::ShutdownBlockReasonCreate(m_hWnd, kStoppingReason))
            QMLOG_ERROR(L"ShutdownBlockReasonCreate failed: {}", ::GetLastError());
    }
    return TRUE;
}

void CMainDlg::OnEndSession(bool ending) {
    if (!ending)
        return;
    // The start-up look's take-out ends first (within its limit): the
    // steps below may take entries out too.
    if (!left_entry_check::Wait(left_entry_check::EndWaitLimitMs()))
        QMLOG_ERROR(L"启动项检查{}毫秒内未结束", left_entry_check::EndWaitLimitMs());
    OnlineRenewStartRenewHandler* startRenew = onlineRenewHandler_.GetMainHandler()->GetStartRenewHandler();
    if (IsStartReinstallPageShown()) {
        startRenew->OnSessionEnd();
    } else if (startRenew->IsBusy()) {
        // A confirmed stop takes the entries out: it ends within the end's
        // message; a failure is left to the next start.
        QMLOG_INFO(L"系统即将结束会话，等待删除启动项结束");
        startRenew->SetSessionEnding(true);
        startRenew->WaitForWork();
        ::ShutdownBlockReasonDestroy(m_hWnd);
    } else if (UsbRunsAtSessionEnd()) {
        QMLOG_INFO(L"系统即将结束会话，停止U盘启动盘制作");
        StopUsbAtSessionEnd();
        ::ShutdownBlockReasonDestroy(m_hWnd);
    } else if (OnlineRunBeforeItsPage(onlineRenewHandler_, GetCurrentTab())) {
        // Nobody answers a box now: what cannot be taken out stays recorded
        // for the next start.
        QMLOG_INFO(L"系统即将结束会话，停止重装");
        startRenew->SetSessionEnding(true);
        onlineRenewHandler_.StopForQuit();
        startRenew->WaitForWork();
        ::ShutdownBlockReasonDestroy(m_hWnd);
    }
}

bool CMainDlg::UsbRunsAtSessionEnd() {
    const int page = udiskRenewHandler_.GetCurWorkPage();
    return IsUDiskBusy() && (page == UDiskRenewHandler::kDownload || page == UDiskRenewHandler::kStartRenew);
}

void CMainDlg::StopUsbAtSessionEnd() {
    // The stop a confirmed close runs: the making ended before the disk is
    // formatted back. Its steps come through the window's messages.
    auto stopped = std::make_shared<bool>(false);
    udiskRenewHandler_.GetDownloadHandler()->StopRun([stopped] { *stopped = true; }, true);
    MSG msg;
    while (!*stopped) {
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        while (!*stopped && ::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                ::PostQuitMessage(static_cast<int>(msg.wParam));
                return;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
    }
}
