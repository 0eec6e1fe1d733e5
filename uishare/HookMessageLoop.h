#pragma once
// The nested message pump of the hook pipe client: message filters, idle
// handlers and a quit request. It runs on the UI thread while the client waits
// for its connection thread to end; that thread asks it to quit.
#include <atomic>
#include <vector>

#include "Share/WinApi.h"

namespace HOOKSPACE {

class IMessageFilter {
public:
    virtual ~IMessageFilter() = default;
    // TRUE when the message is consumed (not translated or dispatched).
    virtual BOOL PreTranslateMessage(MSG* msg) = 0;
};

class IIdleHandler {
public:
    virtual ~IIdleHandler() = default;
    virtual BOOL OnIdle() = 0;
};

class CMessageLoop {
public:
    CMessageLoop() = default;
    virtual ~CMessageLoop() = default;
    CMessageLoop(const CMessageLoop&) = delete;
    CMessageLoop& operator=(const CMessageLoop&) = delete;

    // Filters are asked from the last added to the first; the first that
    // answers TRUE consumes the message.
    virtual BOOL PreTranslateMessage(MSG* msg);
    // Calls every idle handler, first to last; answers FALSE.
    virtual BOOL OnIdle(int idleCount);
    // Pumps until WM_QUIT (answering its code) or a quit request (answering
    // the wParam of the last message taken).
    virtual int Run();
    virtual BOOL IsRunning();
    virtual void OnMsg(MSG* msg);
    // Asks a running loop to end and wakes its thread; ignored while the
    // loop is not running. Any thread may call it.
    virtual void Quit();

    // The loop does not own filters or handlers; the same one may be added twice.
    BOOL AddMessageFilter(IMessageFilter* filter);
    BOOL RemoveMessageFilter(IMessageFilter* filter);
    BOOL AddIdleHandler(IIdleHandler* handler);
    BOOL RemoveIdleHandler(IIdleHandler* handler);

    // FALSE for the messages that do not restart idle processing (paint,
    // mouse moves and the caret-blink timer).
    static BOOL IsIdleMessage(MSG* msg);

protected:
    std::vector<IMessageFilter*> m_filters;
    std::vector<IIdleHandler*> m_idleHandlers;
    MSG m_msg{};
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_quit{false};
    std::atomic<DWORD> m_thread{0};
};

}  // namespace HOOKSPACE
