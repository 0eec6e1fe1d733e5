/*
 * Builds the program's main window on first request and routes what reaches it. Creation sends
 * WM_INITDIALOG by hand, which fills the caption and bottom parts, wires the navigation buttons
 * and initialises the three pages. After that, messages and control events are tried here first,
 * then by the online, USB and toolbox pages in that order, and last by the base class. The busy
 * state of the online and USB pages decides whether a tab switch is allowed. Worker threads reach
 * the window through queued calls that it runs on its own thread.
 */
#include "UI/main/CMainDlg.h"

#include <ole2.h>
#include <shlwapi.h>

#include <memory>
#include <string>

#include "BLL/CBLLRegedit.h"
#include "Share/ByteSize.h"
#include "Share/CodePage.h"
#include "Share/EventReportParams.h"
#include "Share/Utf8Paths.h"
#include "Share/WindowHelper.h"
#include "Share/WindowUtils.h"
#include "UI/common/SDlgSuccess.h"
#include "UI/common/UiTextCall.h"
#include "UI/main/MainParts.h"
#include "frame/FirstWindow.h"
#include "frame/GlobalParamsMgr.h"
#include "frame/IAccountSettings.h"
#include "frame/MainThreadDispatcher.h"
#include "frame/RunOnUiThread.h"
#include "log/QMLog.h"
#include "shipped/soui/STabCtrl.h"
#include "uikit/CModalWndStack.h"
#include "uikit/CustomTextDlg.h"
#include "uikit/SCtrlPart.h"

using namespace SOUI;

namespace {

// Set by GetInstance before the native window exists; a second call finds it and builds nothing.
CMainDlg* g_mainDlg = nullptr;

// The order matches the Tab values: OnInitDialog stores the array index in each button, and
// OnNavigation uses it as the tab to select.
const wchar_t* const kNavButtons[] = {L"btn_navigation_online_renew", L"btn_navigation_udisk_renew",
                                      L"btn_navigation_toolbox"};

// Compares without regard to case; an empty text matches nothing, so a missing setting counts as
// "no".
bool FirstCharIs(const std::wstring& text, wchar_t c) {
    return !text.empty() && ::towlower(text[0]) == ::towlower(c);
}

}  // namespace

int PathFileExistsUtf8(const char* path) {
    // Malformed UTF-8 names no path.
    if (!path || !IsValidUtf8(path))
        return FALSE;
    return PathExistsUtf8(path) ? TRUE : FALSE;
}

CMainDlg::CMainDlg() : SDlgBaseWnd(L"LAYOUT:XML_MAINWND") {}

CMainDlg::~CMainDlg() {
    // The caption bar made this window the program's main window: undo that,
    // and end the window before its parts lose their handlers.
    if (m_hWnd && CModalWndStack::Instance()->GetMainWindow() == m_hWnd)
        CModalWndStack::Instance()->SetMainWindow(nullptr);
    // Undone while m_hWnd still names the window, since the stack is told by handle.
    if (m_hWnd)
        CModalWndStack::Instance()->UnregisterTopWindow(m_hWnd);
    // DestroyWindow sends its last messages synchronously, so the parts stop being receivers
    // before it runs.
    ClearMsgReceivers();
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        ::RevokeDragDrop(m_hWnd);
        DestroyWindow();
    }
    // The handlers made in OnInitDialog are owned here and outlive the window, because the parts
    // may still use them while it is being destroyed.
    delete captionHandler_;
    captionHandler_ = nullptr;
    delete bottomHandler_;
    bottomHandler_ = nullptr;
}

// The pointer is stored before CreateMainWindow runs, so code that asks for the window during its
// creation gets this same object instead of a second one. There is no lock, so the first call
// belongs on the UI thread. When creation fails the object is still returned, with no window
// handle.
CMainDlg* CMainDlg::GetInstance() {
    if (g_mainDlg)
        return g_mainDlg;
    g_mainDlg = new CMainDlg();
    g_mainDlg->CreateMainWindow();
    return g_mainDlg;
}

