/*
 * Runs the life of a drop-down popup, from creation through an optional unfolding to its end.
 * While the window exists, a message filter watches the thread's input for presses outside it and
 * for keys meant for other windows. Whatever closes it goes through EndDropDown, which hides the
 * window and posts a message; handling that message destroys the window, and the destroy handler
 * removes the filter and tells the owner.
 */
#include "shipped/soui/SDropDownWnd.h"

#include <algorithm>

namespace SOUI {

SDropDownWnd::SDropDownWnd(ISDropDownOwner* owner) : SHostWnd(nullptr), owner_(owner) {}

// Covers an object deleted while its filter is still registered, which would leave the message
// loop with a dangling pointer.
SDropDownWnd::~SDropDownWnd() {
    if (filtering_)
        GetMsgLoop()->RemoveMessageFilter(this);
}

BOOL SDropDownWnd::Create(const CRect& rc, DWORD exStyle) {
    SWindow* ownerWnd = owner_ ? owner_->GetDropDownOwner() : nullptr;
    HWND ownerHost =
        (ownerWnd && ownerWnd->GetContainer()) ? ownerWnd->GetContainer()->GetHostHwnd() : nullptr;
    if (ownerWnd)
        SetScale(ownerWnd->GetScale());
    // On failure the filter has not been added yet, so there is nothing to undo.
    if (!SHostWnd::Create(ownerHost, WS_POPUP | WS_CLIPCHILDREN, exStyle, rc.left, rc.top, rc.Width(),
                          rc.Height()))
        return FALSE;
    GetMsgLoop()->AddMessageFilter(this);
    filtering_ = true;
    return TRUE;
}

void SDropDownWnd::EndDropDown(UINT code) {
    // Only the first call counts: later ones neither change the exit code nor post a second
    // message.
    if (ending_ || !m_hWnd)
        return;
    // Set before the window is hidden, because hiding can send messages that lead back here.
    ending_ = true;
    exitCode_ = code;
    ::ShowWindow(m_hWnd, SW_HIDE);
    ::PostMessageW(m_hWnd, UM_ENDDROPDOWN, 0, 0);
}

void SDropDownWnd::ShowAnimated(int ms, bool downward) {
    if (!m_hWnd)
        return;
    if (ms <= 0) {
        ::ShowWindow(m_hWnd, SW_SHOW);
        return;
    }
    GetWindowRect(&slideFinal_);
    slideMs_ = ms;
    slideDown_ = downward;
    slideStart_ = ::GetTickCount();
    // The first region, one row high, is in place before the window shows, so the full list does
    // not flash up.
    PlaceSlide(0);
    ::ShowWindow(m_hWnd, SW_SHOW);
    SetTimer(kSlideTimer, 10);
}

// The window keeps its place and size (its content is laid out once); a
// growing region shows more of it, from the edge next to the combo box.
void SDropDownWnd::PlaceSlide(double fraction) {
    if (fraction >= 1.0) {
        ::SetWindowRgn(m_hWnd, nullptr, TRUE);
        return;
    }
    int w = slideFinal_.Width(), full = slideFinal_.Height();
    // At a fraction of 0.25 a window 200 high shows 50 rows: 0 to 50 when it opens downward, 150
    // to 200 when upward.
    int h = std::max(1, static_cast<int>(full * fraction));
    HRGN rgn = slideDown_ ? ::CreateRectRgn(0, 0, w, h) : ::CreateRectRgn(0, full - h, w, full);
    if (!::SetWindowRgn(m_hWnd, rgn, TRUE))  // the window owns the region once set
        ::DeleteObject(rgn);
}

LRESULT SDropDownWnd::OnSlideTimer(UINT, WPARAM wParam, LPARAM) {
    if (wParam != kSlideTimer) {
        SetMsgHandled(FALSE);
        return 0;
    }
    // Progress follows the clock, not the number of ticks, so late timer messages do not lengthen
    // the slide. The unsigned subtraction stays right when the tick count wraps.
    DWORD elapsed = ::GetTickCount() - slideStart_;
    if (slideMs_ <= 0 || elapsed >= static_cast<DWORD>(slideMs_)) {
        KillTimer(kSlideTimer);
        if (slideMs_ > 0)
            PlaceSlide(1.0);
        slideMs_ = 0;
        return 0;
    }
    PlaceSlide(static_cast<double>(elapsed) / slideMs_);
    return 0;
}

LRESULT SDropDownWnd::OnEndMsg(UINT, WPARAM, LPARAM) {
    ::DestroyWindow(m_hWnd);
    return 0;
}

LRESULT SDropDownWnd::OnActivateApp(UINT, WPARAM wParam, LPARAM) {
    if (!wParam)
        EndDropDown(IDCANCEL);
    // Left unhandled so that the host window's own handling still runs.
    SetMsgHandled(FALSE);
    return 0;
}

LRESULT SDropDownWnd::OnKeyDownMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wParam == VK_ESCAPE) {
        EndDropDown(IDCANCEL);
        return 0;
    }
    return OnKeyMsg(msg, wParam, lParam);
}

void SDropDownWnd::OnDropDownDestroy() {
    if (filtering_) {
        GetMsgLoop()->RemoveMessageFilter(this);
        filtering_ = false;
    }
    if (owner_)
        owner_->OnDestroyDropDown(this);
    SetMsgHandled(FALSE);
}

BOOL SDropDownWnd::PreTranslateMessage(MSG* msg) {
    if (ending_ || !m_hWnd)
        return FALSE;
    switch (msg->message) {
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_NCLBUTTONDOWN:
        case WM_NCRBUTTONDOWN:
            if (msg->hwnd != m_hWnd && !::IsChild(m_hWnd, msg->hwnd)) {
                EndDropDown(IDCANCEL);
                // A press on the owner itself only closes the list (it would open it again).
                SWindow* ownerWnd = owner_ ? owner_->GetDropDownOwner() : nullptr;
                if (ownerWnd && ownerWnd->GetContainer() &&
                    msg->hwnd == ownerWnd->GetContainer()->GetHostHwnd() && msg->message == WM_LBUTTONDOWN) {
                    CPoint pt(GET_X_LPARAM(msg->lParam), GET_Y_LPARAM(msg->lParam));
                    // TRUE swallows the press when it falls inside the owner; elsewhere in the
                    // host window it goes on to its target. Only WM_LBUTTONDOWN gets this far,
                    // with its point in client coordinates.
                    return ownerWnd->GetWindowRect().PtInRect(pt);
                }
            }
            break;
        case WM_KEYDOWN:
            // Keys of the owner's window while the list is open belong to the list.
            if (msg->hwnd != m_hWnd) {
                ::SendMessageW(m_hWnd, msg->message, msg->wParam, msg->lParam);
                // The list has already had the key, so the loop must not dispatch it again.
                return TRUE;
            }
            break;
        default:
            break;
    }
    return FALSE;
}

LRESULT SDropDownWnd_ComboBox::OnKeyDownMsg(UINT msg, WPARAM wParam, LPARAM lParam) {
    if (wParam == VK_RETURN) {
        EndDropDown(IDOK);
        return 0;
    }
    return SDropDownWnd::OnKeyDownMsg(msg, wParam, lParam);
}

}  // namespace SOUI
