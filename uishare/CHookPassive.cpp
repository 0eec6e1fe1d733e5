#include "uishare/CHookPassive.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "Share/Handles.h"
#include "log/QMLog.h"
#include "uishare/HookPipe.h"

namespace {

constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kRetryPauseMs = 200;

// One record to send: to every client registered for its window, or to one
// client only (a reply, or a retry after that client's write failed).
struct Outgoing {
    HookPipeRecord record;
    HANDLE only = nullptr;
};

}  // namespace

// One client's end of the pipe. Its handle stays open while anyone holds the
// record, so the writer can write to it without the lock while the
// connection thread ends.
struct CHookPassive::Connection {
    explicit Connection(HANDLE h) : pipe(h) {}
    ~Connection() { ::CloseHandle(pipe); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const HANDLE pipe;
    // Set to end the connection: the client fell too far behind.
    handles::UniqueHandle dropEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

struct CHookPassive::State {
    handles::UniqueHandle stopEvent;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::thread acceptThread;
    // Guards the maps and the queue. Held only for short steps: the hooked
    // windows' threads take it for every message, so it is never held
    // across a write to a client or a hook call.
    std::mutex lock;
    std::map<HANDLE, std::thread> connections;
    std::map<HANDLE, std::shared_ptr<Connection>> open;  // connections that have not ended
    // Per window: the clients registered for it, and whether each gets its
    // notifications. A window is hooked while it has an active registration.
    std::map<HWND, std::map<HANDLE, bool>> registrations;
    // Makes each hook or unhook decision and the host's call one step
    // (connection threads only; never taken by a window's thread).
    std::mutex hookLock;
    std::atomic<IHookHost*> host{nullptr};
    std::thread writer;
    std::deque<Outgoing> queue;
    std::condition_variable queueCondition;
    size_t dropped = 0;  // notifications dropped at the queue's cap since the last log line

    bool AnyActive(HWND window) const {
        auto it = registrations.find(window);
        return it != registrations.end() &&
               std::any_of(it->second.begin(), it->second.end(), [](const auto& c) { return c.second; });
    }
    // Queues one record for one client; under the lock.
    void QueueFor(HANDLE pipe, const HookPipeRecord& record) { queue.push_back({record, pipe}); }
};

CHookPassive::CHookPassive() : m_state(std::make_shared<State>()) {}

CHookPassive::~CHookPassive() {
    Stop();
}

void CHookPassive::SetHost(IHookHost* host) {
    m_state->host.store(host);
}

bool CHookPassive::Start(const wchar_t* name) {
    State& s = *m_state;
    if (!name || s.stopping.load() || s.running.load())
        return false;
    s.stopEvent.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!s.stopEvent) {
        QMLOG_ERROR(L"CreateEventW failed, error: {}", ::GetLastError());
        return false;
    }
    s.running.store(true);
    s.acceptThread = std::thread(&CHookPassive::AcceptThread, m_state, std::wstring(name));
    s.writer = std::thread(&CHookPassive::WriterThread, m_state);
    return true;
}

void CHookPassive::Stop() {
    State& s = *m_state;
    if (s.stopEvent)
        ::SetEvent(s.stopEvent.get());
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.stopping.store(true);
    }
    s.queueCondition.notify_all();
    if (s.acceptThread.joinable())
        s.acceptThread.join();
    std::map<HANDLE, std::thread> connections;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        connections.swap(s.connections);
    }
    // The stop event ends every connection's wait; each thread cancels its own
    // read and waits for it before it lets go of its pipe.
    for (auto& [pipe, thread] : connections)
        if (thread.joinable())
            thread.join();
    if (s.writer.joinable())
        s.writer.join();
    s.running.store(false);
}

