/*
 * Gives non-visual objects a message-only window that runs main-thread tasks and keeps application
 * messages away from the base host.
 */
#include "uikit/SWnd2Msg.h"

#include "frame/MainThreadDispatcher.h"

HWND SWnd2Msg::Create(const wchar_t* windowName) {
    HWND h = SHostWnd::Create(HWND_MESSAGE, WS_POPUP, 0, 0, 0, 0, 0);
    if (h && windowName)
        ::SetWindowTextW(h, windowName);
    return h;
}

BOOL SWnd2Msg::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                    DWORD dwMsgMapID) {
    // Must come first: 31027 lies above WM_USER, so the next test would return it as unhandled.
    if (uMsg == UM_MAIN_THREAD_TASK) {
        CMainThreadDispatcher::Instance().OnMessage(hWnd, uMsg, wParam, lParam);
        lResult = 0;
        return TRUE;
    }
    if (uMsg == WM_COPYDATA || uMsg == WM_COMMAND || uMsg == WM_TIMER || uMsg >= WM_USER)
        return FALSE;
    return SHostWnd::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
}
