#include "uishare/CHookActive.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "Share/Handles.h"
#include "log/QMLog.h"
#include "uishare/HookMessageLoop.h"

namespace {
constexpr uint32_t kNoReply = 0xFFFFFFFF;
constexpr DWORD kConnectRetryMs = 200;
}  // namespace

struct CHookActive::State {
    std::mutex lock;
    std::atomic<bool> connected{false};
    HANDLE pipe = INVALID_HANDLE_VALUE;  // under the lock; closed by the connection thread
    handles::UniqueHandle stopEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread thread;
    std::map<HWND, std::pair<HookHandler, HookHandler>> handlers;
    std::shared_ptr<HOOKSPACE::CMessageLoop> loop;
    // Set by the connection thread when a reply of the awaited type came.
    handles::UniqueHandle replyEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Set when the thread has opened the pipe or given up.
    handles::UniqueHandle connectEvent{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    // Set when the thread has ended; wakes a request waiting for its reply.
    handles::UniqueHandle endedEvent{::CreateEventW(nullptr, TRUE, TRUE, nullptr)};
    std::atomic<int32_t> replyCode{0};
    uint32_t awaitedType = kNoReply;  // under the lock
    std::atomic<bool> ended{true};
    std::atomic<bool> closed{false};

    bool StopSignalled() const { return ::WaitForSingleObject(stopEvent.get(), 0) == WAIT_OBJECT_0; }
};

namespace {

// The nested loop of Disconnect. Besides the connection thread's quit request
// it ends as soon as it sees that thread ended, which also covers a thread
// that ended between Disconnect's test and the loop's start.
class DisconnectLoop : public HOOKSPACE::CMessageLoop {
public:
    explicit DisconnectLoop(const std::atomic<bool>& ended) : ended_(ended) {}
    BOOL PreTranslateMessage(MSG* msg) override {
        if (ended_.load())
            Quit();
        return CMessageLoop::PreTranslateMessage(msg);
    }
    BOOL OnIdle(int count) override {
        const BOOL r = CMessageLoop::OnIdle(count);
        if (ended_.load())
            Quit();
        return r;
    }
    // Whether the loop ended on the thread's WM_QUIT, which belongs to the
    // program's own loop; its exit code then.
    bool TookQuit(int* code) const {
        if (m_msg.message != WM_QUIT)
            return false;
        *code = static_cast<int>(m_msg.wParam);
        return true;
    }

private:
    const std::atomic<bool>& ended_;
};

}  // namespace

CHookActive::CHookActive() : m_state(std::make_shared<State>()) {}

CHookActive::~CHookActive() {
    Disconnect();
    std::lock_guard<std::mutex> lock(m_state->lock);
    if (m_state->pipe != INVALID_HANDLE_VALUE)
        ::CloseHandle(std::exchange(m_state->pipe, INVALID_HANDLE_VALUE));
}

bool CHookActive::IsConnected() const {
    return m_state->connected.load();
}

bool CHookActive::Connect(HWND hwnd, const std::wstring& pipeName) {
    State& s = *m_state;
    if (s.closed.load())
        return false;
    if (s.thread.joinable()) {
        if (s.connected.load())
            return true;
        // The previous connection ended on its own (or is ending): join it
        // before its std::thread is replaced.
        HANDLE ended = s.endedEvent.get();
        WaitServingSentMessages(&ended, 1, INFINITE);
        s.thread.join();
    }
    ::ResetEvent(s.connectEvent.get());
    ::ResetEvent(s.endedEvent.get());
    s.ended.store(false);
    s.thread = std::thread(&CHookActive::ConnectionThread, m_state, pipeName, hwnd);

    HANDLE connect = s.connectEvent.get();
    if (WaitServingSentMessages(&connect, 1, kHookConnectWaitMs) != 0) {
        // No server in time: stop this attempt; a later Connect may try again.
        ::SetEvent(s.stopEvent.get());
        HANDLE ended = s.endedEvent.get();
        WaitServingSentMessages(&ended, 1, INFINITE);
        s.thread.join();
        if (!s.closed.load())
            ::ResetEvent(s.stopEvent.get());
        return false;
    }
    return s.connected.load();
}

void CHookActive::ConnectionThread(std::shared_ptr<State> state, std::wstring pipeName, HWND hwnd) {
    State& s = *state;
    bool opened = false;
    bool strangerLogged = false;
    DWORD windowProcess = 0;
    ::GetWindowThreadProcessId(hwnd, &windowProcess);
    while (!s.StopSignalled()) {
        HANDLE h =
            ::CreateFileW(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            // Any process can make a pipe of that name: only the window's own
            // process serves its hook (and gets to see its messages and
            // answer for it).
            ULONG server = 0;
            if (!::GetNamedPipeServerProcessId(h, &server) || server != windowProcess || !windowProcess) {
                if (!strangerLogged) {
                    QMLOG_WARN(L"hook pipe {} served by process {}, not the window's {}: refused", pipeName,
                               server, windowProcess);
                    strangerLogged = true;
                }
                ::CloseHandle(h);
                h = INVALID_HANDLE_VALUE;
            }
        }
        if (h != INVALID_HANDLE_VALUE) {
            {
                std::lock_guard<std::mutex> lock(s.lock);
                s.pipe = h;
                s.connected.store(true);
            }
            ::SetEvent(s.connectEvent.get());
            opened = true;
            break;
        }
        if (::WaitForSingleObject(s.stopEvent.get(), kConnectRetryMs) == WAIT_OBJECT_0)
            break;
    }

    if (opened) {
        ReadRecords(s);
        // The connection is gone before its owner hears of it, so that an
        // owner who hooks again from its handler connects anew.
        {
            std::lock_guard<std::mutex> lock(s.lock);
            ::CloseHandle(std::exchange(s.pipe, INVALID_HANDLE_VALUE));
            s.connected.store(false);
        }
        // Tell the owner of the connected window that the connection ended.
        std::pair<HookHandler, HookHandler> pair;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            auto it = s.handlers.find(hwnd);
            if (it != s.handlers.end())
                pair = it->second;
        }
        if (pair.first)
            pair.first(nullptr, WM_CLOSE, 0, 0);
        if (pair.second)
            pair.second(nullptr, WM_CLOSE, 0, 0);
    }

    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.ended.store(true);
        if (s.loop)
            s.loop->Quit();
        s.connected.store(false);
    }
    ::SetEvent(s.endedEvent.get());
    ::SetEvent(s.connectEvent.get());
}

