/*
 * Runs a loop on its own thread that alternates between waiting on the channels' processes and
 * running work queued to it as asynchronous procedure calls. Other threads hand work over through
 * Post, and that work runs inside the loop's alertable waits, so active_ needs no lock. The loop
 * ends when stopping was requested and active_ is empty, so channels must be removed before
 * StopAndJoin can return.
 */
#include "Share/CommandIoThread.h"

#include <algorithm>
#include <memory>

#include "Share/CommandChannel.h"
#include "log/QMLog.h"

namespace command_interaction {

namespace {

// Takes back ownership of the function that Post allocated, so it is freed after its single run.
void CALLBACK RunPosted(ULONG_PTR param) {
    std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(param));
    (*fn)();
}

void CALLBACK Nothing(ULONG_PTR) {}

}  // namespace

IoThread::IoThread() {
    thread_ = ::CreateThread(nullptr, 0, &IoThread::ThreadMain, this, 0, &threadId_);
    if (!thread_)
        QMLOG_ERROR(L"CreateThread for the command I/O thread failed, error: {}", ::GetLastError());
}

IoThread::~IoThread() {
    StopAndJoin();
}

DWORD WINAPI IoThread::ThreadMain(void* self) {
    static_cast<IoThread*>(self)->Loop();
    return 0;
}

// When queuing fails, fn is destroyed here without having run; otherwise RunPosted frees it.
void IoThread::Post(std::function<void()> fn) {
    auto* heap = new std::function<void()>(std::move(fn));
    if (!thread_ || !::QueueUserAPC(&RunPosted, thread_, reinterpret_cast<ULONG_PTR>(heap))) {
        QMLOG_ERROR(L"QueueUserAPC failed, error: {}", ::GetLastError());
        delete heap;
    }
}

void IoThread::StopAndJoin() {
    if (!thread_)
        return;
    // Set before the empty call is queued: that call only ends an endless wait, and the loop must
    // then find the flag. Clearing thread_ afterwards makes a second call, such as the
    // destructor's, do nothing.
    stop_ = true;
    ::QueueUserAPC(&Nothing, thread_, 0);
    ::WaitForSingleObject(thread_, INFINITE);
    ::CloseHandle(thread_);
    thread_ = nullptr;
}

void IoThread::Add(CommandChannel* channel) {
    active_.push_back(channel);
}

void IoThread::Remove(CommandChannel* channel) {
    active_.erase(std::remove(active_.begin(), active_.end(), channel), active_.end());
}

void IoThread::Loop() {
    std::vector<HANDLE> handles;
    std::vector<CommandChannel*> owners;
    size_t rotate = 0;
    unsigned completions = 0;
    bool peek = false;
    for (;;) {
        if (stop_ && active_.empty())
            break;

        // Rebuilt on each turn because calls run during the last wait may have added or removed
        // channels.
        handles.clear();
        owners.clear();
        const size_t n = active_.size();
        for (size_t i = 0; i < n && handles.size() < MAXIMUM_WAIT_OBJECTS; ++i) {
            CommandChannel* ch = active_[(rotate + i) % n];
            if (HANDLE h = ch->WatchHandle()) {
                handles.push_back(h);
                owners.push_back(ch);
            }
        }
        // More processes than one wait can hold: look at the others in turn.
        const DWORD timeout = (n > MAXIMUM_WAIT_OBJECTS) ? 50 : INFINITE;
        // With 70 watched channels, one turn covers 0 to 63 and the next 1 to 64; after seven
        // turns each was included.
        if (n > 0)
            rotate = (rotate + 1) % n;

        DWORD r;
        if (handles.empty()) {
            r = ::SleepEx(timeout, TRUE);
        } else if (peek) {
            // A tool that keeps its pipe busy delivers completions without end;
            // now and then look at the processes without taking completions.
            peek = false;
            r = ::WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), FALSE, 0);
        } else {
            r = ::WaitForMultipleObjectsEx(static_cast<DWORD>(handles.size()), handles.data(), FALSE, timeout,
                                           TRUE);
        }
        if (r == WAIT_IO_COMPLETION) {
            // Every 16th wait that ends in completions makes the next one a plain check with zero
            // timeout.
            peek = (++completions % 16) == 0;
        } else if (r - WAIT_OBJECT_0 < owners.size()) {
            // No completion ran during this wait, so the channel is as it was.
            owners[r - WAIT_OBJECT_0]->OnProcessEnded();
        }
    }
}

}  // namespace command_interaction
