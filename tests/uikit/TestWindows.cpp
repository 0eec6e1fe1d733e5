#include "tests/uikit/TestWindows.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>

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

// The runner's window, once made (on the thread that posted first).
HWND g_runner = nullptr;

HWND Runner() {
    static HWND runner = g_runner = uikittest::MakeMessageWindow(L"UiKitTestRunner", RunnerProc);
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

// Drops the work still waiting (posted tasks, WhenReady steps) unrun; returns
// how many there were.
size_t DropLeftWork() {
    size_t left = 0;
    MSG m;
    // A window filter does not keep WM_QUIT out of PeekMessage: a quit the
    // test's code posted is no task of ours and goes back as it was.
    std::optional<WPARAM> quit;
    while (g_runner && ::PeekMessageW(&m, g_runner, kRunTask, kRunTask, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            quit = m.wParam;
            continue;
        }
        delete reinterpret_cast<std::function<void()>*>(m.lParam);
        ++left;
    }
    if (quit)
        ::PostQuitMessage(static_cast<int>(*quit));
    for (auto& [id, fn] : Pending()) {
        ::KillTimer(nullptr, id);
        ++left;
    }
    Pending().clear();
    return left;
}

// Work a test posted may not outlive it: its function may refer to the test's
// own locals, and the next test that pumps messages would run it after they
// are gone. At each test's end whatever is still waiting is dropped unrun and
// the test that left it fails.
class LeftWorkCheck : public ::testing::EmptyTestEventListener {
    // What reached the queue between two tests (a timer or a worker of the
    // test before, after its end) is dropped unrun before the next begins.
    void OnTestStart(const ::testing::TestInfo&) override {
        if (const size_t left = DropLeftWork())
            std::printf("[ LEFT WORK ] %zu task(s) queued after the previous test ended were dropped unrun\n",
                        left);
    }
    void OnTestEnd(const ::testing::TestInfo& info) override {
        if (const size_t left = DropLeftWork())
            ADD_FAILURE() << left << " task(s) " << info.test_suite_name() << "." << info.name()
                          << " posted (PostTask, WhenReady) were still waiting when it ended: they are "
                          << "dropped unrun; let the test wait for them";
    }
};

// Before main(): a listener appended to GoogleTest's list sees each test's end
// before the result is printed.
[[maybe_unused]] const bool g_leftWorkChecked = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new LeftWorkCheck);
    return true;
}();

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
