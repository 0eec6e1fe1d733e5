#pragma once
// A small host window for the frame's tests, standing in for the main window:
// it runs and deletes UM_RUN_ON_UI callables, routes UM_MAIN_THREAD_TASK to the
// dispatcher and flushes parked main-thread tasks on WM_INITDIALOG.
#include <functional>

#include "Share/WinApi.h"
#include "frame/MainThreadDispatcher.h"
#include "frame/RunOnUiThread.h"

namespace testsupport {

class UiReceiverWindow {
public:
    UiReceiverWindow() {
        static const wchar_t* kClass = L"VelmoraTestUiReceiver";
        static bool registered = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &UiReceiverWindow::Proc;
            wc.hInstance = ::GetModuleHandleW(nullptr);
            wc.lpszClassName = kClass;
            return ::RegisterClassW(&wc) != 0;
        }();
        (void)registered;
        hwnd_ = ::CreateWindowExW(0, kClass, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  ::GetModuleHandleW(nullptr), nullptr);
    }
    ~UiReceiverWindow() {
        if (::IsWindow(hwnd_))
            ::DestroyWindow(hwnd_);
    }
    UiReceiverWindow(const UiReceiverWindow&) = delete;
    UiReceiverWindow& operator=(const UiReceiverWindow&) = delete;

    HWND hwnd() const { return hwnd_; }

private:
    static LRESULT CALLBACK Proc(HWND h, UINT msg, WPARAM w, LPARAM l) {
        switch (msg) {
            case UM_RUN_ON_UI:
                RunQueuedUiCall(h, msg, w);
                return 0;
            case UM_MAIN_THREAD_TASK:
                CMainThreadDispatcher::Instance().OnMessage(h, msg, w, l);
                return 0;
            case WM_INITDIALOG:
                CMainThreadDispatcher::Instance().FlushPending();
                return 0;
        }
        return ::DefWindowProcW(h, msg, w, l);
    }

    HWND hwnd_ = nullptr;
};

// Dispatches this thread's messages until done() holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, DWORD ms = 20000) {
    const ULONGLONG end = ::GetTickCount64() + ms;
    while (!done()) {
        if (::GetTickCount64() >= end)
            return false;
        ::MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        MSG m;
        while (::PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&m);
            ::DispatchMessageW(&m);
        }
    }
    return true;
}

// The same, where the limit is for a lack of progress: the time starts again
// whenever progress() changes, so a loaded machine that keeps delivering
// never fails the wait, and one that stalls fails it after quietMs.
inline bool PumpWhileMoving(const std::function<bool()>& done, const std::function<size_t()>& progress,
                            DWORD quietMs = 20000) {
    size_t seen = progress();
    for (;;) {
        if (PumpUntil([&] { return done() || progress() != seen; }, quietMs) == false)
            return false;
        if (done())
            return true;
        seen = progress();
    }
}

}  // namespace testsupport
