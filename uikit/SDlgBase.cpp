/*
 * Runs a dialog modally with an entry on the modal window stack and, over a visible owner, a mask
 * window between the owner and the dialog. DoModal sets this up, runs the toolkit's loop and takes
 * down what is left, while EndDialog already hides the mask and leaves the stack. During the run a
 * timer keeps the mask on the owner's rectangle. Messages are offered to reflection first, then to
 * the dialog's own cases and its receivers, and last to the toolkit and the DPI handler.
 */
#include "uikit/SDlgBase.h"

#include <algorithm>

#include <dwmapi.h>

#include "frame/UiTheme.h"
#include "uikit/CModalWndStack.h"
#include "uikit/HostWndCommon.h"
#include "uikit/SDlgBaseWnd.h"
#include "res/UiTables.h"

namespace SOUI {

SDlgBase::SDlgBase(const wchar_t* layoutName)
    : SHostDialog(layoutName), theme_(GetStyleTheme()), maskLayout_(ResourcePathTable.LAYOUTGLOBAL.dlg_mask) {
    stylePool_.Attach(new SStylePool());
}

SDlgBase::~SDlgBase() {
    uikit::ReleaseThemeStyle(stylePool_);
    // The tooltip manager is reached through the window, so it is released here only if that
    // window still exists.
    if (m_hWnd && ::IsWindow(m_hWnd))
        uikit::ReleaseMgrTooltip(*this);
}

// Removes the first match only: a window added twice stays registered once. An unknown window is
// ignored.
void SDlgBase::RemoveMsgReceiver(SWindow* w) {
    auto it = std::find(receivers_.begin(), receivers_.end(), w);
    if (it != receivers_.end())
        receivers_.erase(it);
}

SMgrTooltip* SDlgBase::GetMgrTooltip() const {
    return uikit::GetMgrTooltip(*this);
}

// During a modal run the dialog's own loop is the one that pumps messages, so a filter added to
// the application's loop would see nothing.
SMessageLoop* SDlgBase::GetMsgLoop() {
    if (inModalLoop_)
        return &modalLoop_;
    return App() ? App()->GetMsgLoop() : SHostDialog::GetMsgLoop();
}

BOOL SDlgBase::InitFromXml(pugi::xml_node node) {
    // The styles must be in the pool before the toolkit builds controls from the same node.
    uikit::ApplyThemeStyle(stylePool_, node, theme_);
    return SHostDialog::InitFromXml(node);
}

int SDlgBase::EndByStack() {
    EndDialog(kEndByStack);
    return kEndByStack;
}

// Needs owner_ to be set, which DoModal does before its call. An owner that gives margins gets
// exactly those. One that neither answers nor is layered gets 7 pixels on each side, so (100, 100,
// 500, 400) becomes (93, 93, 507, 407). In the remaining cases the mask matches the window
// rectangle.
CRect SDlgBase::GetMaskRect(CPoint* corner) const {
    bool layered = (::GetWindowLongPtrW(owner_, GWL_EXSTYLE) & WS_EX_LAYERED) != 0;
    bool answered = false;
    MaskQueryInfo info;
    ::SendMessageW(owner_, UM_QUERY_MASK_INFO, reinterpret_cast<WPARAM>(&answered),
                   reinterpret_cast<LPARAM>(&info));
    if (corner)
        *corner = CPoint(info.cornerX, info.cornerY);
    CRect rc;
    ::GetWindowRect(owner_, &rc);
    if (info.hasMargins)
        rc.InflateRect(info.leftMargin, info.topMargin, info.rightMargin, info.bottomMargin);
    else if (!layered && !answered)
        rc.InflateRect(7, 7);
    return rc;
}

INT_PTR SDlgBase::DoModal(HWND owner) {
    CModalWndStack::Instance()->Push(this);
    // Read before the owner is disabled, as disabling a window can take the focus away from it.
    HWND focus = ::GetFocus();
    bool ownerHadFocus = owner && focus && (focus == owner || ::IsChild(owner, focus));
    HWND runOwner = owner;
    // Without a visible owner other than the desktop there is nothing to cover, and the dialog
    // runs directly over the window it was given. The same happens when the mask cannot be
    // created.
    if (useMask_ && owner && owner != ::GetDesktopWindow() && ::IsWindowVisible(owner)) {
        owner_ = owner;
        CPoint corner;
        CRect rc = GetMaskRect(&corner);
        mask_ = std::make_shared<SDlgBaseWnd>(maskLayout_.c_str());
        if (mask_->Create(owner, WS_POPUP, 0, rc.left, rc.top, rc.Width(), rc.Height())) {
            if (corner.x != -1 || corner.y != -1) {
                if (SWindow* bg = mask_->FindChildByName(ControlNameTable.bg_mask))
                    bg->SetAttribute(L"round", SStringW::Format(L"%d,%d", corner.x, corner.y));
            }
            BOOL off = TRUE;
            ::DwmSetWindowAttribute(mask_->m_hWnd, DWMWA_TRANSITIONS_FORCEDISABLED, &off, sizeof(off));
            mask_->ShowWindow(SW_SHOWNOACTIVATE);
            ::EnableWindow(owner, FALSE);
            ::EnableWindow(mask_->m_hWnd, FALSE);
            // The mask is owned by the owner and the dialog by the mask. Windows keeps owned
            // windows above their owner, so the order is owner, mask, dialog.
            runOwner = mask_->m_hWnd;
        } else {
            mask_.reset();
        }
    }
    // Set around the run only, because GetMsgLoop uses it to choose between the two loops.
    inModalLoop_ = true;
    INT_PTR code = SHostDialog::DoModal(runOwner);
    inModalLoop_ = false;
    // A run that never reached EndDialog (no window, or WM_QUIT) leaves the stack
    // here, so the top windows do not stay disabled.
    CModalWndStack::Instance()->PopWithMode(this, 1);
    if (mask_) {
        mask_->ShowWindow(SW_HIDE);
        mask_->DestroyWindow();
        mask_.reset();
        ::SetForegroundWindow(owner);
        ::EnableWindow(owner, TRUE);
        // Comes after the owner is enabled, since a disabled window cannot take the focus. The
        // focus goes to the owner itself, even if one of its children had it before.
        if (ownerHadFocus)
            ::SetFocus(owner);
    }
    return code;
}

INT_PTR SDlgBase::DoModalOnTop() {
    CModalWndStack* stack = CModalWndStack::Instance();
    HWND owner = stack->GetTopOwner();
    if (owner == ::GetDesktopWindow() && !stack->GetTopWindows().empty())
        owner = stack->GetTopWindows().back();
    return DoModal(owner);
}

// The timer stops first, so no further tick moves the mask while the dialog closes.
void SDlgBase::EndDialog(INT_PTR code) {
    if (mask_ && m_hWnd)
        KillTimer(kMaskTimer);
    // The mask goes with the dialog, not after the dialog's window has been
    // taken down: on a display that can take seconds (Wine waits for the
    // window manager to withdraw the dialog), with the mask still over the owner.
    if (mask_ && mask_->m_hWnd && IsModalRunning())
        mask_->ShowWindow(SW_HIDE);
    CModalWndStack::Instance()->Pop(this);
    SHostDialog::EndDialog(code);
}

// The timer also starts when there is no mask; OnMaskTimer then declines its ticks. The result of
// the registered handler is dropped.
void SDlgBase::OnInitDialog(HWND focus, LPARAM lParam) {
    SetTimer(kMaskTimer, kMaskTimerMs);
    auto it = handlers_.find(WM_INITDIALOG);
    if (it != handlers_.end() && it->second)
        it->second(this, reinterpret_cast<WPARAM>(focus), lParam);
}

void SDlgBase::RunBaseInitDialog(HWND focus, LPARAM lParam) {
    OnInitDialog(focus, lParam);
    LRESULT r = 0;
    // The DPI handler gets the message only if the toolkit left it unhandled and the layout is
    // measured in dp, as at the end of ProcessWindowMessage. Fitting to the content comes last,
    // after all initialisation.
    if (!SHostDialog::ProcessWindowMessage(m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus), lParam,
                                           r) &&
        GetDefaultUnit() == unit_dp)
        SDpiHandler<SDlgBase>::ProcessWindowMessage(m_hWnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(focus),
                                                    lParam, r);
    FitToContent();
}

