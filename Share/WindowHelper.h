#pragma once
// Helpers over Win32 windows: parent, centring, texts, showing and raising.
#include <cstdint>
#include <string>

#include "Share/WinApi.h"

// SetParent; answers the previous parent.
// No caller in the program: kept as a named interface.
HWND SetParentWindow(HWND window, HWND parent);
// SetParent only when the parent differs.
// No caller in the program: kept as a named interface.
void SetParentIfChanged(HWND window, HWND parent);

// Centres the window on `rect` (SetWindowPos without waiting when `async`,
// otherwise MoveWindow). Unless `force`, a window already there is left alone
// and false is answered; true when it was moved.
bool CenterWindowInRect(HWND window, const RECT& rect, bool async, bool force);
// Centres on the work area of the window's monitor; false when it is on none.
// No caller in the program: kept as a named interface.
bool CenterWindowOnMonitor(HWND window, bool async, bool force);
// Centres on another window's rectangle.
// No caller in the program: kept as a named interface.
bool CenterWindowOnWindow(HWND window, HWND reference, bool async, bool force);

// The window text read with WM_GETTEXT (at most 259 characters) within
// `timeoutMs`; empty when the message fails or times out.
// No caller in the program: kept as a named interface.
std::wstring GetWindowTextByMessage(HWND window, uint32_t timeoutMs);
// GetWindowTextW / GetClassNameW (at most 259 characters); empty for no window.
std::wstring GetWindowTitle(HWND window);
std::wstring GetWindowClassName(HWND window);
// The same in the OEM code page.
// The next two have no caller in the program: kept as a named interface.
std::string GetWindowTitleA(HWND window);
std::string GetWindowClassNameA(HWND window);

// InternetGetConnectedState; the flags are copied out when asked.
// No caller in the program: kept as a named interface.
bool IsInternetConnected(DWORD* flags = nullptr);

// No caller in the program: kept as a named interface.
void MinimizeAndHideWindow(HWND window);
// BringWindowToFront, then SetWindowPos to the Z-order place `insertAfter` names,
// without moving or sizing. SetWindowPos's result.
BOOL ShowWindowZOrder(HWND window, HWND insertAfter);
// Restores, shows and raises the window, then waits up to `timeoutMs` for it to
// become the foreground window (busy, without sleeping). A time-out of 0 only
// checks once. `cancel` set to 1 ends the wait with false.
// No caller in the program: kept as a named interface.
bool BringToFrontAndWait(HWND window, HWND insertAfter, uint32_t timeoutMs,
                         const volatile uint8_t* cancel = nullptr);
// WaitForWindow, then BringWindowToFront of the window found; false when none showed up.
// No caller in the program: kept as a named interface.
bool FindAndBringToFront(const std::wstring& className, const std::wstring& title, uint32_t timeoutMs);
