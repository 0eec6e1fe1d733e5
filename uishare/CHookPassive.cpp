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
#include "uishare/CHookActive.h"
#include "uishare/CHookWndProc.h"
#include "uishare/HookPipe.h"

namespace {

constexpr DWORD kPipeBufferSize = 4096;
constexpr DWORD kRetryPauseMs = 200;

// One record to send: to every client registered for its window, or to one
// client only (the reply to a refused request, or a retry after that
// client's write failed).
struct Outgoing {
    HookPipeRecord record;
    HANDLE only = nullptr;
};

}  // namespace

// The two flags of a connection that its window's forwarder reads. The
// forwarder shares them, so they outlive the connection that made them.
struct CHookPassive::Flags {
    std::atomic<bool> unhooked{false};
    std::atomic<bool> ready{false};
};

struct CHookPassive::State {
    handles::UniqueHandle stopEvent;
    std::atomic<bool> stopping{false};
    std::atomic<bool> running{false};
    std::thread acceptThread;
    std::mutex lock;  // guards everything below
    std::map<HANDLE, std::thread> connections;
    std::set<HANDLE> openPipes;  // pipes of connections that have not closed theirs yet
    std::map<HWND, std::map<HANDLE, bool>> registrations;
    std::atomic<CHookWndProc*> host{nullptr};
    std::thread writer;
    std::deque<Outgoing> queue;
    std::condition_variable queueCondition;

    void Queue(const Outgoing& out) {
        {
            std::lock_guard<std::mutex> guard(lock);
            queue.push_back(out);
        }
        queueCondition.notify_all();
    }
};

CHookPassive::CHookPassive() : m_state(std::make_shared<State>()) {}

CHookPassive::~CHookPassive() {
    Stop();
}

void CHookPassive::SetHost(CHookWndProc* host) {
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
    // read and waits for it before it closes its pipe.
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
        std::lock_guard<std::mutex> guard(s.lock);
        HANDLE h = pipe.release();
        // A connection that ended keeps its entry until Stop; a new pipe may
        // get its handle value. That thread has closed its pipe, so it is
        // finishing: join it before its std::thread is replaced.
        auto old = s.connections.find(h);
        if (old != s.connections.end() && old->second.joinable())
            old->second.join();
        s.openPipes.insert(h);
        s.connections[h] = std::thread(&CHookPassive::ConnectionThread, state, h);
    }
}

void CHookPassive::ConnectionThread(std::shared_ptr<State> state, HANDLE pipe) {
    State& s = *state;
    auto flags = std::make_shared<Flags>();
    HWND last = nullptr;
    while (s.running.load()) {
        handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event)
            break;
        HookPipeRecord record;
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        DWORD got = 0;
        if (!::ReadFile(pipe, &record, sizeof record, nullptr, &ov)) {
            if (::GetLastError() != ERROR_IO_PENDING)
                break;
            const HANDLE waits[2] = {event.get(), s.stopEvent.get()};
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // The read owns `record` and `ov` until it has finished.
                ::CancelIoEx(pipe, &ov);
                ::GetOverlappedResult(pipe, &ov, &got, TRUE);
                break;
            }
        }
        if (!::GetOverlappedResult(pipe, &ov, &got, FALSE) || got != sizeof record)
            break;

        flags->ready.store(false);
        const HWND window = record.Window();
        if (record.type == HookPipeRecord::kHook) {
            // Only windows of this process can be hooked here; hooking another
            // process's window would make this host a client of that process.
            // Such a request is refused and changes nothing.
            DWORD pid = 0;
            const bool ours = ::GetWindowThreadProcessId(window, &pid) && pid == ::GetCurrentProcessId();
            int result = -1;
            if (ours) {
                Release(s, last, pipe);
                last = nullptr;
                flags->unhooked.store(false);
                bool hooked = false;
                {
                    std::lock_guard<std::mutex> guard(s.lock);
                    auto& clients = s.registrations[window];
                    hooked =
                        std::any_of(clients.begin(), clients.end(), [](const auto& c) { return c.second; });
                    clients[pipe] = true;
                }
                result = 0;
                if (!hooked) {
                    // The forwarder shares the server state and this
                    // connection's flags.
                    auto forwarder = [state, flags](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                        if (flags->unhooked.load())
                            return 1;
                        bool queued = false;
                        {
                            std::lock_guard<std::mutex> guard(state->lock);
                            if (flags->ready.load()) {
                                state->queue.push_back(
                                    {HookPipeRecord::Make(HookPipeRecord::kNotify, 0, h, m, w, l)});
                                queued = true;
                            }
                        }
                        if (queued)
                            state->queueCondition.notify_all();
                        return 1;
                    };
                    CHookWndProc* host = s.host.load();
                    result = host ? host->Hook(window, forwarder, nullptr) : -1;
                }
                if (result == 0) {
                    last = window;
                } else {
                    std::lock_guard<std::mutex> guard(s.lock);
                    auto it = s.registrations.find(window);
                    if (it != s.registrations.end()) {
                        it->second.erase(pipe);
                        if (it->second.empty())
                            s.registrations.erase(it);
                    }
                }
            }
            // A refused request is answered to its sender alone: it has no
            // registration to reach it by.
            s.Queue(
                {HookPipeRecord::Make(HookPipeRecord::kHook, result, window), result == 0 ? nullptr : pipe});
            flags->ready.store(true);
        } else if (record.type == HookPipeRecord::kUnhook) {
            flags->unhooked.store(true);
            s.Queue({HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, window)});
        }
    }
    Release(s, last, pipe);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.openPipes.erase(pipe);
    }
    ::DisconnectNamedPipe(pipe);
    ::CloseHandle(pipe);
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
            othersActive =
                std::any_of(it->second.begin(), it->second.end(), [](const auto& c) { return c.second; });
            if (it->second.empty())
                s.registrations.erase(it);
        }
    }
    if (!::IsWindow(window))
        return -1;
    if (wasActive && !othersActive) {
        // The last client of the window is gone: give the window its own
        // procedure back. A later request hooks it again.
        CHookWndProc* host = s.host.load();
        return host ? host->UnHook() : -1;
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
        std::set<HANDLE> failed;
        for (const Outgoing& out : batch) {
            std::lock_guard<std::mutex> guard(s.lock);
            std::vector<HANDLE> targets;
            if (out.only) {
                targets.push_back(out.only);
            } else if (auto it = s.registrations.find(out.record.Window()); it != s.registrations.end()) {
                for (const auto& [pipe, active] : it->second)
                    if (active)
                        targets.push_back(pipe);
            }
            for (HANDLE pipe : targets) {
                if (!s.openPipes.count(pipe))
                    continue;  // that connection has ended
                if (failed.count(pipe) || !OverlappedWrite(pipe, out.record, kHookWriteWaitMs)) {
                    failed.insert(pipe);
                    retry.push_back({out.record, pipe});
                }
            }
        }
        if (retry.empty())
            continue;
        std::unique_lock<std::mutex> guard(s.lock);
        s.queue.insert(s.queue.begin(), retry.begin(), retry.end());
        s.queueCondition.wait_for(guard, std::chrono::milliseconds(kRetryPauseMs),
                                  [&] { return s.stopping.load(); });
    }
}
