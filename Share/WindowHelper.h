#pragma once
// Helpers over Win32 windows: parent, centring, texts, showing and raising.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

// SetParent; answers the previous parent.
HWND SetParentWindow(HWND window, HWND parent);
// SetParent only when the parent differs.
void SetParentIfChanged(HWND window, HWND parent);

// Centres the window on `rect` (SetWindowPos without waiting when `async`,
// otherwise MoveWindow). Unless `force`, a window already there is left alone
// and false is answered; true when it was moved.
bool CenterWindowInRect(HWND window, const RECT& rect, bool async, bool force);
// Centres on the work area of the window's monitor; false when it is on none.
bool CenterWindowOnMonitor(HWND window, bool async, bool force);
// Centres on another window's rectangle.
bool CenterWindowOnWindow(HWND window, HWND reference, bool async, bool force);

// The window text read with WM_GETTEXT (at most 259 characters) within
// `timeoutMs`; empty when the message fails or times out.
std::wstring GetWindowTextByMessage(HWND window, uint32_t timeoutMs);
// GetWindowTextW / GetClassNameW (at most 259 characters); empty for no window.
std::wstring GetWindowTitle(HWND window);
std::wstring GetWindowClassName(HWND window);
// The same in the OEM code page.
std::string GetWindowTitleA(HWND window);
std::string GetWindowClassNameA(HWND window);

// InternetGetConnectedState; the flags are copied out when asked.
bool IsInternetConnected(DWORD* flags = nullptr);

void MinimizeAndHideWindow(HWND window);
// BringWindowToFront, then SetWindowPos to the Z-order place `insertAfter` names,
// without moving or sizing. SetWindowPos's result.
BOOL ShowWindowZOrder(HWND window, HWND insertAfter);
// Restores, shows and raises the window, then waits up to `timeoutMs` for it to
// become the foreground window (busy, without sleeping). A time-out of 0 only
// checks once. `cancel` set to 1 ends the wait with false.
bool BringToFrontAndWait(HWND window, HWND insertAfter, uint32_t timeoutMs,
                         const volatile uint8_t* cancel = nullptr);
// WaitForWindow, then BringWindowToFront of the window found; false when none showed up.
bool FindAndBringToFront(const std::wstring& className, const std::wstring& title, uint32_t timeoutMs);
