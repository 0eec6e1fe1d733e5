#pragma once
// Ends a running transfer as soon as its owner's cancel test answers true,
// also while the server sends nothing (no body or progress call would notice
// then): a thread of its own polls the test every 100 ms for the life of the
// object and cancels the client once.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "net/HttpClient.h"

class TransferCancelWatch {
public:
    TransferCancelWatch(async_http_client::CurlClient& client, std::function<bool()> cancelled) {
        if (!cancelled)
            return;
        thread_ = std::thread([this, &client, test = std::move(cancelled)] {
            std::unique_lock<std::mutex> lock(lock_);
            while (!stop_) {
                if (test()) {
                    client.Cancel();
                    return;
                }
                wake_.wait_for(lock, std::chrono::milliseconds(100));
            }
        });
    }
    ~TransferCancelWatch() {
        if (!thread_.joinable())
            return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    TransferCancelWatch(const TransferCancelWatch&) = delete;
    TransferCancelWatch& operator=(const TransferCancelWatch&) = delete;

private:
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};