void CHookPassive::AcceptThread(std::shared_ptr<State> state, std::wstring name) {
    State& s = *state;
    while (s.running.load() && !s.stopping.load()) {
        handles::UniqueHandle pipe(
            ::CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                               PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_REJECT_REMOTE_CLIENTS,
                               PIPE_UNLIMITED_INSTANCES, kPipeBufferSize, kPipeBufferSize, 0, nullptr));
        if (!pipe) {
            QMLOG_ERROR(L"CreateNamedPipeW failed, error: {}, pipe: {}", ::GetLastError(), name);
            if (::WaitForSingleObject(s.stopEvent.get(), kRetryPauseMs) == WAIT_OBJECT_0)
                return;
            continue;
        }
        handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event)
            continue;
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        bool connected = ::ConnectNamedPipe(pipe.get(), &ov) != FALSE;
        if (!connected) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_PIPE_CONNECTED) {
                connected = true;
            } else if (error == ERROR_IO_PENDING) {
                const HANDLE waits[2] = {event.get(), s.stopEvent.get()};
                DWORD done = 0;
                if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                    // The connect owns `ov` until it has finished.
                    ::CancelIoEx(pipe.get(), &ov);
                    ::GetOverlappedResult(pipe.get(), &ov, &done, TRUE);
                    return;
                }
                if (!::GetOverlappedResult(pipe.get(), &ov, &done, FALSE))
                    continue;  // this instance is closed; make a new one
                connected = true;
            } else {
                QMLOG_ERROR(L"ConnectNamedPipe failed, error: {}; no further clients", error);
                return;
            }
        }
        auto connection = std::make_shared<Connection>(pipe.release());
        if (!connection->dropEvent)
            continue;
        const HANDLE h = connection->pipe;
        std::lock_guard<std::mutex> guard(s.lock);
        // A connection that ended keeps its thread's entry until Stop; a new
        // pipe may get its handle value once nobody holds the old one. That
        // thread is finishing: join it before its std::thread is replaced.
        auto old = s.connections.find(h);
        if (old != s.connections.end() && old->second.joinable())
            old->second.join();
        s.open[h] = connection;
        s.connections[h] = std::thread(&CHookPassive::ConnectionThread, state, connection);
    }
}

HookHandler CHookPassive::Forwarder(std::shared_ptr<State> state) {
    // Runs on the hooked window's thread for every message: a short step
    // under the lock, never a wait for a client.
    return [state](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
        {
            std::lock_guard<std::mutex> guard(state->lock);
            if (!state->AnyActive(h))
                return 1;
            if (state->queue.size() >= kHookMaxQueuedRecords) {
                if (state->dropped++ == 0)
                    QMLOG_WARN(L"hook pipe queue full ({} records): notifications dropped",
                               state->queue.size());
                return 1;
            }
            state->dropped = 0;
            state->queue.push_back({HookPipeRecord::Make(HookPipeRecord::kNotify, 0, h, m, w, l)});
        }
        state->queueCondition.notify_all();
        return 1;
    };
}

bool CHookPassive::ReadRecord(State& s, const Connection& connection, HookPipeRecord* record) {
    const HANDLE pipe = connection.pipe;
    handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event)
        return false;
    OVERLAPPED ov{};
    ov.hEvent = event.get();
    DWORD got = 0;
    if (!::ReadFile(pipe, record, sizeof *record, nullptr, &ov)) {
        if (::GetLastError() != ERROR_IO_PENDING)
            return false;
        const HANDLE waits[3] = {event.get(), s.stopEvent.get(), connection.dropEvent.get()};
        if (::WaitForMultipleObjects(3, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
            // The read owns `record` and `ov` until it has finished.
            ::CancelIoEx(pipe, &ov);
            ::GetOverlappedResult(pipe, &ov, &got, TRUE);
            return false;
        }
    }
    return ::GetOverlappedResult(pipe, &ov, &got, FALSE) && got == sizeof *record;
}

void CHookPassive::HookFor(const std::shared_ptr<State>& state, HANDLE pipe, HWND window, HWND& last) {
    State& s = *state;
    std::lock_guard<std::mutex> hookGuard(s.hookLock);
    // Only windows of this process can be hooked here; hooking another
    // process's window would make this host a client of that process.
    // Such a request is refused and changes nothing.
    DWORD pid = 0;
    const bool ours = ::GetWindowThreadProcessId(window, &pid) && pid == ::GetCurrentProcessId();
    int result = -1;
    if (ours) {
        // A client follows one window: asking for another lets go of the last.
        if (last && last != window)
            Release(s, last, pipe);
        last = nullptr;
        bool hooked = false;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            hooked = s.AnyActive(window);
        }
        result = 0;
        if (!hooked) {
            IHookHost* host = s.host.load();
            result = host ? host->Hook(window, Forwarder(state), nullptr) : -1;
        }
        if (result == 0)
            last = window;
    }
    {
        // The registration and the reply in one step: the client's
        // notifications start after its reply.
        std::lock_guard<std::mutex> guard(s.lock);
        if (result == 0)
            s.registrations[window][pipe] = true;
        s.QueueFor(pipe, HookPipeRecord::Make(HookPipeRecord::kHook, result, window));
    }
    s.queueCondition.notify_all();
}

void CHookPassive::UnhookFor(State& s, HANDLE pipe, HWND window) {
    std::lock_guard<std::mutex> hookGuard(s.hookLock);
    // The client stops hearing of the window; its registration stays
    // until it goes. The last client to stop gives the window back.
    bool wasActive = false, othersActive = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.registrations.find(window);
        if (it != s.registrations.end()) {
            auto mine = it->second.find(pipe);
            if (mine != it->second.end()) {
                wasActive = mine->second;
                mine->second = false;
            }
        }
        othersActive = s.AnyActive(window);
        s.QueueFor(pipe, HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, window));
    }
    s.queueCondition.notify_all();
    if (wasActive && !othersActive && ::IsWindow(window))
        if (IHookHost* host = s.host.load())
            host->UnHookWindow(window);
}

