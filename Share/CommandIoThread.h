#pragma once
// The alertable thread of one command interactor. Every pipe read and write of
// its channels is issued and completed here, as completion routines delivered
// during its alertable waits; the same wait watches the channels' processes so
// that the end of a tool is noticed without polling.
#include <atomic>
#include <functional>
#include <vector>

#include "Share/WinApi.h"

namespace command_interaction {

class CommandChannel;

class IoThread {
public:
    IoThread();
    ~IoThread();  // Stop() must have been called
    IoThread(const IoThread&) = delete;
    IoThread& operator=(const IoThread&) = delete;

    // Runs fn on the I/O thread (queued as an asynchronous procedure call).
    void Post(std::function<void()> fn);
    bool OnThread() const { return ::GetCurrentThreadId() == threadId_; }
    // Lets the loop end once every channel has finished its I/O, and joins it.
    void StopAndJoin();

    // I/O thread only.
    void Add(CommandChannel* channel);
    void Remove(CommandChannel* channel);

private:
    static DWORD WINAPI ThreadMain(void* self);
    void Loop();

    HANDLE thread_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> stop_{false};
    std::vector<CommandChannel*> active_;
};

}  // namespace command_interaction
