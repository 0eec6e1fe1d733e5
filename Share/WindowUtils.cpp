/*
 * Retries a plain window lookup until a deadline, and raises a window by sharing the foreground
 * thread's input state for the length of one call. The WOW64 query is looked up once and kept for
 * the process.
 */
#include "Share/WindowUtils.h"
#include "Share/ProcAddress.h"

#include <mutex>

HWND FindWindowByNames(const std::wstring& className, const std::wstring& title) {
    return ::FindWindowW(className.empty() ? nullptr : className.c_str(),
                         title.empty() ? nullptr : title.c_str());
}

// The time is checked only between sleeps, so the wait can overrun: 250 ms means tries at about 0,
// 100, 200 and 300 ms.
HWND WaitForWindow(const std::wstring& className, const std::wstring& title, uint32_t timeoutMs) {
    const DWORD start = ::GetTickCount();
    for (;;) {
        if (HWND found = FindWindowByNames(className, title))
            return found;
        // Unsigned difference: harmless across the tick-count wrap.
        if (static_cast<DWORD>(::GetTickCount() - start) >= timeoutMs)
            return nullptr;
        ::Sleep(100);
    }
}

BOOL BringWindowToFront(HWND window) {
    ::ShowWindow(window, SW_SHOW);
    if (::IsIconic(window) == TRUE) {
        ::SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
        ::ShowWindow(window, SW_SHOW);
    }
    const DWORD foregroundThread = ::GetWindowThreadProcessId(::GetForegroundWindow(), nullptr);
    const DWORD ownThread = ::GetCurrentThreadId();
    // A thread cannot be attached to its own input queue, so this case skips the joining.
    if (foregroundThread == ownThread)
        return ::SetForegroundWindow(window);

    // SetForegroundWindow is refused to a background thread unless it shares
    // the input state of the thread that owns the foreground.
    const BOOL attached = ::AttachThreadInput(foregroundThread, ownThread, TRUE);
    const BOOL raised = ::SetForegroundWindow(window);
    // Detached again at once, or the two threads would go on sharing focus and keyboard state.
    if (attached == TRUE)
        return ::AttachThreadInput(foregroundThread, ownThread, FALSE);
    return raised;
}

bool IsWow64() {
    using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
    static IsWow64ProcessFn query = nullptr;
    static std::once_flag once;
    // call_once keeps threads from racing on the lookup; if it finds nothing, `query` stays null
    // and the answer is false.
    std::call_once(once, [] {
        if (HMODULE kernel = ::GetModuleHandleW(L"kernel32"))
            query = GetProcAs<IsWow64ProcessFn>(kernel, "IsWow64Process");
    });
    if (!query)
        return false;
    BOOL wow64 = FALSE;
    query(::GetCurrentProcess(), &wow64);
    return wow64 != FALSE;
}
