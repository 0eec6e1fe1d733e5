#include "tests/uikit/TestWindows.h"

#include <chrono>
#include <map>
#include <memory>

namespace uikittest {

namespace {
constexpr UINT kRunTask = WM_APP + 50;

LRESULT CALLBACK RunnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kRunTask) {
        auto* fn = reinterpret_cast<std::function<void()>*>(l);
        (*fn)();
        delete fn;
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}

HWND Runner() {
    static HWND runner = uikittest::MakeMessageWindow(L"UiKitTestRunner", RunnerProc);
    return runner;
}

// Work waiting for its thread timer, by timer id.
std::map<UINT_PTR, std::function<void()>>& Pending() {
    static std::map<UINT_PTR, std::function<void()>> pending;
    return pending;
}

void CALLBACK RunPending(HWND, UINT, UINT_PTR id, DWORD) {
    ::KillTimer(nullptr, id);
    auto fn = std::move(Pending()[id]);
    Pending().erase(id);
    fn();
}

// Runs fn from a 20 ms thread timer.
void Later(std::function<void()> fn) {
    Pending()[::SetTimer(nullptr, 0, 20, &RunPending)] = std::move(fn);
}

LRESULT CALLBACK OwnerProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<OwnerWnd*>(::GetWindowLongPtrW(h, GWLP_USERDATA));
    if (m == SOUI::UM_QUERY_MASK_INFO && self) {
        ++self->queries;
        if (self->answer) {
            *reinterpret_cast<bool*>(w) = true;
            *reinterpret_cast<SOUI::MaskQueryInfo*>(l) = self->info;
        }
        return 0;
    }
    return ::DefWindowProcW(h, m, w, l);
}
}  // namespace

HWND MakeMessageWindow(const wchar_t* className, WNDPROC proc) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = className;
    ::RegisterClassW(&wc);
    return ::CreateWindowExW(0, className, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
}

void PumpMessages() {
    MSG m;
    while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&m);
        ::DispatchMessageW(&m);
    }
}

void PostTask(std::function<void()> fn) {
    ::PostMessageW(Runner(), kRunTask, 0, reinterpret_cast<LPARAM>(new std::function<void()>(std::move(fn))));
}

void WhenReady(std::function<bool()> ready, std::function<void()> then) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto step = std::make_shared<std::function<void()>>();
    *step = [=] {
        if (ready() || std::chrono::steady_clock::now() > deadline) {
            then();
            return;
        }
        Later(*step);
    };
    PostTask(*step);
}

OwnerWnd::OwnerWnd(bool visible, DWORD exStyle) {
    static ATOM cls = [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.lpszClassName = L"UiKitTestOwner";
        return ::RegisterClassW(&wc);
    }();
    (void)cls;
    hwnd = ::CreateWindowExW(exStyle, L"UiKitTestOwner", L"owner", WS_POPUP | (visible ? WS_VISIBLE : 0), 100,
                             80, 400, 300, nullptr, nullptr, ::GetModuleHandleW(nullptr), nullptr);
    ::SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    if (exStyle & WS_EX_LAYERED)
        ::SetLayeredWindowAttributes(hwnd, 0, 255, LWA_ALPHA);
}

OwnerWnd::~OwnerWnd() {
    ::DestroyWindow(hwnd);
}

void FireCommandOf(SOUI::SHostWnd& host, const wchar_t* name) {
    SOUI::SWindow* w = host.FindChildByName(name);
    if (w)
        w->FireCommand();
}

}  // namespace uikittest
