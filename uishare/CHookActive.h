#pragma once
// The client end of the hook pipe: connects to the hook server of the process
// that owns a window, sends hook and unhook requests, and calls the handlers
// registered for a window with every message the server reports for it. A
// connection thread opens the pipe and reads the server's records; the
// handlers run on that thread.
//
// Connect and the wait for a hook reply run on the caller's thread (the UI
// thread) with bounded waits, serving messages sent to it meanwhile. Only a
// pipe that the window's own process serves is used: any program can make a
// pipe of that name. The client lets the server identify it, not act as it.
#include <memory>
#include <string>

#include "uishare/HookHandler.h"
#include "uishare/HookPipe.h"

// How long Connect waits for the server's pipe to open.
inline constexpr DWORD kHookConnectWaitMs = 3000;
// How long a hook request waits for its reply.
inline constexpr DWORD kHookReplyWaitMs = 5000;

class CHookActive {
public:
    CHookActive();
    ~CHookActive();
    CHookActive(const CHookActive&) = delete;
    CHookActive& operator=(const CHookActive&) = delete;

    // Starts the connection thread for `pipeName` and waits (bounded) until it
    // has opened the pipe; answers whether it did. A server that does not
    // come up in time gives false and stops the attempt. A connection that
    // ended on its own is joined first. After Disconnect it answers false.
    virtual bool Connect(HWND hwnd, const std::wstring& pipeName);
    // Asks the server to unhook every window of the handler table, stops the
    // connection and waits for its thread, pumping this thread's messages
    // while the thread may still be handing messages to it. A WM_QUIT that
    // pumping took is posted again for the program's own loop. For good: the
    // client cannot connect again.
    virtual void Disconnect();

    bool IsConnected() const;

    // Sends one request. A hook request (type 0) stores the window's handlers
    // and waits (bounded) for the reply: it answers the server's result (0
    // hooked, -1 refused), or -1 when not connected, when the write failed,
    // when the connection ended before the reply, or when no reply came in
    // time. An unhook request (type 2) forgets the window's handlers and
    // answers 1 when it was written, 0 when not connected or the write failed,
    // without waiting for its reply.
    int SendRequest(const HookPipeRecord& record, HookHandler before, HookHandler after);

private:
    struct State;
    static void ConnectionThread(std::shared_ptr<State> state, std::wstring pipeName, HWND hwnd);
    static void ReadRecords(State& state);

    std::shared_ptr<State> m_state;
};
