/*
 * Binds a Win32 window to a C++ object and routes its messages to the object's
 * ProcessWindowMessage. CreateNative leaves the object in a thread-local slot; the first message
 * to reach StartWindowProc takes it from there, stores it as a window property and switches the
 * window to WindowProc, which finds the object by that property from then on. The binding
 * therefore needs a window class whose procedure is StartWindowProc. Removing the property, as
 * Detach and the destructor do, leaves later messages to DefWindowProcW.
 */
#include "shipped/soui/SNativeWnd.h"

#include "shipped/soui/SApplication.h"

namespace SOUI {

namespace {
// CreateWindowExW sends its first messages on the calling thread, so a slot per thread keeps
// parallel creations from taking each other's object.
thread_local SNativeWnd* t_creating = nullptr;
const wchar_t kProp[] = L"SOUI.SNativeWnd";
}  // namespace

SNativeWnd::~SNativeWnd() {
    // The property and m_hWnd go before DestroyWindow, so the messages sent during destruction
    // find no object and call no virtual method on one that is being destroyed.
    if (m_hWnd && ::IsWindow(m_hWnd)) {
        ::RemovePropW(m_hWnd, kProp);
        HWND h = m_hWnd;
        m_hWnd = nullptr;
        ::DestroyWindow(h);
    }
}

HWND SNativeWnd::CreateNative(const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                              HWND parent, const wchar_t* className) {
    const wchar_t* cls = className ? className : (App() ? App()->GetHostClassName().c_str() : L"SOUIHOST");
    HINSTANCE inst = App() ? App()->GetInstance() : ::GetModuleHandleW(nullptr);
    t_creating = this;
    HWND h = ::CreateWindowExW(exStyle, cls, title ? title : L"", style, x, y, cx, cy, parent, nullptr, inst,
                               nullptr);
    // If creation fails before a message arrives, the slot is still set; left so, the next window
    // started on this thread would bind to this object.
    t_creating = nullptr;
    if (!h)
        SLog(4, L"CreateWindowEx failed, error %lu", ::GetLastError());
    return h;
}

// The window lives on and keeps WindowProc, which falls back to DefWindowProcW once the property
// is gone.
HWND SNativeWnd::Detach() {
    HWND h = m_hWnd;
    if (h)
        ::RemovePropW(h, kProp);
    m_hWnd = nullptr;
    return h;
}

BOOL SNativeWnd::CenterWindow(HWND on) {
    if (!m_hWnd)
        return FALSE;
    if (!on)
        on = ::GetWindow(m_hWnd, GW_OWNER);
    RECT rcArea{}, rc{};
    ::GetWindowRect(m_hWnd, &rc);
    HMONITOR mon = ::MonitorFromWindow(on && ::IsWindowVisible(on) ? on : m_hWnd, MONITOR_DEFAULTTONEAREST);
    MONITORINFO mi{};
    mi.cbSize = sizeof(mi);
    ::GetMonitorInfoW(mon, &mi);
    // A hidden or minimized reference window gives no useful rectangle, so the monitor's work area
    // replaces it.
    if (on && ::IsWindowVisible(on) && !::IsIconic(on))
        ::GetWindowRect(on, &rcArea);
    else
        rcArea = mi.rcWork;
    int w = rc.right - rc.left, h = rc.bottom - rc.top;
    // An area from 0 to 1920 and a width of 400 give x = (1920 - 400) / 2 = 760.
    int x = (rcArea.left + rcArea.right - w) / 2, y = (rcArea.top + rcArea.bottom - h) / 2;
    return ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL SNativeWnd::ProcessWindowMessage(HWND, UINT, WPARAM, LPARAM, LRESULT&, DWORD) {
    return FALSE;
}

BOOL SNativeWnd::ReflectNotifications(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
    HWND child = nullptr;
    switch (msg) {
        case WM_COMMAND:
            if (lParam)
                child = reinterpret_cast<HWND>(lParam);
            break;
        case WM_NOTIFY:
            child = reinterpret_cast<LPNMHDR>(lParam)->hwndFrom;
            break;
        case WM_PARENTNOTIFY:
            if (LOWORD(wParam) == WM_CREATE || LOWORD(wParam) == WM_DESTROY)
                child = reinterpret_cast<HWND>(lParam);
            break;
        case WM_DRAWITEM:
            // A zero wParam means that a menu sent the message, and a menu has no child window to
            // reflect to.
            if (wParam)
                child = reinterpret_cast<LPDRAWITEMSTRUCT>(lParam)->hwndItem;
            break;
        case WM_MEASUREITEM:
        case WM_COMPAREITEM:
        case WM_DELETEITEM:
            if (wParam)
                child = ::GetDlgItem(m_hWnd, static_cast<int>(wParam));
            break;
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_HSCROLL:
        case WM_VSCROLL:
            child = reinterpret_cast<HWND>(lParam);
            break;
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            child = reinterpret_cast<HWND>(lParam);
            break;
        default:
            return FALSE;
    }
    if (!child || child == m_hWnd || !::IsWindow(child))
        return FALSE;
    result = ::SendMessageW(child, OCM__BASE + msg, wParam, lParam);
    // A colour message whose reflection gives nothing goes on.
    if (msg >= WM_CTLCOLORMSGBOX && msg <= WM_CTLCOLORSTATIC && result == 0)
        return FALSE;
    return TRUE;
}

LRESULT CALLBACK SNativeWnd::StartWindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    SNativeWnd* self = t_creating;
    if (!self)
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    t_creating = nullptr;
    // The handle is stored before the message is passed on, so the handler can already use m_hWnd
    // for this first message.
    self->m_hWnd = hwnd;
    ::SetPropW(hwnd, kProp, self);
    ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SNativeWnd::WindowProc));
    return WindowProc(hwnd, msg, wp, lp);
}

LRESULT CALLBACK SNativeWnd::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = static_cast<SNativeWnd*>(::GetPropW(hwnd, kProp));
    if (!self)
        return ::DefWindowProcW(hwnd, msg, wp, lp);
    LRESULT result = 0;
    BOOL handled = self->ProcessWindowMessage(hwnd, msg, wp, lp, result, 0);
    if (!handled)
        result = ::DefWindowProcW(hwnd, msg, wp, lp);
    if (msg == WM_NCDESTROY) {
        ::RemovePropW(hwnd, kProp);
        // The object may delete itself in OnFinalMessage, so its fields are settled before that
        // call and only the local result is used after it.
        self->m_hWnd = nullptr;
        self->OnFinalMessage(hwnd);
    }
    return result;
}

}  // namespace SOUI
