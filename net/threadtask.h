/*
 * Runs a callable on a new thread and hands its result back through a future. The constructor
 * stores the callable, start() moves it onto the thread, get() waits for the result, and stop()
 * raises the flags, joins and drops the future, so get() has to come before stop().
 */
#pragma once
// A packaged task run once on a thread of its own, with optional stop flags
// that stop() raises before it joins.
#include "Share/WinApi.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <sstream>
#include <thread>

template <typename R>
class threadtask {
public:
    explicit threadtask(std::function<R()> body) : task_(std::move(body)) {}
    threadtask() = default;
    ~threadtask() { stop(); }
    threadtask(const threadtask&) = delete;
    threadtask& operator=(const threadtask&) = delete;

    // Borrowed: the flag must live until the next stop(), which writes to it and then forgets it.
    void setStopFlag(std::atomic<bool>* flag) { outStop_ = flag; }
    void setAtomicStopFlag(std::atomic<bool>* flag) { atomicStop_ = flag; }

    bool start() {
        if (isRunning(0))
            return true;
        // False without a body and after an earlier run, since the move below leaves task_ empty.
        if (!task_.valid())
            return false;
        try {
            // Lowered before the thread exists, so the body cannot see a true left from earlier.
            if (outStop_)
                *outStop_ = false;
            if (atomicStop_)
                *atomicStop_ = false;
            future_ = task_.get_future();
            thread_ = std::thread(std::move(task_));
            std::ostringstream id;
            id << thread_.get_id();
            threadId_ = std::stoull(id.str());
            if (!thread_.joinable())
                throw "threadtask<bool>::start";
        } catch (...) {
            return false;
        }
        return true;
    }

    // True while the task has not ended within `ms` milliseconds.
    bool isRunning(int ms) {
        if (threadId_ == 0 || !future_.valid())
            return false;
        return future_.wait_for(std::chrono::milliseconds(ms)) != std::future_status::ready;
    }

    void stop() {
        if (outStop_)
            *outStop_ = true;
        if (atomicStop_)
            *atomicStop_ = true;
        join();
        future_ = std::future<R>();
        outStop_ = nullptr;
        atomicStop_ = nullptr;
        threadId_ = 0;
    }

    void join() {
        if (!thread_.joinable())
            return;
        // A thread cannot join itself, so a call from the body returns without waiting.
        if (thread_.get_id() == std::this_thread::get_id()) {
            ::MessageBoxW(nullptr, L"thread id is same", L"err", MB_SYSTEMMODAL);
            return;
        }
        thread_.join();
    }

    // The task's result once it has ended (waits for it).
    R get() { return future_.get(); }

private:
    std::packaged_task<R()> task_;
    std::future<R> future_;
    std::thread thread_;
    std::atomic<bool>* outStop_ = nullptr;
    std::atomic<bool>* atomicStop_ = nullptr;
    // 0 while not started or after stop(); isRunning() then answers false at once.
    unsigned long long threadId_ = 0;
};
