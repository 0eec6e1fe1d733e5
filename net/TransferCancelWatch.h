#pragma once
// Ends a client's transfer once its owner's cancel test answers yes, also
// while the server sends nothing (no body or progress call would notice
// then): a thread of its own asks the test every 50 ms for the life of the
// watch and cancels the client once. Without a test (or a task) it does
// nothing. The test runs on that thread: it must be safe to call from there.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "frame/ThreadPool.h"
#include "net/HttpClient.h"

namespace async_http_client {

class TransferCancelWatch {
public:
    TransferCancelWatch(CurlClient& client, std::function<bool()> cancelled) {
        Start(client, std::move(cancelled));
    }
    // Watches the task's cancel command.
    TransferCancelWatch(const std::shared_ptr<task_scheduler::Context>& task, CurlClient& client) {
        if (task)
            Start(client, [task] { return task->command.load() == task_scheduler::kCommandCancel; });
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
    void Start(CurlClient& client, std::function<bool()> cancelled) {
        if (!cancelled)
            return;
        watcher_ = std::thread([this, &client, test = std::move(cancelled)] {
            std::unique_lock<std::mutex> hold(lock_);
            while (!done_) {
                if (test()) {
                    client.Cancel();
                    return;
                }
                wake_.wait_for(hold, std::chrono::milliseconds(50));
            }
        });
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread watcher_;
};

}  // namespace async_http_client
