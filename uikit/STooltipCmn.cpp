/*
 * Runs two tooltip windows from hover to hide. UpdateTip stores a control's id, rectangle and
 * text; a mouse move seen by RelayEvent then places the hidden window and starts the delay timer.
 * When that timer fires, Show sizes and displays the window and the span timer starts, which ends
 * in Hide. Hide drops the rectangle and the text, so UpdateTip has to supply them again before the
 * window can reappear.
 */
#include "uikit/STooltipCmn.h"

#include "uikit/SMgrTooltip.h"
#include "res/UiTables.h"

namespace SOUI {

namespace {
// Tests for four zeros, not for an empty area: {10,10,10,30} has no width and still is not null
// here.
bool IsNullRect(const CRect& rc) {
    return rc.left == 0 && rc.top == 0 && rc.right == 0 && rc.bottom == 0;
}
}  // namespace

// ---- shared ----

STooltipBase::STooltipBase(const wchar_t* layout, int delay) : SDlgBaseWnd(layout), delay_(delay) {
    ownTooltip_ = false;
}

BOOL STooltipBase::PreTranslateMessage(MSG* msg) {
    // Mouse messages are ignored until the window exists. The FALSE below lets the message go on
    // to its own window in either case.
    if (m_hWnd && ::IsWindow(m_hWnd))
        RelayEvent(msg);
    return FALSE;
}

void STooltipBase::RelayEvent(const MSG* msg) {
    // The range ends at WM_MBUTTONUP, so a middle double click and the wheel, which have higher
    // numbers, leave the tip alone.
    if (!msg || msg->message < WM_MOUSEMOVE || msg->message > WM_MBUTTONUP)
        return;
    switch (msg->message) {
        case WM_MOUSEMOVE: {
            CPoint pt(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
            // A null or flat rectangle counts as hit at whatever point the mouse is. After Hide
            // the code comes this way too, and the empty text stops it.
            if (IsNullRect(toolRect_) || toolRect_.Height() == 0 || toolRect_.PtInRect(pt)) {
                if (IsWindowVisible() || text_.empty())
                    return;
                // Moves inside the tool restart the delay, so the tip appears once the mouse has
                // rested for delay_ milliseconds.
                KillTimer(kDelayTimer);
                SetTimer(kDelayTimer, delay_);
                PlaceForMouse(msg->hwnd, pt);
            } else {
                Hide();
            }
            return;
        }
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            return;
        default:
            Hide();
            return;
    }
}

void STooltipBase::ClearTip() {
    tipId_ = TIPID();
    Hide();
}

void STooltipBase::Hide() {
    if (m_hWnd)
        ShowWindow(SW_HIDE);
    toolRect_.SetRectEmpty();
    text_.Empty();
}

void STooltipBase::FitText() {
    if (textCtrl_)
        textCtrl_->SetWindowText(text_.c_str());
    FitToContent();
}

bool STooltipBase::OnTipTimer(UINT_PTR id) {
    if (id == kDelayTimer) {
        // Windows timers repeat until killed, so this one is ended at its first tick and then
        // replaced by the span timer.
        KillTimer(kDelayTimer);
        Show();
        SetTimer(kSpanTimer, span_);
        return true;
    }
    if (id == kSpanTimer) {
        Hide();
        KillTimer(kSpanTimer);
        return true;
    }
    return false;
}

// ---- common tooltip ----

STooltipCmn::STooltipCmn() : STooltipBase(L"LAYOUTGLOBAL:dlg_tooltip", 300) {}

void STooltipCmn::UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int) {
    // The state is replaced even while a tip is showing; a visible window is then refitted at once
    // instead of waiting for the delay.
    tipId_ = id;
    toolRect_ = rc;
    text_ = text ? text : L"";
    if (IsWindowVisible())
        Show();
}

void STooltipCmn::PlaceForMouse(HWND msgWnd, CPoint pt) {
    ::ClientToScreen(msgWnd, &pt);
    SetWindowPos(nullptr, pt.x, pt.y + 24, 0, 0, 0x415);
}

void STooltipCmn::Show() {
    if (text_.empty() || !m_hWnd)
        return;
    FitText();
    CRect rc;
    GetWindowRect(&rc);
    // GetMonitorInfoW fills the structure only when cbSize was set beforehand.
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(::MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &mi);
    // The window is moved, not shrunk: with the monitor's right edge at 1920, a tip from 1800 to
    // 2000 shifts by -80 to 1720..1920.
    if (rc.right > mi.rcMonitor.right)
        rc.OffsetRect(mi.rcMonitor.right - rc.right, 0);
    if (rc.bottom > mi.rcMonitor.bottom)
        rc.OffsetRect(0, mi.rcMonitor.bottom - rc.bottom);
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), 0x250);
}