void CMainDlg::CreateMainWindow() {
    Create(nullptr, WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 0, 0,
           0);
    if (!m_hWnd) {
        QMLOG_ERROR(L"main window: creation failed, error {}", ::GetLastError());
        return;
    }
    // The dispatcher gets its target before WM_INITDIALOG is sent, so page initialisation can
    // already rely on it.
    CMainThreadDispatcher::Instance().SetWindow(m_hWnd);
    ::SendMessageW(m_hWnd, WM_INITDIALOG, 0, 0);
    // Comes after initialisation, so the position is worked out from the size the window has by
    // then.
    CenterOnWorkArea();
}

void CMainDlg::CenterOnWorkArea() {
    RECT rc{};
    ::GetWindowRect(m_hWnd, &rc);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    // Without monitor facts the window stays where it was created.
    if (!::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi))
        return;
    const RECT& wa = mi.rcWork;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // Half of the free space goes on each side. With a work area of 1920 by 1040 at 0,0 and a
    // window of 900 by 600, x is 510 and y is 220; on a monitor whose work area starts at 1920, x
    // becomes 2430.
    int x = wa.left + ((wa.right - wa.left) - w) / 2;
    int y = wa.top + ((wa.bottom - wa.top) - h) / 2;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

int CMainDlg::GetCurrentTab(int) {
    auto* tab = FindChildByName2<STabCtrl>(L"tabctrl_main");
    // A missing tab control reads as 0, the same value as the online tab.
    return tab ? tab->GetCurSel() : 0;
}

// False when there is no window or Windows refuses the timer. Setting an id that already runs
// replaces that timer. RouteMessage hands OnTimer just the low byte as a signed number: 60 arrives
// as 60, but 300 would arrive as 44, so an id meant for OnTimer must lie within 0 to 127.
bool CMainDlg::SetMainTimer(UINT_PTR id, UINT elapseMs) {
    return m_hWnd && ::SetTimer(m_hWnd, id, elapseMs, nullptr) != 0;
}

void CMainDlg::KillMainTimer(UINT_PTR id) {
    if (m_hWnd)
        ::KillTimer(m_hWnd, id);
}

// ---- message dispatch ----

BOOL CMainDlg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD) {
    // A handler may open a modal box or send a message, which enters here again before the outer
    // call has read its flag. Putting the old value back on the way out keeps the inner message
    // from changing the outer one's result.
    BOOL saved = msgHandled_;
    BOOL ret = RouteMessage(hWnd, uMsg, wParam, lParam, lResult);
    msgHandled_ = saved;
    return ret;
}

// An entry counts as handled unless its call clears the flag with SetMsgHandled(FALSE). In that
// case the routing goes on below, so the pages and the base class can see the message too.
#define MAIN_ENTRY(cond, call) \
    if (cond) {                \
        SetMsgHandled(TRUE);   \
        call;                  \
        if (IsMsgHandled())    \
            return TRUE;       \
    }

