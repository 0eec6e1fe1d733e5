/*
 * Keeps callables in one process-wide table under a mutex, so that a window message carries just a
 * number. Queueing stores a call, and the receiving handler takes it out and runs it.
 * RunOnUiThread withdraws its own id after sending: whichever side erases the entry settles
 * whether the call ran.
 */
#include "frame/RunOnUiThread.h"

#include <map>
#include <mutex>

#include "Share/RandomText.h"
#include "log/QMLog.h"

namespace {

struct QueuedCall {
    HWND window;
    UINT message;
    std::function<void()> fn;
};

std::mutex& TableLock() {
    static std::mutex lock;
    return lock;
}

std::map<WPARAM, QueuedCall>& Table() {
    static std::map<WPARAM, QueuedCall> table;
    return table;
}

// 64 random bits: an id another process cannot guess.
WPARAM NewCallId() {
    return static_cast<WPARAM>((static_cast<uint64_t>(RandomNumber(0)) << 32) | RandomNumber(0));
}

}  // namespace

WPARAM QueueUiCall(HWND window, UINT message, std::function<void()> fn) {
    std::lock_guard<std::mutex> guard(TableLock());
    WPARAM id = 0;
    do {
        id = NewCallId();
    } while (id == 0 || Table().count(id) != 0);
    Table().emplace(id, QueuedCall{window, message, std::move(fn)});
    return id;
}

bool RunQueuedUiCall(HWND window, UINT message, WPARAM id) {
    std::function<void()> fn;
    {
        std::lock_guard<std::mutex> guard(TableLock());
        auto it = Table().find(id);
        // A mismatch leaves the entry queued, so the right window and message can still claim it.
        if (it == Table().end() || it->second.window != window || it->second.message != message) {
            QMLOG_WARN(L"UI-thread call with an id not queued for this window: ignored");
            return false;
        }
        // Taken out under the lock but run after its release: fn may queue or run another call,
        // which would deadlock on this non-recursive mutex.
        fn = std::move(it->second.fn);
        Table().erase(it);
    }
    if (fn)
        fn();
    return true;
}

bool WithdrawUiCall(WPARAM id) {
    std::lock_guard<std::mutex> guard(TableLock());
    return Table().erase(id) != 0;
}

bool RunOnUiThread(HWND window, const std::function<void()>& fn) {
    // SendMessageW's result does not show whether a handler took the call, so the table is asked
    // afterwards.
    const WPARAM id = QueueUiCall(window, UM_RUN_ON_UI, fn);
    ::SendMessageW(window, UM_RUN_ON_UI, id, 0);
    // Still queued: nobody took it.
    if (WithdrawUiCall(id)) {
        QMLOG_WARN(L"UI-thread call not delivered, window: 0x{:X}", reinterpret_cast<uintptr_t>(window));
        return false;
    }
    return true;
}
