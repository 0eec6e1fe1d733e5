#include "frame/ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Share/Handles.h"
#include "Share/WinApi.h"

#include <pthread.h>
#include <rpc.h>

namespace task_scheduler {

namespace {

// The start handshake of one new worker: the submitter waits until the worker
// has taken a task, gone idle or ended. Each worker start gets its own
// semaphore, shared by the submitter and that worker only, so nobody closes or
// replaces it while the other may still be waiting on it or signalling it.
class StartSemaphore {
public:
    // Throws std::runtime_error when the semaphore cannot be created.
    StartSemaphore(LONG maximum, LONG initial) : awaited_(maximum - initial) {
        handle_.reset(::CreateSemaphoreW(nullptr, initial, maximum, nullptr));
        if (!handle_)
            throw std::runtime_error("Failed to call Function: ::CreateSemaphoreW error: " +
                                     std::to_string(::GetLastError()));
    }

    // Cannot fail: each worker signals its own semaphore once, below its maximum.
    void Signal() { ::ReleaseSemaphore(handle_.get(), 1, nullptr); }

    // Waits once for each awaited signal; a failed wait ends the waiting.
    void Wait() {
        while (awaited_ > 0) {
            if (::WaitForSingleObject(handle_.get(), INFINITE) != WAIT_OBJECT_0)
                return;
            --awaited_;
        }
    }

private:
    handles::UniqueHandle handle_;
    LONG awaited_;
};

// A worker's side of the handshake: signals on the first Fire(), and at the
// latest when the worker ends, so a submitter is never left waiting, whichever
// way the worker goes (queue emptied by another worker, pool stopping).
class StartSignal {
public:
    explicit StartSignal(std::shared_ptr<StartSemaphore> semaphore) : semaphore_(std::move(semaphore)) {}
    ~StartSignal() { Fire(); }
    StartSignal(const StartSignal&) = delete;
    StartSignal& operator=(const StartSignal&) = delete;

    void Fire() {
        if (semaphore_) {
            semaphore_->Signal();
            semaphore_.reset();
        }
    }

private:
    std::shared_ptr<StartSemaphore> semaphore_;
};

// Waits for a worker to end. Shutdown calls it on the owner's thread (the UI
// thread for every owner), so it goes on serving messages sent to that thread
// while it waits: a body that passed its cancel test just before Shutdown
// began may be blocked in a call handed to the UI thread, and is let through.
void JoinWorker(std::thread& worker) {
    if (!worker.joinable())
        return;
    if (HANDLE h = static_cast<HANDLE>(pthread_gethandle(worker.native_handle()))) {
        while (::MsgWaitForMultipleObjectsEx(1, &h, INFINITE, QS_SENDMESSAGE, 0) == WAIT_OBJECT_0 + 1) {
            MSG m;
            ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
        }
    }
    worker.join();
}

}  // namespace

Context::~Context() {
    for (const auto& job : asyncJobs_)
        WaitServingMessages(job);
}

std::shared_future<void> Context::RunAsync(std::function<void()> job) {
    std::shared_future<void> future = std::async(std::launch::async, std::move(job)).share();
    std::lock_guard<std::mutex> guard(asyncLock_);
    asyncJobs_.push_back(future);
    return future;
}

void Context::WaitServingMessages(const std::shared_future<void>& future) {
    if (!future.valid())
        return;
    while (future.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) {
        MSG m;
        ::PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
    }
}

std::string NewTaskId() {
    UUID uuid;
    if (::UuidCreate(&uuid) == RPC_S_UUID_NO_ADDRESS)
        return {};
    RPC_CSTR text = nullptr;
    if (::UuidToStringA(&uuid, &text) != RPC_S_OK || !text)
        return {};
    std::string id(reinterpret_cast<const char*>(text));
    ::RpcStringFreeA(&text);
    return id;
}

// Lock order: tableLock_ before queueLock_. A worker takes them one after the
// other, never both at once; a Context's lock is taken with neither held.
class ThreadPool::Core : public std::enable_shared_from_this<ThreadPool::Core> {
public:
    TaskResult Submit(const std::string& id, TaskBody body);
    TaskResult Cancel(std::string_view id);
    TaskResult IsFinished(std::string_view id, bool& finished);
    TaskResult Wait(std::string_view id);
    void Shutdown();
    void ReleaseTasks();
    std::size_t WorkerCount() const;

private:
    static void WorkerMain(const std::shared_ptr<Core>& core, std::shared_ptr<StartSemaphore> started);
    void WorkerLoop(StartSignal& started);
    // Takes the next task off the queue, or answers nullptr when this worker
    // is to end. Called with the queue lock held.
    std::shared_ptr<TopTask> NextTask(std::unique_lock<std::mutex>& queueLock, StartSignal& started);
    // Removes this worker from the list and detaches it, unless Shutdown has
    // already taken it to join. Called with the queue lock held.
    void RemoveSelf();
    static void Run(const std::shared_ptr<Context>& ctx);
    std::shared_ptr<Context> Find(std::string_view id);