void CHookActive::ReadRecords(State& s) {
    const HANDLE pipe = s.pipe;  // only this thread closes it
    while (s.connected.load()) {
        handles::UniqueHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!event)
            return;
        HookPipeRecord record;
        OVERLAPPED ov{};
        ov.hEvent = event.get();
        BOOL ok = FALSE;
        DWORD error = 0;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            if (s.StopSignalled())
                return;
            ok = ::ReadFile(pipe, &record, sizeof record, nullptr, &ov);
            error = ok ? 0 : ::GetLastError();
        }
        if (!ok && error != ERROR_IO_PENDING)
            return;
        DWORD got = 0;
        if (!ok) {
            const HANDLE waits[2] = {event.get(), s.stopEvent.get()};
            if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
                // The read owns `record` and `ov` until it has finished.
                ::CancelIoEx(pipe, &ov);
                ::GetOverlappedResult(pipe, &ov, &got, TRUE);
                return;
            }
        }
        if (!::GetOverlappedResult(pipe, &ov, &got, FALSE) || got != sizeof record)
            return;

        switch (record.type) {
            case HookPipeRecord::kHook:
            case HookPipeRecord::kUnhook: {
                std::lock_guard<std::mutex> lock(s.lock);
                // Only the reply a request waits for counts: an unhook
                // reply must not answer a hook request sent after it.
                if (record.type == s.awaitedType) {
                    s.replyCode.store(record.result);
                    ::SetEvent(s.replyEvent.get());
                }
                break;
            }
            case HookPipeRecord::kNotify: {
                std::pair<HookHandler, HookHandler> pair;
                {
                    std::lock_guard<std::mutex> lock(s.lock);
                    auto it = s.handlers.find(record.Window());
                    if (it != s.handlers.end())
                        pair = it->second;
                }
                const auto msg = static_cast<UINT>(record.message);
                const auto wp = static_cast<WPARAM>(record.wParam);
                const auto lp = static_cast<LPARAM>(record.lParam);
                if (pair.first)
                    pair.first(record.Window(), msg, wp, lp);
                if (pair.second)
                    pair.second(record.Window(), msg, wp, lp);
                break;
            }
            default:
                break;
        }
    }
}