// The first taker ends the routing, so the order of the entries matters. WM_SHOWWINDOW and
// WM_COMMAND are acted on here and still passed down.
BOOL CMainDlg::RouteMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult) {
    MAIN_ENTRY(uMsg == WM_CREATE, lResult = OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam)))
    // Posted: taken once the showing (and the first drawing) is over.
    MAIN_ENTRY(uMsg == WM_SHOWWINDOW && wParam && dropPending_,
               (::PostMessageW(m_hWnd, UM_MAIN_REGISTER_DROP, 0, 0), SetMsgHandled(FALSE)))
    MAIN_ENTRY(uMsg == UM_MAIN_REGISTER_DROP, (dropPending_ ? RegisterDrop() : void(), lResult = 0))
    MAIN_ENTRY(uMsg == WM_INITDIALOG, lResult = OnInitDialog(reinterpret_cast<HWND>(wParam), lParam))
    MAIN_ENTRY(uMsg == WM_CLOSE, (OnClose(), lResult = 0))
    MAIN_ENTRY(uMsg == WM_QUERYENDSESSION, lResult = OnQueryEndSession())
    MAIN_ENTRY(uMsg == WM_ENDSESSION, (OnEndSession(wParam != FALSE), lResult = 0))
    MAIN_ENTRY(uMsg == WM_COMMAND, (OnCommand(HIWORD(wParam), LOWORD(wParam), reinterpret_cast<HWND>(lParam)),
                                    SetMsgHandled(FALSE), lResult = 0))
    MAIN_ENTRY(uMsg == WM_SIZE, (OnSize(static_cast<UINT>(wParam)), lResult = 0))
    MAIN_ENTRY(uMsg == WM_TIMER, (OnTimer(static_cast<int8_t>(wParam & 0xFF)), lResult = 0))
    MAIN_ENTRY(uMsg == WM_GETMINMAXINFO, lResult = OnGetMinMaxInfoMain(lParam))
    MAIN_ENTRY(uMsg == UM_STARTUP_DONE, lResult = OnStartupDone(uMsg, wParam, lParam))
    MAIN_ENTRY(uMsg == UM_MAIN_RESERVED_140, lResult = 0)
    MAIN_ENTRY(uMsg == UM_RUN_ON_UI_TEXT, lResult = OnRunOnUiText(uMsg, wParam, lParam))
    MAIN_ENTRY(uMsg == UM_RUN_ON_UI, lResult = OnRunOnUi(uMsg, wParam, lParam))
    if (ReflectNotifications(uMsg, wParam, lParam, lResult))
        return TRUE;
    // A message or timer id used by two pages goes to the earlier one if that page reports it as
    // handled, so ids must not clash between pages.
    if (onlineRenewHandler_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))
        return TRUE;
    if (udiskRenewHandler_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))
        return TRUE;
    if (toolboxHandler_.ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult))
        return TRUE;
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult);
}

#undef MAIN_ENTRY

// Caption buttons are recognised by control name, and just for click events; everything else is
// offered to the pages and then to the base class.
BOOL CMainDlg::_HandleEvent(EventArgs* e) {
    if (e->GetID() == EventCmd::EventID) {
        const SStringW& name = e->nameFrom;
        if (name == L"btn_close") {
            OnClose();
            return TRUE;
        }
        // Other names give 0 and fall through to the pages. "btn_min" gives SC_MINIMIZE, sent as a
        // system command so that Windows changes the window state; OnSize then sees the resulting
        // WM_SIZE.
        UINT cmd = name == L"btn_min"       ? SC_MINIMIZE
                   : name == L"btn_max"     ? SC_MAXIMIZE
                   : name == L"btn_restore" ? SC_RESTORE
                                            : 0;
        if (cmd) {
            ::SendMessageW(m_hWnd, WM_SYSCOMMAND, cmd, 0);
            return TRUE;
        }
    }
    if (onlineRenewHandler_._HandleEvent(e))
        return TRUE;
    if (udiskRenewHandler_._HandleEvent(e))
        return TRUE;
    if (toolboxHandler_._HandleEvent(e))
        return TRUE;
    return SDlgBaseWnd::_HandleEvent(e);
}

// ---- creation ----

int CMainDlg::OnCreate(LPCREATESTRUCT) {
    // Leaves WM_CREATE unhandled, so the pages and the base class still receive it.
    SetMsgHandled(FALSE);
    // The first registration starts OLE's marshalling (about 20 ms under
    // Wine): while the program's start waits for this window, it comes once
    // the window has shown, when nothing can have been dragged onto it yet.
    if (first_window::IsHeld())
        dropPending_ = true;
    else
        RegisterDrop();
    return 0;
}

