#pragma once
// The server end of the hook pipe: runs in the process that owns a window,
// accepts clients of other processes, hooks the windows they ask for through
// its host (IHookHost, the local path of the window hooks) and sends every
// client registered for a window a record of each message that window
// receives.
//
// Threads: one accepting clients, one per connection reading its requests,
// and one writing the outgoing queue; the window's own thread runs the
// forwarder that fills the queue, and never waits for a client.
//
// Each window keeps its own hook: it is hooked at the first request for it
// and given back when its last client lets go. A client follows one window
// at a time. The queue is bounded: notifications over its cap are dropped,
// and a client that falls too far behind is disconnected.
#include <cstddef>
#include <memory>
#include <string>

#include "Share/WinApi.h"
#include "uishare/HookHandler.h"
#include "uishare/HookHost.h"

struct HookPipeRecord;

// Records the queue holds at most; notifications beyond are dropped.
inline constexpr size_t kHookMaxQueuedRecords = 4096;
// Records kept for one client whose writes fail; beyond, it is disconnected.
inline constexpr size_t kHookMaxClientBacklog = 1024;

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
    void SetHost(IHookHost* host);

private:
    struct State;
    struct Connection;
    static void AcceptThread(std::shared_ptr<State> state, std::wstring name);
    static void ConnectionThread(std::shared_ptr<State> state, std::shared_ptr<Connection> connection);
    // The client's next request; false when the client went, the host stops
    // or the connection is dropped.
    static bool ReadRecord(State& state, const Connection& connection, HookPipeRecord* record);
    // A client asks to hear of `window` (`last`: the window it follows).
    static void HookFor(const std::shared_ptr<State>& state, HANDLE pipe, HWND window, HWND& last);
    static void UnhookFor(State& state, HANDLE pipe, HWND window);
    // The client is gone: its windows are let go and its connection forgotten.
    static void ForgetClient(State& state, HANDLE pipe);
    static void WriterThread(std::shared_ptr<State> state);
    // The host's before-handler on a hooked window: queues a notification for
    // the window's active clients.
    static HookHandler Forwarder(std::shared_ptr<State> state);
    // Takes the client's registration for the window away; the last active
    // one gives the window back. Under the hook lock.
    static int Release(State& state, HWND window, HANDLE pipe);

    std::shared_ptr<State> m_state;
};
