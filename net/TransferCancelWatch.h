#pragma once
// Ends a client's transfer once its task is cancelled, also while the server
// sends nothing: a thread of its own looks at the task's command every 50 ms
// until the watch is destroyed. Without a task it does nothing.
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/ThreadPool.h"

namespace async_http_client {

template <class Client>
class TransferCancelWatch {
public:
    TransferCancelWatch(const std::shared_ptr<task_scheduler::Context>& task, Client& client) {
        if (!task)
            return;
        watcher_ = std::thread([this, task, &client] {
            std::unique_lock<std::mutex> hold(lock_);
            while (!done_) {
                if (task->command.load() == task_scheduler::kCommandCancel) {
                    client.Cancel();
                    return;
                }
                wake_.wait_for(hold, std::chrono::milliseconds(50));
            }
        });
    }
    ~TransferCancelWatch() {
        if (!watcher_.joinable())
            return;
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        wake_.notify_all();
        watcher_.join();
    }
    TransferCancelWatch(const TransferCancelWatch&) = delete;
    TransferCancelWatch& operator=(const TransferCancelWatch&) = delete;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace async_http_client
