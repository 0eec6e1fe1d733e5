#include "uishare/CHookWndProc.h"

#include <map>
#include <mutex>
#include <utility>

namespace {

using HandlerMap = std::map<CHookWndProc*, HookHandler>;

struct LocalRegistries {
    std::mutex lock;  // the hook mutex
    std::map<HWND, LONG_PTR> previous;
    std::map<HWND, HandlerMap> before;
    std::map<HWND, HandlerMap> after;
};
LocalRegistries& Reg() {
    static LocalRegistries r;
    return r;
}

// The process of a window, or 0 when it can't be found.
DWORD WindowProcess(HWND hwnd) {
    DWORD pid = 0;
    if (!hwnd || !::GetWindowThreadProcessId(hwnd, &pid))
        return 0;
    return pid;
}

}  // namespace

CHookWndProc::~CHookWndProc() {
    const HWND hwnd = m_hWnd.load();
    if (const DWORD pid = WindowProcess(hwnd)) {
        if (pid == ::GetCurrentProcessId())
            UnHookLocal(hwnd);
        else
            m_client.SendRequest(HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, hwnd), nullptr, nullptr);
    }
}

int CHookWndProc::Hook(HWND hwnd, HookHandler before, HookHandler after) {
    const DWORD pid = WindowProcess(hwnd);
    if (!pid)
        return -1;
    if (pid == ::GetCurrentProcessId())
        return HookLocal(hwnd, std::move(before), std::move(after));
    m_server.SetHost(this);
    return HookRemote(hwnd, Forwarder(std::move(before)), Forwarder(std::move(after)));
}

int CHookWndProc::UnHook() {
    const HWND hwnd = m_hWnd.load();
    const DWORD pid = WindowProcess(hwnd);
    if (!pid)
        return -1;
    if (pid == ::GetCurrentProcessId())
        return UnHookLocal(hwnd);
    return m_client.SendRequest(HookPipeRecord::Make(HookPipeRecord::kUnhook, 0, hwnd), nullptr, nullptr);
}

bool CHookWndProc::StartHookServer() {
    m_server.SetHost(this);
    const std::wstring name = HookPipeName(::GetCurrentProcessId());
    m_server.Start(name.c_str());
    return true;
}

bool CHookWndProc::StopHookServer() {
    m_server.Stop();
    return true;
}

int CHookWndProc::HookLocal(HWND hwnd, HookHandler before, HookHandler after) {
    if (!::IsWindow(hwnd))
        return -1;
    LocalRegistries& r = Reg();
    std::lock_guard<std::mutex> lock(r.lock);
    if (!r.previous.count(hwnd)) {
        r.previous[hwnd] = ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CHookWndProc::LocalWndProc));
    }
    r.before[hwnd][this] = std::move(before);
    r.after[hwnd][this] = std::move(after);
    m_hWnd.store(hwnd);
    return 0;
}

int CHookWndProc::UnHookWindow(HWND hwnd) {
    return UnHookLocal(hwnd);
}

int CHookWndProc::UnHookLocal(HWND hwnd) {
    LocalRegistries& r = Reg();
    std::lock_guard<std::mutex> lock(r.lock);
    auto it = r.before.find(hwnd);
    if (!hwnd || it == r.before.end())
        return 0;
    it->second.erase(this);
    r.after[hwnd].erase(this);
    if (it->second.empty()) {
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, r.previous[hwnd]);
        r.before.erase(it);
        r.after.erase(hwnd);
        r.previous.erase(hwnd);
        // A host that serves several windows keeps its last one until that goes.
        HWND current = hwnd;
        m_hWnd.compare_exchange_strong(current, nullptr);
    }
    return 0;
}

LRESULT CALLBACK CHookWndProc::LocalWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HandlerMap before, after;
    WNDPROC previous = nullptr;
    {
        LocalRegistries& r = Reg();
        std::lock_guard<std::mutex> lock(r.lock);
        if (auto it = r.before.find(hwnd); it != r.before.end())
            before = it->second;
        if (auto it = r.after.find(hwnd); it != r.after.end())
            after = it->second;
        if (auto it = r.previous.find(hwnd); it != r.previous.end())
            previous = reinterpret_cast<WNDPROC>(it->second);
    }
    for (const auto& [host, handler] : before)
        if (handler && handler(hwnd, message, wParam, lParam) == 0)
            break;
    const LRESULT result = previous ? ::CallWindowProcW(previous, hwnd, message, wParam, lParam)
                                    : ::DefWindowProcW(hwnd, message, wParam, lParam);
    for (const auto& [host, handler] : after)
        if (handler && handler(hwnd, message, wParam, lParam) == 0)
            break;
    return result;
}

int CHookWndProc::HookRemote(HWND hwnd, HookHandler before, HookHandler after) {
    if (!m_client.IsConnected()) {
        const DWORD pid = WindowProcess(hwnd);
        if (!pid)
            return -1;
        if (!m_client.Connect(hwnd, HookPipeName(pid)))
            return -1;
    }
    const int reply = m_client.SendRequest(HookPipeRecord::Make(HookPipeRecord::kHook, 0, hwnd),
                                           std::move(before), std::move(after));
    if (reply != 0)
        return -1;
    m_hWnd.store(hwnd);
    return 0;
}

HookHandler CHookWndProc::Forwarder(HookHandler owner) {
    if (!owner)
        return nullptr;
    CMgrMainThreadTask* tasks = &m_tasks;
    return
        [tasks, owner = std::move(owner)](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // Closing messages are queued; every other one waits until the UI
            // thread has run the owner's handler.
            const bool wait = message != WM_CLOSE && message != WM_DESTROY && message != WM_QUIT;
            tasks->PostTask(
                [owner, hwnd, message, wParam, lParam](uint32_t, uint64_t, int64_t) {
                    owner(hwnd, message, wParam, lParam);
                    return 0;
                },
                message, static_cast<uint64_t>(wParam), static_cast<int64_t>(lParam), wait);
            return 0;
        };
}
