#pragma once
// The server end of the hook pipe: runs in the process that owns a window,
// accepts clients of other processes, hooks the windows they ask for through
// its host (the local path of CHookWndProc) and sends every client registered
// for a window a record of each message that window receives.
//
// Threads: one accepting clients, one per connection reading its requests,
// and one writing the outgoing queue; the window's own thread runs the
// forwarder that fills the queue.
#include <memory>
#include <string>

#include "Share/WinApi.h"

class CHookWndProc;

class CHookPassive {
public:
    CHookPassive();
    ~CHookPassive();
    CHookPassive(const CHookPassive&) = delete;
    CHookPassive& operator=(const CHookPassive&) = delete;

    // Starts accepting clients on the pipe `name`; false for a null name.
    virtual bool Start(const wchar_t* name);
    // Ends every connection and thread. For good: a later Start accepts no one.
    virtual void Stop();

    // The host whose local hook serves the clients' requests (not owned).
    void SetHost(CHookWndProc* host);

private:
    struct State;
    struct Flags;
    static void AcceptThread(std::shared_ptr<State> state, std::wstring name);
    static void ConnectionThread(std::shared_ptr<State> state, HANDLE pipe);
    static void WriterThread(std::shared_ptr<State> state);
    static int Release(State& state, HWND window, HANDLE pipe);

    std::shared_ptr<State> m_state;
};