int CHookActive::SendRequest(const HookPipeRecord& record, HookHandler before, HookHandler after) {
    State& s = *m_state;
    const bool hook = record.type == HookPipeRecord::kHook;
    if (!s.connected.load())
        return hook ? -1 : 0;
    bool written = false;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (hook)
            s.handlers[record.Window()] = {std::move(before), std::move(after)};
        else if (record.type == HookPipeRecord::kUnhook)
            s.handlers.erase(record.Window());
        s.replyCode.store(0);
        s.awaitedType = hook ? HookPipeRecord::kHook : kNoReply;
        ::ResetEvent(s.replyEvent.get());
        written = OverlappedWrite(s.pipe, record, kHookWriteWaitMs);
        if (!written)
            s.awaitedType = kNoReply;
    }
    if (!hook)
        return written ? 1 : 0;
    if (!written)
        return -1;
    const HANDLE waits[2] = {s.replyEvent.get(), s.endedEvent.get()};
    WaitServingSentMessages(waits, 2, kHookReplyWaitMs);
    std::lock_guard<std::mutex> lock(s.lock);
    s.awaitedType = kNoReply;
    if (::WaitForSingleObject(s.replyEvent.get(), 0) == WAIT_OBJECT_0)
        return s.replyCode.load();
    return -1;
}

void CHookActive::Disconnect() {
    State& s = *m_state;
    if (s.connected.load()) {
        std::vector<HWND> windows;
        {
            std::lock_guard<std::mutex> lock(s.lock);
            for (const auto& [hwnd, pair] : s.handlers)
                windows.push_back(hwnd);
        }
        for (HWND hwnd : windows)
            SendRequest(HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, hwnd), nullptr, nullptr);
    }
    s.closed.store(true);
    ::SetEvent(s.stopEvent.get());
    if (!s.thread.joinable())
        return;
    std::shared_ptr<HOOKSPACE::CMessageLoop> loop;
    {
        std::lock_guard<std::mutex> lock(s.lock);
        if (!s.ended.load()) {
            if (!s.loop)
                s.loop = std::make_shared<DisconnectLoop>(s.ended);
            loop = s.loop;
        }
    }
    // The connection thread may be waiting in a call handed to this thread:
    // keep pumping until it has ended.
    int quitCode = 0;
    bool tookQuit = false;
    if (loop) {
        loop->Run();
        if (auto* ours = dynamic_cast<DisconnectLoop*>(loop.get()))
            tookQuit = ours->TookQuit(&quitCode);
    }
    {
        std::lock_guard<std::mutex> lock(s.lock);
        s.loop.reset();
    }
    if (tookQuit) {
        // The loop ended on the program's WM_QUIT: serve only the calls sent
        // to this thread until the connection thread has ended.
        HANDLE ended = s.endedEvent.get();
        WaitServingSentMessages(&ended, 1, INFINITE);
    }
    s.thread.join();
    // The quit was the program's, not this loop's: its own loop gets it again.
    if (tookQuit)
        ::PostQuitMessage(quitCode);
}
