#pragma once
// The program's only top-level window: caption bar, navigation column, the
// tab control `tabctrl_main` with the three flows (online reinstall 0, USB
// boot disk 1, toolbox 2) and the bottom bar. It embeds the three containers
// and offers them every message and control event it does not consume, so
// the pages' timers and custom messages live on this window. Created hidden
// by GetInstance; the start-up continuation shows it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "UI/common/IPartHost.h"
#include "UI/online/OnlineRenewHandler.h"
#include "UI/toolbox/ToolboxHandler.h"
#include "UI/udisk/UDiskRenewHandler.h"
#include "uikit/SDlgBaseWnd.h"
#include "uikit/SPartCaption.h"  // UM_STARTUP_DONE

namespace SOUI {
class SCtrlPart;
class ISCtrlPartHandler;
}  // namespace SOUI

// Answered with 0 and otherwise ignored.
inline constexpr UINT UM_MAIN_RESERVED_140 = WM_USER + 140;
// Registers the window as a drop target, once it has shown (see OnCreate).
inline constexpr UINT UM_MAIN_REGISTER_DROP = WM_APP + 31;

// 0 when the path (UTF-8, may be null) does not exist, else non-zero.
// No caller in the program: kept as a named interface.
int PathFileExistsUtf8(const char* path);

class CMainDlg : public SOUI::SDlgBaseWnd, public IPartHost {
public:
    enum Tab { kTabOnline = 0, kTabUDisk = 1, kTabToolbox = 2 };
    static constexpr UINT_PTR kDeferredInitTimer = 60;

    // The one main window, built on the first call (hidden).
    static CMainDlg* GetInstance();
    ~CMainDlg() override;

    OnlineRenewHandler* GetOnlineRenewHandler() { return &onlineRenewHandler_; }
    UDiskRenewHandler* GetUDiskRenewHandler() { return &udiskRenewHandler_; }
    ToolboxHandler* GetToolboxHandler() { return &toolboxHandler_; }
    // The selected index of `tabctrl_main` (the argument is not used).
    int GetCurrentTab(int unused = 0);

    // ---- IPartHost ----
    HWND GetMainHwnd() override { return m_hWnd; }
    SOUI::SWindow* GetMainRoot() override { return GetRoot(); }
    bool SetMainTimer(UINT_PTR id, UINT elapseMs) override;
    void KillMainTimer(UINT_PTR id) override;
    // True once timer 60 has initialised the download SDK and no start-up
    // work (the look at an entry an earlier run left) runs; any thread.
    bool IsDeferredInitDone() const override;

    // Start-up continuation, close and commands.
    LRESULT OnStartupDone(UINT, WPARAM, LPARAM);
    void OnTimer(int8_t id);
    void OnClose();
    // Windows ends the session: on the start-reinstall page the quit step's
    // queue runs before the end (the page's own session-end steps).
    LRESULT OnQueryEndSession();
    void OnEndSession(bool ending);
    void OnCommand(UINT code, int id, HWND ctl);
    void ReportNetworkAdapters();

    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID = 0) override;
    BOOL _HandleEvent(SOUI::EventArgs* e) override;

protected:
    CMainDlg();
    // Creates the native window (hidden), makes it the main-thread
    // dispatcher's target, initialises it and centres it.
    void CreateMainWindow();

private:
    BOOL RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult);
    void SetMsgHandled(BOOL handled) { msgHandled_ = handled; }
    BOOL IsMsgHandled() const { return msgHandled_; }

    int OnCreate(LPCREATESTRUCT cs);
    BOOL OnInitDialog(HWND focus, LPARAM lParam);
    void ApplyCaptionLook();
    void CenterOnWorkArea();
    LRESULT OnGetMinMaxInfoMain(LPARAM lParam);
    void OnSize(UINT type);
    LRESULT OnRunOnUi(UINT, WPARAM, LPARAM);
    LRESULT OnRunOnUiText(UINT, WPARAM, LPARAM);
    BOOL OnNavigation(SOUI::EventArgs* e);
    // Busy rules of the two flows (a tab switch is refused, the close asks).
    bool IsOnlineBusy();
    bool IsUDiskBusy();
    // The USB flow downloads or makes its disk (the session's end stops it).
    bool UsbRunsAtSessionEnd();
    // Runs the USB flow's stop and serves the window until it has ended.
    void StopUsbAtSessionEnd();
    bool AskClose();
    // The stop a confirmed close runs: the online run's, then the USB run's
    // when `udisk` (the USB tab's download page) is given and it runs.
    void RunStop(UDiskRenewDownloadHandler* udisk);
    // Whether a confirmed close stops the USB run (`udisk` as above).
    bool UsbStops(UDiskRenewDownloadHandler* udisk);
    void QuitStep();
    // What a quit still waits for: the tools that run, else the flows' tasks
    // that still stop or end.
    std::vector<std::wstring> WaitedForBeforeQuit();
    // The online tab shows the start-reinstall page.
    bool IsStartReinstallPageShown();
    void CleanCache();
    void SwitchPePlus();
    void RunDeferredDialogs();
    // The reinstall-result dialog; whether its advertisement was shown.
    bool RunSuccessDialog();
    // The cache-cleaning dialog; the bytes it freed.
    uint64_t RunCleanCacheDialog();
    // A box with one line and one button; `succeeded` gives it the success mark.
    void ShowNotice(const std::wstring& confirm, int width, int height, const std::wstring& line,
                    bool succeeded = false);

    BOOL msgHandled_ = TRUE;
    int layoutReady_ = 0;
    SOUI::SCtrlPart* captionPart_ = nullptr;
    SOUI::SCtrlPart* bottomPart_ = nullptr;
    SOUI::ISCtrlPartHandler* captionHandler_ = nullptr;
    SOUI::ISCtrlPartHandler* bottomHandler_ = nullptr;
    OnlineRenewHandler onlineRenewHandler_;
    UDiskRenewHandler udiskRenewHandler_;
    ToolboxHandler toolboxHandler_;
    std::atomic<bool> deferredInitDone_{false};
    bool deferredInitArmed_ = false;
    // A confirmed stop or the quit's wait runs: a close asks nothing more.
    bool quitting_ = false;
    // The parts of a confirmed stop that have not ended yet.
    bool onlineStopping_ = false;
    // A confirmed stop stopped the online run: the quit waits for its end.
    bool onlineStopped_ = false;
    bool usbStopping_ = false;
    bool dropPending_ = false;  // registered as a drop target when the window shows
    void RegisterDrop();
};