    std::unordered_map<std::string, std::shared_ptr<Context>> table_;
    std::deque<std::shared_ptr<TopTask>> queue_;
    // Workers that stay waiting for work when the queue is empty.
    const std::size_t coreCount_ = 0;
    std::vector<std::thread> workers_;
    // Guards queue_, workers_ and the idle wait.
    mutable std::mutex queueLock_;
    // Guards table_; held for the whole of a submission.
    std::mutex tableLock_;
    std::condition_variable work_;
    std::atomic<int32_t> idle_{0};
    std::atomic<bool> stop_{false};
};

TaskResult ThreadPool::Core::Submit(const std::string& id, TaskBody body) {
    std::lock_guard<std::mutex> table(tableLock_);
    const auto it = table_.find(id);
    if (it != table_.end() && it->second && it->second->state.load() != kStateFinished)
        return TaskResult(TaskResult::kIdExists);

    auto task = std::make_shared<TopTask>(id, std::move(body));
    auto ctx = std::make_shared<Context>(task);

    std::shared_ptr<StartSemaphore> started;
    {
        std::lock_guard<std::mutex> queue(queueLock_);
        queue_.push_back(task);
        work_.notify_one();
        // The new worker is listed before it can look for itself in the list.
        // A stopped pool starts no worker: its queue never runs again.
        if (idle_.load() == 0 && !stop_.load()) {
            try {
                started = std::make_shared<StartSemaphore>(1, 0);
                workers_.emplace_back([core = shared_from_this(), started] { WorkerMain(core, started); });
            } catch (...) {
                queue_.pop_back();
                throw;
            }
        }
    }
    if (started) {
        started->Wait();
        started.reset();
        ::SwitchToThread();
    }
    // The new worker waits for the table lock before it runs the body, so a
    // body never runs before its Context is in the table.
    table_.insert_or_assign(id, std::move(ctx));
    return {};
}

std::shared_ptr<Context> ThreadPool::Core::Find(std::string_view id) {
    std::lock_guard<std::mutex> table(tableLock_);
    const auto it = table_.find(std::string(id));
    return it == table_.end() ? nullptr : it->second;
}

TaskResult ThreadPool::Core::Cancel(std::string_view id) {
    const auto ctx = Find(id);
    if (!ctx)
        return TaskResult(TaskResult::kIdNotExists);
    ctx->command.store(kCommandCancel);
    return {};
}

TaskResult ThreadPool::Core::IsFinished(std::string_view id, bool& finished) {
    const auto ctx = Find(id);
    if (!ctx) {
        finished = true;
        return TaskResult(TaskResult::kIdNotExists);
    }
    finished = ctx->state.load() == kStateFinished;
    return {};
}

TaskResult ThreadPool::Core::Wait(std::string_view id) {
    const auto ctx = Find(id);  // the table lock is not held while waiting
    if (!ctx)
        return TaskResult(TaskResult::kIdNotExists);
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(ctx->lock);
        ctx->finished.wait(lock, [&] { return ctx->state.load() == kStateFinished; });
        error = std::exchange(ctx->exception, nullptr);
    }
    if (error)
        std::rethrow_exception(error);
    return {};
}

void ThreadPool::Core::WorkerMain(const std::shared_ptr<Core>& core,
                                  std::shared_ptr<StartSemaphore> started) {
    StartSignal signal(std::move(started));
    core->WorkerLoop(signal);
}

void ThreadPool::Core::WorkerLoop(StartSignal& started) {
    for (;;) {
        std::shared_ptr<TopTask> task;
        {
            std::unique_lock<std::mutex> queue(queueLock_);
            task = NextTask(queue, started);
        }
        if (!task)
            return;
        if (const auto ctx = Find(task->id))
            Run(ctx);
    }
}

