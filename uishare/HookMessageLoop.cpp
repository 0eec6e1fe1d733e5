/*
 * Pumps the calling thread's message queue until WM_QUIT or a quit request ends it. A message goes
 * through the filters first and is translated and dispatched if none consumes it; when the queue
 * runs empty, the idle handlers get a turn. The running flag, quit flag and thread id are atomic
 * because Quit may come from another thread; the filter and handler lists have no lock.
 */
#include "uishare/HookMessageLoop.h"

#include <algorithm>
#include <cstring>

#include "shipped/soui/SoUiTypes.h"

namespace HOOKSPACE {

namespace {

constexpr UINT kCaretBlinkTimer = 0x0118;

// Answers a pointer into the given path, not a copy: "a/b\c.cpp" gives "c.cpp".
const char* BaseName(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// The toolkit's log at level 1, tag "soui"; the function and the source
// position follow the text.
#define HOOK_LOOP_LOG(fmt, ...)                                                                            \
    ::SOUI::SLog(1, fmt L" %hs %hs:%d", ##__VA_ARGS__, "HOOKSPACE::CMessageLoop::Run", BaseName(__FILE__), \
                 __LINE__)

}  // namespace

BOOL CMessageLoop::AddMessageFilter(IMessageFilter* filter) {
    m_filters.push_back(filter);
    return TRUE;
}

BOOL CMessageLoop::RemoveMessageFilter(IMessageFilter* filter) {
    // Takes out the first match only, so a filter added twice needs two removals.
    auto it = std::find(m_filters.begin(), m_filters.end(), filter);
    if (it == m_filters.end())
        return FALSE;
    m_filters.erase(it);
    return TRUE;
}

BOOL CMessageLoop::AddIdleHandler(IIdleHandler* handler) {
    m_idleHandlers.push_back(handler);
    return TRUE;
}

BOOL CMessageLoop::RemoveIdleHandler(IIdleHandler* handler) {
    auto it = std::find(m_idleHandlers.begin(), m_idleHandlers.end(), handler);
    if (it == m_idleHandlers.end())
        return FALSE;
    m_idleHandlers.erase(it);
    return TRUE;
}

BOOL CMessageLoop::IsIdleMessage(MSG* msg) {
    switch (msg->message) {
        case WM_PAINT:
        case WM_NCMOUSEMOVE:
        case kCaretBlinkTimer:
        case WM_MOUSEMOVE:
            return FALSE;
    }
    return TRUE;
}

BOOL CMessageLoop::PreTranslateMessage(MSG* msg) {
    for (auto it = m_filters.rbegin(); it != m_filters.rend(); ++it)
        if (*it && (*it)->PreTranslateMessage(msg))
            return TRUE;
    return FALSE;
}

BOOL CMessageLoop::OnIdle(int) {
    for (IIdleHandler* h : m_idleHandlers)
        if (h)
            h->OnIdle();
    return FALSE;
}

BOOL CMessageLoop::IsRunning() {
    return m_running.load() ? TRUE : FALSE;
}

void CMessageLoop::OnMsg(MSG* msg) {
    if (!PreTranslateMessage(msg)) {
        ::TranslateMessage(msg);
        ::DispatchMessageW(msg);
    }
}

void CMessageLoop::Quit() {
    if (!m_running.load())
        return;
    m_quit.store(true);
    // A loop blocked in GetMessageW sees the request only once a message comes.
    const DWORD thread = m_thread.load();
    // On the loop's own thread no wake-up is needed: Run tests the flag once the running handler
    // returns.
    if (thread && thread != ::GetCurrentThreadId())
        ::PostThreadMessageW(thread, WM_NULL, 0, 0);
}

int CMessageLoop::Run() {
    m_thread.store(::GetCurrentThreadId());
    m_quit.store(false);
    // Raised last: a Quit that sees it finds the thread id stored, and its request is not wiped by
    // the reset above.
    m_running.store(true);
    bool doIdle = true;
    int idleCount = 0;
    for (;;) {
        bool quit = false;
        // PM_NOREMOVE leaves the message for GetMessageW. The base OnIdle answers FALSE, which
        // gives one idle pass until a message rearms doIdle.
        while (doIdle && !::PeekMessageW(&m_msg, nullptr, 0, 0, PM_NOREMOVE)) {
            const BOOL more = OnIdle(idleCount);
            // An idle handler may have called Quit on this thread, which posts nothing; without
            // this test GetMessageW could block.
            if (m_quit.load()) {
                quit = true;
                break;
            }
            ++idleCount;
            if (!more)
                doIdle = false;
        }
        if (quit)
            break;
        const BOOL r = ::GetMessageW(&m_msg, nullptr, 0, 0);
        if (r == -1) {
            HOOK_LOOP_LOG(L"::GetMessage returned -1 (error)");
            continue;
        }
        if (r == 0) {
            HOOK_LOOP_LOG(L"CMessageLoop::Run - exiting,code = %d", static_cast<int>(m_msg.wParam));
            break;
        }
        OnMsg(&m_msg);
        if (m_quit.load())
            break;
        if (IsIdleMessage(&m_msg)) {
            doIdle = true;
            idleCount = 0;
        }
    }
    m_running.store(false);
    m_thread.store(0);
    // The WM_NULL that Quit posts has wParam 0, so a loop ended by it answers 0.
    return static_cast<int>(m_msg.wParam);
}

}  // namespace HOOKSPACE