void CMainDlg::RegisterDrop() {
    // Cleared first: several show messages may have posted the registration more than once, and
    // the later ones then do nothing.
    dropPending_ = false;
    // OLE must already be initialised on this thread. A failure is logged and shown, and the
    // window carries on without accepting drops.
    HRESULT hr = ::RegisterDragDrop(m_hWnd, GetDropTarget());
    if (FAILED(hr)) {
        QMLOG_ERROR(L"main window: RegisterDragDrop failed, 0x{:08X}", static_cast<uint32_t>(hr));
        ::MessageBoxW(nullptr, L"Error:主窗口无法注册拖拽", L"提示", MB_OK);
    }
}

// Runs once, from the WM_INITDIALOG that CreateMainWindow sends. The parts come first, then the
// starting tab, then the pages, and the colours last.
BOOL CMainDlg::OnInitDialog(HWND, LPARAM) {
    captionPart_ = FindChildByName2<SCtrlPart>(L"part_caption");
    bottomPart_ = FindChildByName2<SCtrlPart>(L"part_bottom");

    for (int i = 0; i < 3; ++i) {
        SWindow* btn = FindChildByName(kNavButtons[i]);
        if (!btn)
            continue;
        // The index kept here is what OnNavigation reads back as the target tab.
        btn->SetUserData(static_cast<ULONG_PTR>(i));
        btn->SubscribeEvent(EventCmd::EventID, [this](EventArgs* e) { return OnNavigation(e) != FALSE; });
    }
    if (SWindow* online = FindChildByName(kNavButtons[0]))
        online->SetCheck(TRUE);

    if (captionPart_)
        AddMsgReceiver(captionPart_);
    if (bottomPart_)
        AddMsgReceiver(bottomPart_);
    captionHandler_ = mainparts::MakeCaptionHandler(this, captionPart_);
    bottomHandler_ = mainparts::MakeBottomHandler(this, bottomPart_);
    // The layouts are set before ApplyCaptionLook runs, because it looks up controls inside the
    // parts.
    if (captionPart_)
        captionPart_->SetAttribute(SStringW(L"src"), SStringW(L"LAYOUTGLOBAL:part_main_caption"));
    if (bottomPart_)
        bottomPart_->SetAttribute(SStringW(L"src"), SStringW(L"LAYOUTGLOBAL:part_main_bottom"));
    if (captionPart_ && captionHandler_)
        captionPart_->SetPartHandler(captionHandler_);
    if (bottomPart_ && bottomHandler_)
        bottomPart_->SetPartHandler(bottomHandler_);

    // Both conditions are needed: run mode "/success" and a Toolbox setting that starts with 1. A
    // value of "1" opens the toolbox tab; "0" or an empty value stays on the online tab.
    if (GlobalParamsMgr::Instance().GetRunMode() == L"/success" &&
        FirstCharIs(account_settings::GetValue(L"Toolbox"), L'1')) {
        // This switch does not pass through OnNavigation, so the button checks are set by hand to
        // agree with the tab.
        for (int i = 0; i < 3; ++i)
            if (SWindow* btn = FindChildByName(kNavButtons[i]))
                btn->SetCheck(i == kTabToolbox);
        if (auto* tab = FindChildByName2<STabCtrl>(L"tabctrl_main"))
            tab->SetCurSel(kTabToolbox);
    }

    // OnSize still toggles the visibility of these two buttons; the zero size keeps them from
    // taking room even when visible.
    for (const wchar_t* name : {L"btn_max", L"btn_restore"})
        if (SWindow* w = FindChildByName(name))
            w->SetAttribute(SStringW(L"size"), SStringW(L"0,0"));

    onlineRenewHandler_.Init(this);
    udiskRenewHandler_.InitPage(this);
    toolboxHandler_.InitPage(this);

    if (IEventReportParams* params = GetEventReportParams())
        params->SetField(L"function_module", L"system_recovery");

    // WM_COPYDATA from processes of lower integrity stays filtered: the
    // program runs elevated, so a second instance's hand-over still arrives.

    layoutReady_ = 1;
    // Lets WM_INITDIALOG travel on to the pages and the base class.
    SetMsgHandled(FALSE);

    ApplyCaptionLook();

    // Writes the default just when no value is stored, so an existing choice survives the start.
    if (!CBLLRegedit::HasEnablePePlus())
        CBLLRegedit::SetEnablePePlus(false);
    return 0;
}

