/*
 * Places, reads and raises windows through thin layers over Win32. The centring functions each
 * find a target rectangle and leave the arithmetic to one shared routine, while the raising
 * functions build on BringWindowToFront and then fix the Z-order or wait for the result. No state
 * is kept between calls.
 */
#include "Share/WindowHelper.h"

#include <wininet.h>

#include "Share/CodePage.h"
#include "Share/WindowUtils.h"

namespace {
// Counts the terminating zero, hence 259 characters of text.
constexpr int kTextChars = 260;
}

HWND SetParentWindow(HWND window, HWND parent) {
    return ::SetParent(window, parent);
}

void SetParentIfChanged(HWND window, HWND parent) {
    if (::GetParent(window) != parent)
        ::SetParent(window, parent);
}

// Works in screen coordinates, so it suits top-level windows; a child's position is taken relative
// to its parent. An 800 x 600 window in a 1920 x 1040 rectangle at 0, 0 goes to x = 0 - 400 + 960
// = 560 and y = 0 - 300 + 520 = 220.
bool CenterWindowInRect(HWND window, const RECT& rect, bool async, bool force) {
    RECT own{};
    ::GetWindowRect(window, &own);
    const int width = own.right - own.left;
    const int height = own.bottom - own.top;
    const int w = rect.right - rect.left;
    const int h = rect.bottom - rect.top;
    const int x = rect.left - width / 2 + w / 2;
    const int y = rect.top - height / 2 + h / 2;
    if (!force && own.left == x && own.top == y)
        return false;
    if (async) {
        ::SetWindowPos(window, nullptr, x, y, width, height, SWP_ASYNCWINDOWPOS | SWP_NOSIZE);
    } else {
        ::MoveWindow(window, x, y, width, height, TRUE);
    }
    return true;
}

bool CenterWindowOnMonitor(HWND window, bool async, bool force) {
    HMONITOR monitor = ::MonitorFromWindow(window, MONITOR_DEFAULTTONULL);
    if (!monitor)
        return false;
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (!::GetMonitorInfoW(monitor, &info))
        return false;
    return CenterWindowInRect(window, info.rcWork, async, force);
}

bool CenterWindowOnWindow(HWND window, HWND reference, bool async, bool force) {
    RECT rect{};
    ::GetWindowRect(reference, &rect);
    return CenterWindowInRect(window, rect, async, force);
}

std::wstring GetWindowTextByMessage(HWND window, uint32_t timeoutMs) {
    wchar_t text[kTextChars];
    text[0] = L'\0';
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutW(window, WM_GETTEXT, kTextChars, reinterpret_cast<LPARAM>(text), SMTO_BLOCK,
                               timeoutMs, &result)) {
        return std::wstring();
    }
    // The text is filled in by the other window's procedure, so the end is forced here rather than
    // relied on.
    text[kTextChars - 1] = L'\0';
    return text;
}

std::wstring GetWindowTitle(HWND window) {
    if (!window)
        return std::wstring();
    wchar_t text[kTextChars] = {};
    ::GetWindowTextW(window, text, kTextChars);
    return text;
}

std::wstring GetWindowClassName(HWND window) {
    if (!window)
        return std::wstring();
    wchar_t text[kTextChars] = {};
    ::GetClassNameW(window, text, kTextChars);
    return text;
}

std::string GetWindowTitleA(HWND window) {
    return WideByte2Acsi(GetWindowTitle(window));
}
std::string GetWindowClassNameA(HWND window) {
    return WideByte2Acsi(GetWindowClassName(window));
}

bool IsInternetConnected(DWORD* flags) {
    DWORD state = 0;
    const BOOL connected = ::InternetGetConnectedState(&state, 0);
    // The flags are handed over even when the answer is false.
    if (flags)
        *flags = state;
    return connected != FALSE;
}

void MinimizeAndHideWindow(HWND window) {
    ::ShowWindow(window, SW_MINIMIZE);
    ::ShowWindow(window, SW_HIDE);
}

// Raising comes first because it moves the window to the top of the Z-order and would undo the
// place given by `insertAfter`.
BOOL ShowWindowZOrder(HWND window, HWND insertAfter) {
    BringWindowToFront(window);
    return ::SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// SW_RESTORE also takes a maximised window back to its normal size. In the loop the foreground
// test comes before `cancel`, so a window that has arrived wins over a cancellation. With a
// time-out of 0 `cancel` is not read at all.
bool BringToFrontAndWait(HWND window, HWND insertAfter, uint32_t timeoutMs, const volatile uint8_t* cancel) {
    ::ShowWindow(window, SW_RESTORE);
    ::ShowWindow(window, SW_SHOW);
    BringWindowToFront(window);
    ::SetWindowPos(window, insertAfter, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (timeoutMs == 0)
        return ::GetForegroundWindow() == window;
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (::GetForegroundWindow() == window)
            return true;
        if (cancel && *cancel == 1)
            return false;
        // The unsigned difference survives the tick-count wrap: from 0xFFFFFFF0 to 0x10 is 0x20,
        // or 32 ms.
        if (::GetTickCount() - start >= timeoutMs)
            return false;
    }
}

bool FindAndBringToFront(const std::wstring& className, const std::wstring& title, uint32_t timeoutMs) {
    HWND window = WaitForWindow(className, title, timeoutMs);
    if (!window)
        return false;
    // The result is dropped: true says the window was found, not that it reached the foreground.
    BringWindowToFront(window);
    return true;
}
