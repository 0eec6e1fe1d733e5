/*
 * Builds a chain of tests inside one generated function, tried in the order the entries are
 * written. The first entry that keeps the message ends the search with TRUE and leaves its answer
 * in lResult; when none does, the function answers FALSE. Handlers and entries share the
 * m_bMsgHandled flag of their class, so the order of entries and chains decides who sees a message
 * first.
 */
#pragma once
// Native message maps: a class declares ProcessWindowMessage with these
// macros; an entry that runs marks the message handled unless the handler
// calls SetMsgHandled(FALSE); CHAIN_MSG_MAP passes the message to a base map.
#include "Share/WinApi.h"

#ifndef GET_X_LPARAM
// The cast to short keeps the sign, which a plain LOWORD would lose: a low word of 0xFFF6 gives
// -10, not 65526. Points left of or above the origin, as on a second monitor, depend on it.
#define GET_X_LPARAM(lp) ((int)(short)LOWORD(lp))
#define GET_Y_LPARAM(lp) ((int)(short)HIWORD(lp))
#endif
#ifndef OCM__BASE
// WM_USER is 0x0400, so the base is 0x2000. By the Win32 convention a reflected notification is
// this base plus the original message number.
#define OCM__BASE (WM_USER + 0x1c00)
#endif

// Opens a function, a switch and its case 0, and leaves all three open for END_MSG_MAP to close.
// The outer function saves the handled flag and restores it afterwards, because a handler may send
// another message to the same window: the nested run then cannot change what the outer entry reads
// when its handler returns. The members that follow the map in the class are public unless it
// names another access.
#define BEGIN_MSG_MAP_EX(theClass)                                                                   \
public:                                                                                              \
    BOOL m_bMsgHandled = TRUE;                                                                       \
    BOOL IsMsgHandled() const {                                                                      \
        return m_bMsgHandled;                                                                        \
    }                                                                                                \
    void SetMsgHandled(BOOL b) {                                                                     \
        m_bMsgHandled = b;                                                                           \
    }                                                                                                \
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,  \
                              DWORD dwMsgMapID = 0) {                                                \
        BOOL bOld = m_bMsgHandled;                                                                   \
        BOOL bRet = _ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);          \
        m_bMsgHandled = bOld;                                                                        \
        return bRet;                                                                                 \
    }                                                                                                \
    BOOL _ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult, \
                               DWORD dwMsgMapID) {                                                   \
        BOOL bHandled = TRUE;                                                                        \
        (void)hWnd;                                                                                  \
        (void)uMsg;                                                                                  \
        (void)lResult;                                                                               \
        (void)bHandled;                                                                              \
        (void)wParam;                                                                                \
        (void)lParam;                                                                                \
        switch (dwMsgMapID) {                                                                        \
            case 0:

// Closes what BEGIN_MSG_MAP_EX opened. FALSE is reached when no entry kept the message, or when
// dwMsgMapID matches no case.
#define END_MSG_MAP() \
    break;            \
    default:          \
        break;        \
        }             \
        return FALSE; \
        }

// The flag is set before the call, so a FALSE left by an earlier entry does not carry over. If the
// handler clears it, control falls through to the next entries, which may handle the same message
// again and overwrite lResult.
#define SOUI_MSG_ENTRY_(cond, call) \
    if (cond) {                     \
        SetMsgHandled(TRUE);        \
        call;                       \
        if (IsMsgHandled())         \
            return TRUE;            \
    }

// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam)
#define MESSAGE_HANDLER_EX(msg, func) SOUI_MSG_ENTRY_(uMsg == (msg), lResult = func(uMsg, wParam, lParam))
// Both ends are included, and func gets uMsg to tell the messages of the range apart.
#define MESSAGE_RANGE_HANDLER_EX(first, last, func) \
    SOUI_MSG_ENTRY_(uMsg >= (first) && uMsg <= (last), lResult = func(uMsg, wParam, lParam))