// Restyles the controls by name after the parts have their layouts; a name the layout lacks is
// skipped.
void CMainDlg::ApplyCaptionLook() {
    if (SWindow* w = FindChildByName(L"wnd_caption"))
        w->SetVisible(TRUE);
    if (captionPart_) {
        for (const wchar_t* name : {L"icon_logo", L"text_title"})
            if (SWindow* w = captionPart_->FindChildByName(name))
                w->SetVisible(FALSE);
        struct {
            const wchar_t* name;
            const wchar_t* skin;
        } skins[] = {{L"btn_min", L"skin_btn_minimize_white"},
                     {L"btn_max", L"skin_btn_maximize_white"},
                     {L"btn_restore", L"skin_btn_maximize_white"},
                     {L"btn_close", L"skin_btn_close_white"},
                     {L"btn_menu", L"skin_btn_menu_white"}};
        for (const auto& s : skins)
            if (SWindow* w = captionPart_->FindChildByName(s.name))
                w->SetAttribute(SStringW(L"skin"), SStringW(s.skin));
        if (SWindow* w = captionPart_->FindChildByName(L"btn_sign"))
            w->SetAttribute(SStringW(L"colorText"), SStringW(L"#FFFFFF"));
    }
    if (bottomPart_) {
        for (const wchar_t* name : {L"btn_web", L"btn_customer", L"btn_update", L"version"})
            if (SWindow* w = bottomPart_->FindChildByName(name))
                w->SetAttribute(SStringW(L"colorText"), SStringW(L"#999999"));
    }
}

LRESULT CMainDlg::OnGetMinMaxInfoMain(LPARAM lParam) {
    auto* mmi = reinterpret_cast<MINMAXINFO*>(lParam);
    // The base fills the structure first; the maximised position and size are then overwritten,
    // and its other fields stay as the base left them.
    SHostWnd::OnGetMinMaxInfo(WM_GETMINMAXINFO, 0, lParam);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    if (::GetMonitorInfoW(::MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &mi)) {
        const int margin = 10;
        const RECT& wa = mi.rcWork;
        const RECT& mon = mi.rcMonitor;
        // The position is relative to the monitor, hence the subtraction. With a monitor of 1920
        // by 1080 at 0,0 and a 40 pixel taskbar at the bottom, the position is -10,-10 and the
        // size 1940 by 1060: the work area plus 10 pixels on every side.
        mmi->ptMaxPosition.x = wa.left - mon.left - margin;
        mmi->ptMaxPosition.y = wa.top - mon.top - margin;
        mmi->ptMaxSize.x = (wa.right - wa.left) + 2 * margin;
        mmi->ptMaxSize.y = (wa.bottom - wa.top) + 2 * margin;
    }
    return 0;
}

// ---- navigation and size ----

bool CMainDlg::IsOnlineBusy() {
    // Any page past the selection page counts as busy, whether or not a task is running on it.
    return onlineRenewHandler_.GetMainHandler()->GetCurrentWorkPage() != OnlineRenewMainHandler::kSelectWork;
}

// Unlike the online flow, a finished task on the start page counts as free, so the user can leave
// without going back first.
bool CMainDlg::IsUDiskBusy() {
    int page = udiskRenewHandler_.GetCurWorkPage();
    if (page == UDiskRenewHandler::kSelectWork)
        return false;
    if (page == UDiskRenewHandler::kStartRenew && udiskRenewHandler_.GetStartRenewHandler()->IsTaskFinished())
        return false;
    return true;
}