BOOL STooltipCmn::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                       DWORD dwMsgMapID) {
    switch (uMsg) {
        case WM_CREATE:
            // Before the toolkit asks the tooltip factory about this window.
            ::SetWindowTextW(hWnd, kCommonTipTitle);
            break;
        case WM_INITDIALOG:
            textCtrl_ = FindChildByName(ControlNameTable.txt_tip);
            break;
        // WM_CLOSE is answered here and kept from the base, so it does not close the window.
        case WM_CLOSE:
            lResult = 0;
            return TRUE;
        case WM_TIMER:
            if (OnTipTimer(wParam)) {
                lResult = 0;
                return TRUE;
            }
            break;
        default:
            break;
    }
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

// ---- arrow tooltip ----

STooltip::STooltip(int delay) : STooltipBase(L"LAYOUT:XML_DLG_TOOLTIP", delay) {}

void STooltip::UpdateTip(const TIPID& id, CRect rc, const wchar_t* text, int) {
    tipId_ = id;
    toolRect_ = rc;
    text_ = text ? text : L"";
    // Turns the two characters backslash and n into one line break: the four characters a\nb
    // become three. The search resumes after the inserted break.
    for (size_t p = text_.find(L"\\n"); p != std::wstring::npos; p = text_.find(L"\\n", p + 1))
        text_.replace(p, 2, L"\n");
    SWindow* ctrl = SWindowFromSwnd(id.dwHi);
    if (ctrl && ctrl->GetContainer())
        toolHost_ = ctrl->GetContainer()->GetHostHwnd();
    if (IsWindowVisible())
        Show();
}

// A null ref leaves the rectangle unmapped, so it is then taken as screen coordinates. For a tool
// spanning 100..200 with top 300 and a 60 x 40 window, x is 150 - 30 = 120 and y is 300 - 2 - 40 =
// 258.
void STooltip::PlaceAboveTool(HWND ref) {
    CRect tool = toolRect_;
    if (ref)
        ::MapWindowPoints(ref, nullptr, reinterpret_cast<POINT*>(&tool), 2);
    CRect rc;
    GetWindowRect(&rc);
    int x = (tool.left + tool.right) / 2 - rc.Width() / 2;
    int y = tool.top - 2 - rc.Height();
    rc.MoveToXY(x, y);
    SetWindowPos(nullptr, rc.left, rc.top, 0, 0, 0x415);
}

void STooltip::PlaceForMouse(HWND msgWnd, CPoint) {
    PlaceAboveTool(msgWnd);
}

void STooltip::Show() {
    if (text_.empty() || !m_hWnd)
        return;
    FitText();
    // Placed again after FitText, because the new text may have changed the size that the centring
    // depends on.
    PlaceAboveTool(toolHost_);
    auto it = offsets_.find(tipId_.dwHi);
    if (it == offsets_.end())
        it = offsets_.emplace(tipId_.dwHi, CPoint(0, 0)).first;
    CRect rc;
    GetWindowRect(&rc);
    // The offset goes on top of a position just computed from the tool rectangle, so repeated
    // calls do not add it up.
    rc.OffsetRect(it->second.x, it->second.y);
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(), 0x250);
}

BOOL STooltip::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    if (uMsg == WM_INITDIALOG)
        textCtrl_ = FindChildByName(ControlNameTable.txt_tip);
    if (uMsg == WM_TIMER)
        OnTipTimer(wParam);  // and the timer goes on to the base
    return SDlgBaseWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}

}  // namespace SOUI