std::shared_ptr<TopTask> ThreadPool::Core::NextTask(std::unique_lock<std::mutex>& queueLock,
                                                    StartSignal& started) {
    // A stopped worker stays in the list for Shutdown to join.
    if (stop_.load())
        return nullptr;
    if (queue_.empty()) {
        if (workers_.size() > coreCount_) {
            RemoveSelf();
            return nullptr;
        }
        ++idle_;
        started.Fire();
        work_.wait(queueLock);
        --idle_;
        if (queue_.empty() || stop_.load())
            return nullptr;
    }
    started.Fire();
    auto task = std::move(queue_.front());
    queue_.pop_front();
    return task;
}

void ThreadPool::Core::RemoveSelf() {
    const auto self = std::this_thread::get_id();
    const auto it = std::find_if(workers_.begin(), workers_.end(),
                                 [&](const std::thread& t) { return t.get_id() == self; });
    if (it == workers_.end())
        return;
    it->detach();
    workers_.erase(it);
}

void ThreadPool::Core::Run(const std::shared_ptr<Context>& ctx) {
    ctx->threadId.store(::GetCurrentThreadId());
    ctx->state.store(kStateRunning);
    int32_t result = 0;
    std::exception_ptr error;
    try {
        result = ctx->task->body(ctx);
    } catch (...) {
        error = std::current_exception();
        result = 0;
    }
    std::lock_guard<std::mutex> lock(ctx->lock);
    ctx->result = result;
    ctx->exception = std::move(error);
    ctx->state.store(kStateFinished);
    ctx->finished.notify_all();
}

void ThreadPool::Core::Shutdown() {
    stop_.store(true);
    {
        std::lock_guard<std::mutex> table(tableLock_);
        for (auto& [id, ctx] : table_)
            if (ctx)
                ctx->command.store(kCommandCancel);
    }
    {
        std::lock_guard<std::mutex> queue(queueLock_);
        work_.notify_all();
    }
    // Take the workers out one at a time: a worker that ends on its own may
    // still be removing itself from the list meanwhile.
    for (;;) {
        std::thread worker;
        {
            std::lock_guard<std::mutex> queue(queueLock_);
            if (workers_.empty())
                break;
            worker = std::move(workers_.back());
            workers_.pop_back();
            work_.notify_all();
        }
        JoinWorker(worker);
    }
}

void ThreadPool::Core::ReleaseTasks() {
    // Released here, on the owner's thread, rather than by whichever detached
    // worker lets go of the core last.
    std::unordered_map<std::string, std::shared_ptr<Context>> table;
    std::deque<std::shared_ptr<TopTask>> queue;
    {
        std::lock_guard<std::mutex> lock(tableLock_);
        table.swap(table_);
    }
    {
        std::lock_guard<std::mutex> lock(queueLock_);
        queue.swap(queue_);
    }
}

std::size_t ThreadPool::Core::WorkerCount() const {
    std::lock_guard<std::mutex> queue(queueLock_);
    return workers_.size();
}

ThreadPool::ThreadPool() : core_(std::make_shared<Core>()) {}

ThreadPool::~ThreadPool() {
    Shutdown();
    core_->ReleaseTasks();
}

std::unique_ptr<ThreadPool> ThreadPool::Create() {
    return std::unique_ptr<ThreadPool>(new ThreadPool());
}

TaskResult ThreadPool::AddTask(TaskBody body) {
    return core_->Submit(NewTaskId(), std::move(body));
}

TaskResult ThreadPool::AddTaskById(const std::string& id, TaskBody body) {
    return core_->Submit(id, std::move(body));
}

TaskResult ThreadPool::CancelTask(std::string_view id) {
    return core_->Cancel(id);
}

TaskResult ThreadPool::IsTaskFinished(std::string_view id, bool& finished) {
    return core_->IsFinished(id, finished);
}

TaskResult ThreadPool::WaitTask(std::string_view id) {
    return core_->Wait(id);
}

void ThreadPool::Shutdown() {
    core_->Shutdown();
}

std::size_t ThreadPool::WorkerCount() const {
    return core_->WorkerCount();
}

}  // namespace task_scheduler
