/*
 * Pumps the calling thread's message queue: idle handlers run while the queue is empty, and each
 * message passes the filters before it is translated and dispatched. Run alternates idle passes
 * with RunOne, which keeps the current message in msg_. The filter and idle lists hold plain
 * pointers that are not deleted here, so an object must stay alive while it is listed.
 */
#include "shipped/soui/SMessageLoop.h"

#include <algorithm>

namespace SOUI {

BOOL SMessageLoop::AddMessageFilter(IMessageFilter* f) {
    if (!f)
        return FALSE;
    filters_.push_back(f);
    return TRUE;
}

BOOL SMessageLoop::RemoveMessageFilter(IMessageFilter* f) {
    auto it = std::find(filters_.begin(), filters_.end(), f);
    if (it == filters_.end())
        return FALSE;
    // Drops one entry only: a filter added twice still runs once per message afterwards.
    filters_.erase(it);
    return TRUE;
}

BOOL SMessageLoop::AddIdleHandler(IIdleHandler* h) {
    if (!h)
        return FALSE;
    idle_.push_back(h);
    return TRUE;
}

BOOL SMessageLoop::RemoveIdleHandler(IIdleHandler* h) {
    auto it = std::find(idle_.begin(), idle_.end(), h);
    if (it == idle_.end())
        return FALSE;
    idle_.erase(it);
    return TRUE;
}

BOOL SMessageLoop::PreTranslateMessage(MSG* msg) {
    // A filter may remove itself while it runs: walk a copy.
    std::vector<IMessageFilter*> copy = filters_;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (*it && (*it)->PreTranslateMessage(msg))
            return TRUE;
    }
    return FALSE;
}

BOOL SMessageLoop::OnIdle(int) {
    std::vector<IIdleHandler*> copy = idle_;
    for (auto* h : copy)
        if (h)
            h->OnIdle();
    return FALSE;
}

BOOL SMessageLoop::RunOne(int* quitCode) {
    BOOL r = ::GetMessageW(&msg_, nullptr, 0, 0);
    // GetMessageW answers -1 on an error; TRUE keeps the caller looping, with nothing dispatched
    // and quitCode untouched.
    if (r == -1)
        return TRUE;
    if (r == 0) {
        if (quitCode)
            *quitCode = static_cast<int>(msg_.wParam);
        return FALSE;
    }
    if (!PreTranslateMessage(&msg_)) {
        ::TranslateMessage(&msg_);
        ::DispatchMessageW(&msg_);
    }
    return TRUE;
}

int SMessageLoop::Run() {
    running_ = true;
    quit_ = false;
    bool doIdle = true;
    int idleCount = 0;
    int code = 0;
    for (;;) {
        // PM_NOREMOVE leaves the message queued for RunOne. As the base OnIdle answers FALSE, the
        // handlers get one pass and RunOne then blocks until a message comes; an override
        // answering TRUE gets further passes with a rising count.
        while (doIdle && !::PeekMessageW(&msg_, nullptr, 0, 0, PM_NOREMOVE)) {
            if (!OnIdle(idleCount++))
                doIdle = false;
            if (quit_)
                break;
        }
        if (quit_)
            break;
        if (!RunOne(&code))
            break;
        if (quit_)
            break;
        doIdle = true;
        idleCount = 0;
    }
    running_ = false;
    return quit_ ? static_cast<int>(msg_.wParam) : code;
}

}  // namespace SOUI