// LRESULT func(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
#define MESSAGE_HANDLER(msg, func)                      \
    if (uMsg == (msg)) {                                \
        bHandled = TRUE;                                \
        lResult = func(uMsg, wParam, lParam, bHandled); \
        if (bHandled)                                   \
            return TRUE;                                \
    }
// int OnCreate(LPCREATESTRUCT)
#define MSG_WM_CREATE(func) \
    SOUI_MSG_ENTRY_(uMsg == WM_CREATE, lResult = (LRESULT)func((LPCREATESTRUCT)lParam))
// BOOL OnInitDialog(HWND focus, LPARAM)
#define MSG_WM_INITDIALOG(func) \
    SOUI_MSG_ENTRY_(uMsg == WM_INITDIALOG, lResult = (LRESULT)func((HWND)wParam, lParam))
// For a void handler the answer is set to 0 after the call. The extra parentheses keep the comma
// expression together as one macro argument.
#define MSG_WM_DESTROY(func) SOUI_MSG_ENTRY_(uMsg == WM_DESTROY, (func(), lResult = 0))
// A handled WM_CLOSE ends in the map with 0, so func itself must destroy the window if it is to
// close, or call SetMsgHandled(FALSE) to let later entries and chains see the message.
#define MSG_WM_CLOSE(func) SOUI_MSG_ENTRY_(uMsg == WM_CLOSE, (func(), lResult = 0))
// void OnTimer(UINT_PTR id)
#define MSG_WM_TIMER(func) SOUI_MSG_ENTRY_(uMsg == WM_TIMER, (func((UINT_PTR)wParam), lResult = 0))
// void OnSize(UINT type, SOUI::CSize size)
#define MSG_WM_SIZE(func) \
    SOUI_MSG_ENTRY_(      \
        uMsg == WM_SIZE,  \
        (func((UINT)wParam, ::SOUI::CSize(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
// void OnCommand(UINT code, int id, HWND ctl)
#define MSG_WM_COMMAND(func)            \
    SOUI_MSG_ENTRY_(uMsg == WM_COMMAND, \
                    (func((UINT)HIWORD(wParam), (int)LOWORD(wParam), (HWND)lParam), lResult = 0))
// BOOL OnCopyData(HWND from, PCOPYDATASTRUCT)
#define MSG_WM_COPYDATA(func) \
    SOUI_MSG_ENTRY_(uMsg == WM_COPYDATA, lResult = (LRESULT)func((HWND)wParam, (PCOPYDATASTRUCT)lParam))
// void OnDisplayChange(UINT bpp, SOUI::CSize screen)
#define MSG_WM_DISPLAYCHANGE(func) \
    SOUI_MSG_ENTRY_(               \
        uMsg == WM_DISPLAYCHANGE,  \
        (func((UINT)wParam, ::SOUI::CSize(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam))), lResult = 0))
// void OnShowWindow(BOOL show, UINT status)
#define MSG_WM_SHOWWINDOW(func) \
    SOUI_MSG_ENTRY_(uMsg == WM_SHOWWINDOW, (func((BOOL)wParam, (UINT)lParam), lResult = 0))

// The qualified call runs the base's own map, always its case 0, since no map id is passed on.
// Entries written above it take precedence: in SMenuEx a WM_TIMER reaches SHostWnd only if
// OnMenuTimer clears the handled flag.
#define CHAIN_MSG_MAP(theChainClass)                                              \
    if (theChainClass::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) \
        return TRUE;
// Same as CHAIN_MSG_MAP, but for an object held by the class; it receives this window's hWnd, not
// one of its own.
#define CHAIN_MSG_MAP_MEMBER(theChainMember)                                        \
    if ((theChainMember).ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult)) \
        return TRUE;
// The class must provide ReflectNotifications with these parameters. Entries below it do not see a
// message it answers TRUE for.
#define REFLECT_NOTIFICATIONS_EX()                                 \
    if (this->ReflectNotifications(uMsg, wParam, lParam, lResult)) \
        return TRUE;