bool SDlgBase::OnMaskTimer(UINT_PTR id) {
    if (id != kMaskTimer || !mask_ || !mask_->m_hWnd)
        return false;
    // Asks the owner again on each tick, so a moved or resized owner, or a changed answer, is
    // picked up within one interval. The mask is touched only when the rectangles differ, and its
    // z-order and activation stay as they are.
    CRect want = GetMaskRect();
    CRect now;
    mask_->GetWindowRect(&now);
    if (want != now)
        mask_->SetWindowPos(nullptr, want.left, want.top, want.Width(), want.Height(),
                            SWP_NOZORDER | SWP_NOACTIVATE);
    return true;
}

BOOL SDlgBase::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    if (ReflectNotifications(uMsg, wParam, lParam, lResult))
        return TRUE;
    switch (uMsg) {
        case WM_CREATE:
            SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
            // A result other than 0 means that the creation failed, so there is no window to give
            // a tooltip to.
            if (lResult == 0 && ownTooltip_)
                uikit::ReplaceToolTip(*this);
            return TRUE;
        case WM_DESTROY:
            if (ownTooltip_)
                uikit::ReleaseMgrTooltip(*this);
            break;  // goes on to the toolkit
        case WM_INITDIALOG:
            RunBaseInitDialog(reinterpret_cast<HWND>(wParam), lParam);
            lResult = 0;
            // RunBaseInitDialog has already passed the message to the toolkit; a break here would
            // have it handled a second time.
            return FALSE;  // goes on (to the window's default handling)
        case WM_DISPLAYCHANGE:
            uikit::FitToMinSize(*this, lParam);
            lResult = 0;
            return TRUE;
        case WM_COPYDATA:
        case WM_COMMAND:
            if (uikit::ForwardToReceivers(receivers_, uMsg, wParam, lParam, lResult))
                return TRUE;
            break;
        case WM_TIMER:
            // The mask's tick is used up here, so receivers see only other timers, or this one
            // while no mask exists.
            if (OnMaskTimer(wParam)) {
                lResult = 0;
                return TRUE;
            }
            if (uikit::ForwardToReceivers(receivers_, uMsg, wParam, lParam, lResult))
                return TRUE;
            break;
        default:
            // Receivers come before the toolkit, and one that handles the message ends the
            // processing. Other messages below WM_USER go straight to the toolkit.
            if (uMsg >= WM_USER && uikit::ForwardToReceivers(receivers_, uMsg, wParam, lParam, lResult))
                return TRUE;
            break;
    }
    if (SHostDialog::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    if (GetDefaultUnit() == unit_dp &&
        SDpiHandler<SDlgBase>::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID))
        return TRUE;
    return FALSE;
}

}  // namespace SOUI