void CHookPassive::ForgetClient(State& s, HANDLE pipe) {
    {
        std::lock_guard<std::mutex> hookGuard(s.hookLock);
        std::vector<HWND> windows;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            for (const auto& [window, clients] : s.registrations)
                if (clients.count(pipe))
                    windows.push_back(window);
        }
        for (HWND window : windows)
            Release(s, window, pipe);
    }
    std::lock_guard<std::mutex> guard(s.lock);
    s.open.erase(pipe);
}

void CHookPassive::ConnectionThread(std::shared_ptr<State> state, std::shared_ptr<Connection> connection) {
    State& s = *state;
    const HANDLE pipe = connection->pipe;
    HWND last = nullptr;  // the window this client asked for last
    while (s.running.load()) {
        HookPipeRecord record;
        if (!ReadRecord(s, *connection, &record))
            break;
        if (record.type == HookPipeRecord::kHook)
            HookFor(state, pipe, record.Window(), last);
        else if (record.type == HookPipeRecord::kUnhook)
            UnhookFor(s, pipe, record.Window());
    }
    ForgetClient(s, pipe);
    // The handle closes when the writer no longer holds the connection.
    ::DisconnectNamedPipe(pipe);
}

int CHookPassive::Release(State& s, HWND window, HANDLE pipe) {
    if (!window)
        return -1;
    bool wasActive = false;
    bool othersActive = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.registrations.find(window);
        if (it != s.registrations.end()) {
            auto mine = it->second.find(pipe);
            if (mine != it->second.end()) {
                wasActive = mine->second;
                it->second.erase(mine);
            }
            if (it->second.empty())
                s.registrations.erase(it);
        }
        othersActive = s.AnyActive(window);
    }
    if (!::IsWindow(window))
        return -1;
    if (wasActive && !othersActive) {
        // The last client of the window is gone: give the window its own
        // procedure back. A later request hooks it again.
        IHookHost* host = s.host.load();
        return host ? host->UnHookWindow(window) : -1;
    }
    return 1;
}

void CHookPassive::WriterThread(std::shared_ptr<State> state) {
    State& s = *state;
    for (;;) {
        if (s.stopping.load())
            return;
        std::deque<Outgoing> batch;
        {
            std::unique_lock<std::mutex> guard(s.lock);
            s.queueCondition.wait(guard, [&] { return s.stopping.load() || !s.queue.empty(); });
            if (s.stopping.load() && s.queue.empty())
                return;
            batch.swap(s.queue);
        }
        // A client whose write failed gets the rest of the batch later, in
        // order; the others are not written twice.
        std::deque<Outgoing> retry;
        std::map<HANDLE, size_t> failed;  // client -> records kept for it
        for (const Outgoing& out : batch) {
            std::vector<std::shared_ptr<Connection>> targets;
            {
                std::lock_guard<std::mutex> guard(s.lock);
                auto add = [&](HANDLE pipe) {
                    auto it = s.open.find(pipe);
                    if (it != s.open.end())  // else that connection has ended
                        targets.push_back(it->second);
                };
                if (out.only) {
                    add(out.only);
                } else if (auto it = s.registrations.find(out.record.Window()); it != s.registrations.end()) {
                    for (const auto& [pipe, active] : it->second)
                        if (active)
                            add(pipe);
                }
            }
            // Written without the lock: a client that stops reading holds up
            // only this thread, never the hooked window's.
            for (const auto& target : targets) {
                auto f = failed.find(target->pipe);
                if (f != failed.end() || !OverlappedWrite(target->pipe, out.record, kHookWriteWaitMs)) {
                    ++failed[target->pipe];
                    retry.push_back({out.record, target->pipe});
                }
            }
        }
        if (retry.empty())
            continue;
        std::unique_lock<std::mutex> guard(s.lock);
        // A client that has fallen this far behind is let go: what is kept
        // for it, and its share of the queue, stay bounded.
        std::set<HANDLE> dropped;
        for (const auto& [pipe, count] : failed) {
            if (count <= kHookMaxClientBacklog)
                continue;
            dropped.insert(pipe);
            if (auto it = s.open.find(pipe); it != s.open.end())
                ::SetEvent(it->second->dropEvent.get());
            QMLOG_WARN(L"hook pipe client {} records behind, disconnected", count);
        }
        for (auto it = retry.rbegin(); it != retry.rend(); ++it)
            if (!dropped.count(it->only))
                s.queue.push_front(*it);
        s.queueCondition.wait_for(guard, std::chrono::milliseconds(kRetryPauseMs),
                                  [&] { return s.stopping.load(); });
    }
}