// Returns FALSE on every path, so the subscriber reports the click as not consumed.
BOOL CMainDlg::OnNavigation(EventArgs* e) {
    auto* sender = dynamic_cast<SWindow*>(e->sender);
    auto* tab = FindChildByName2<STabCtrl>(L"tabctrl_main");
    if (!sender || !tab)
        return FALSE;
    int target = static_cast<int>(sender->GetUserData());
    // A click on the current tab neither reloads its page nor runs the busy checks.
    if (target == tab->GetCurSel())
        return FALSE;

    // A flow's own tab is not checked against that flow, so the user can always return to a
    // running task. While a USB disk is being made, a click on the online tab gives 2 and the box
    // names the USB task; for the toolbox both flows count, the online one first.
    int refusal = 0;  // 1 online busy, 2 USB busy
    if (target == kTabOnline) {
        refusal = IsUDiskBusy() ? 2 : 0;
    } else if (target == kTabUDisk) {
        refusal = IsOnlineBusy() ? 1 : 0;
    } else if (target == kTabToolbox) {
        refusal = IsOnlineBusy() ? 1 : IsUDiskBusy() ? 2 : 0;
    }
    if (refusal) {
        CustomTextDlg box(L"提示", L"好的", L"", 320, 194);
        if (refusal == 1)
            box.AddLine(L"正在检测系统重装环节，请等待任务结").AddLine(L"束后再重试");
        else
            box.AddLine(L"正在制作U盘启动盘，请等待任务结束后").AddLine(L"再重试");
        box.DoModal(m_hWnd);
        // The refusal leaves before the tab or the button checks are touched.
        return FALSE;
    }

    tab->SetCurSel(target);
    if (target == kTabOnline) {
        onlineRenewHandler_.ShowMainPage();
    } else if (target == kTabToolbox) {
        if (SWindow* page = toolboxHandler_.GetPageWindow())
            if (SWindow* scroll = page->FindChildByName(L"scrollview"))
                scroll->SetFocus();
        // The toolbox is reloaded on each switch to it made here.
        toolboxHandler_.Reload();
    }
    // The checks of the whole column are cleared before the sender's is set, so one button stays
    // marked.
    for (const wchar_t* name : kNavButtons)
        if (SWindow* btn = FindChildByName(name))
            btn->SetCheck(FALSE);
    sender->SetCheck(TRUE);
    return FALSE;
}

void CMainDlg::OnSize(UINT type) {
    // The message is passed on, since the pages and the base class need the new size too.
    SetMsgHandled(FALSE);
    // WM_SIZE can arrive during creation, before OnInitDialog has set up the controls.
    if (!layoutReady_)
        return;
    SWindow* restore = FindChildByName(L"btn_restore");
    SWindow* max = FindChildByName(L"btn_max");
    // Just one of the two buttons is made visible, depending on the state; minimising matches
    // neither case and leaves them as they were.
    if (type == SIZE_MAXIMIZED) {
        if (restore)
            restore->SetVisible(TRUE);
        if (max)
            max->SetVisible(FALSE);
    } else if (type == SIZE_RESTORED) {
        if (restore)
            restore->SetVisible(FALSE);
        if (max)
            max->SetVisible(TRUE);
    }
}

// ---- calls from workers ----

// Both run only calls queued for this window under the id they carry:
// another process may send these messages with any wParam.
LRESULT CMainDlg::OnRunOnUi(UINT uMsg, WPARAM wParam, LPARAM) {
    RunQueuedUiCall(m_hWnd, uMsg, wParam);
    return 0;
}

LRESULT CMainDlg::OnRunOnUiText(UINT uMsg, WPARAM wParam, LPARAM) {
    // The message id goes along with the call id, so a text call is looked up under its own
    // message and not under that of the plain calls.
    RunQueuedUiCall(m_hWnd, uMsg, wParam);
    return 0;
}

bool CMainDlg::RunSuccessDialog() {
    SDlgSuccess dlg;
    dlg.DoModal(m_hWnd);
    // Read after the modal loop has ended, while the dialog object still exists.
    return dlg.IsAdShown();
}
