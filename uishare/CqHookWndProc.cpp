#include "uishare/CqHookWndProc.h"

#include <map>

namespace {

using HandlerMap = std::map<CqHookWndProc*, HookHandler>;

// The three process-wide registries, made on first use.
struct Registries {
    std::map<HWND, LONG_PTR> previous;
    std::map<HWND, HandlerMap> before;
    std::map<HWND, HandlerMap> after;
};
Registries& Reg() {
    static Registries r;
    return r;
}

}  // namespace

CqHookWndProc::CqHookWndProc(HWND hwnd) {
    Hook(
        hwnd, [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnBeforeMessage(h, m, w, l); },
        [this](HWND h, UINT m, WPARAM w, LPARAM l) { return OnAfterMessage(h, m, w, l); });
}

CqHookWndProc::~CqHookWndProc() {
    UnHook();
}

LRESULT CqHookWndProc::OnBeforeMessage(HWND, UINT, WPARAM, LPARAM) {
    return 1;
}

LRESULT CqHookWndProc::OnAfterMessage(HWND, UINT, WPARAM, LPARAM) {
    return 1;
}

int CqHookWndProc::Hook(HWND hwnd, HookHandler before, HookHandler after) {
    if (!::IsWindow(hwnd) || m_hWnd)
        return -1;
    // The system refuses to replace the procedure of another process's
    // window; recording such a hook would promise messages that never come.
    DWORD pid = 0;
    if (!::GetWindowThreadProcessId(hwnd, &pid) || pid != ::GetCurrentProcessId())
        return -1;
    Registries& r = Reg();
    if (!r.previous.count(hwnd)) {
        r.previous[hwnd] = ::GetWindowLongPtrW(hwnd, GWLP_WNDPROC);
        ::SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CqHookWndProc::SubclassProc));
    }
    r.before[hwnd][this] = std::move(before);
    r.after[hwnd][this] = std::move(after);
    m_hWnd = hwnd;
    return 0;
}

void CqHookWndProc::UnHook() {
    Registries& r = Reg();
    auto it = r.before.find(m_hWnd);
    if (!m_hWnd || it == r.before.end())
        return;
    it->second.erase(this);
    r.after[m_hWnd].erase(this);
    if (it->second.empty()) {
        ::SetWindowLongPtrW(m_hWnd, GWLP_WNDPROC, r.previous[m_hWnd]);
        r.before.erase(it);
        r.after.erase(m_hWnd);
        r.previous.erase(m_hWnd);
    }
    m_hWnd = nullptr;
}

LRESULT CALLBACK CqHookWndProc::SubclassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Registries& r = Reg();
    auto it = r.before.find(hwnd);
    if (it == r.before.end())
        return 0;
    // Handlers may hook or unhook while they run: walk copies.
    const HandlerMap before = it->second;
    const HandlerMap after = r.after[hwnd];
    const auto previous = reinterpret_cast<WNDPROC>(r.previous[hwnd]);
    LRESULT result = 1;
    for (const auto& [object, handler] : before) {
        if (!handler)
            continue;
        result = handler(hwnd, message, wParam, lParam);
        if (result == 0)
            break;
    }
    if (result == 1)
        result = ::CallWindowProcW(previous, hwnd, message, wParam, lParam);
    for (const auto& [object, handler] : after)
        if (handler)
            handler(hwnd, message, wParam, lParam);
    return result;
}
