#pragma once
// A native window driven by a message map (ProcessWindowMessage), the base of
// host windows and message-only windows.
#include "shipped/soui/SMsgMap.h"
#include "shipped/soui/SoUiTypes.h"

namespace SOUI {

class SNativeWnd {
public:
    SNativeWnd() = default;
    virtual ~SNativeWnd();
    SNativeWnd(const SNativeWnd&) = delete;
    SNativeWnd& operator=(const SNativeWnd&) = delete;

    // Creates a window of the application's host class (or of className when given).
    HWND CreateNative(const wchar_t* title, DWORD style, DWORD exStyle, int x, int y, int cx, int cy,
                      HWND parent, const wchar_t* className = nullptr);
    HWND m_hWnd = nullptr;
    HWND GetHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    BOOL IsWindow() const { return ::IsWindow(m_hWnd); }
    BOOL DestroyWindow() { return m_hWnd && ::DestroyWindow(m_hWnd); }
    BOOL ShowWindow(int cmd) { return ::ShowWindow(m_hWnd, cmd); }
    BOOL IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
    BOOL SetWindowPos(HWND after, int x, int y, int cx, int cy, UINT flags) {
        return ::SetWindowPos(m_hWnd, after, x, y, cx, cy, flags);
    }
    BOOL MoveWindow(int x, int y, int cx, int cy, BOOL repaint = TRUE) {
        return ::MoveWindow(m_hWnd, x, y, cx, cy, repaint);
    }
    BOOL GetWindowRect(LPRECT rc) const { return ::GetWindowRect(m_hWnd, rc); }
    BOOL GetClientRect(LPRECT rc) const { return ::GetClientRect(m_hWnd, rc); }
    LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) { return ::SendMessageW(m_hWnd, msg, w, l); }
    BOOL PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) { return ::PostMessageW(m_hWnd, msg, w, l); }
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse) { return ::SetTimer(m_hWnd, id, elapse, nullptr); }
    BOOL KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
    BOOL SetWindowText(const wchar_t* t) { return ::SetWindowTextW(m_hWnd, t); }
    BOOL EnableWindow(BOOL e) { return ::EnableWindow(m_hWnd, e); }
    HWND GetParent() const { return ::GetParent(m_hWnd); }
    DWORD GetStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_STYLE)); }
    DWORD GetExStyle() const { return static_cast<DWORD>(::GetWindowLongPtrW(m_hWnd, GWL_EXSTYLE)); }
    // Centres the window on another window (its owner when null) or on the work area.
    BOOL CenterWindow(HWND on = nullptr);

    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID = 0);
    // Called after the last message (WM_NCDESTROY); the object may delete itself.
    virtual void OnFinalMessage(HWND) {}

    // Reflects notifications of native child controls back to them (OCM_ base).
    BOOL ReflectNotifications(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    LRESULT DefWindowProc(UINT msg, WPARAM w, LPARAM l) { return ::DefWindowProcW(m_hWnd, msg, w, l); }

    // Stops routing the window's messages to this object; answers the handle.
    HWND Detach();

    static LRESULT CALLBACK StartWindowProc(HWND, UINT, WPARAM, LPARAM);

private:
    static LRESULT CALLBACK WindowProc(HWND, UINT, WPARAM, LPARAM);
};

}  // namespace SOUI
