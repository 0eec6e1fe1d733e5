#pragma once
// task_scheduler: the per-owner background task pool. Each page or dialog owns
// one pool (ThreadPool::Create in its constructor, Shutdown in its destructor)
// and submits function objects under a text id. A pool has no upper bound on
// its workers: a submission made while no worker is idle starts one more
// thread, and a worker ends as soon as it finds the queue empty, so a pool
// with nothing to do has no thread.
//
// A task body runs on a worker thread. It tests its context's command at its
// checkpoints, and before every call handed to the UI thread, and returns
// early once the command is kCommandCancel: the owner's destructor runs on
// the UI thread and joins the workers, so a body blocked in a send to the UI
// thread would never be joined.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace task_scheduler {

class Context;

// The work of one task. Its result is stored in the Context; an exception that
// leaves it is kept for WaitTask.
using TaskBody = std::function<int32_t(const std::shared_ptr<Context>&)>;

// One submitted task; never changed after construction.
struct TopTask {
    TopTask(std::string taskId, TaskBody taskBody) : id(std::move(taskId)), body(std::move(taskBody)) {}

    const std::string id;
    const TaskBody body;
};

// Context::state values.
inline constexpr int32_t kStateQueued = 0;
inline constexpr int32_t kStateRunning = 1;
inline constexpr int32_t kStateFinished = 2;
// Context::command values.
inline constexpr int32_t kCommandNone = 0;
inline constexpr int32_t kCommandCancel = 1;

// Whether the task's owner has asked it to stop (false for no context).
bool IsCancelled(const Context& context);
bool IsCancelled(const std::shared_ptr<Context>& context);

// The live record of one submitted task, shared by the pool's task table, the
// worker that runs it and the body.
class Context {
public:
    explicit Context(std::shared_ptr<TopTask> owningTask) : task(std::move(owningTask)) {}
    // Waits for every job started with RunAsync.
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const std::shared_ptr<TopTask> task;
    // kStateQueued -> kStateRunning -> kStateFinished, never back.
    std::atomic<int32_t> state{kStateQueued};
    // kCommandCancel once the owner cancels the task or shuts the pool down.
    std::atomic<int32_t> command{kCommandNone};
    // Guards result, exception and the wait for kStateFinished.
    std::mutex lock;
    // The body's return value; 0 when it threw.
    int32_t result = 0;
    // Woken (all waiters) when the state becomes kStateFinished.
    std::condition_variable finished;
    // What the body threw, until WaitTask takes it.
    std::exception_ptr exception;
    // Windows id of the worker thread that runs or ran the body; 0 before.
    std::atomic<uint32_t> threadId{0};

    // Starts the job on a thread of its own, beside the body, and keeps its
    // future; the answer is a copy for the body to wait on. What the job throws
    // stays in its future. The context is often released on the owner's (UI)
    // thread while a job may be sending to it, so every wait for a job here
    // goes on serving messages sent to the waiting thread.
    std::shared_future<void> RunAsync(std::function<void()> job);
    // Waits for the future as the destructor does: messages sent to the
    // calling thread are served meanwhile.
    static void WaitServingMessages(const std::shared_future<void>& future);

private:
    std::mutex asyncLock_;
    std::vector<std::shared_future<void>> asyncJobs_;
};

inline bool IsCancelled(const Context& context) {
    return context.command.load() == kCommandCancel;
}

inline bool IsCancelled(const std::shared_ptr<Context>& context) {
    return context && IsCancelled(*context);
}

// What every pool operation answers.
struct TaskResult {
    static constexpr int16_t kNoError = 0;
    static constexpr int16_t kIdExists = 1;
    static constexpr int16_t kIdNotExists = 2;

    TaskResult() = default;
    explicit TaskResult(int16_t c) : code(c) {}

    const char* Text() const { return texts[code]; }

    const char* texts[3] = {"None Error", "ID Exists", "ID Not Exists"};
    int16_t code = kNoError;
};

// A fresh task id: the 36-character lower-case UUID text with hyphens, or an
// empty text when no UUID can be made.
std::string NewTaskId();

class ThreadPool {
public:
    // A new pool: no worker runs until the first submission.
    static std::unique_ptr<ThreadPool> Create();
    // Shuts the pool down (joining its workers) and releases its tasks.
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Submits the body under a fresh id, which is not handed back.
    // kIdExists in the rare case that the id is busy.
    TaskResult AddTask(TaskBody body);
    // Submits the body under the id. kIdExists, and nothing is queued, while a
    // task of that id is queued or running; once it has finished the id may be
    // used again.
    TaskResult AddTaskById(const std::string& id, TaskBody body);
    // Sets the task's command to kCommandCancel, whatever its state. A queued
    // task still runs; its body sees the request at its first test.
    // kIdNotExists for an unknown id.
    TaskResult CancelTask(std::string_view id);
    // finished = whether the task has finished; kIdNotExists and
    // finished = true for an unknown id.
    TaskResult IsTaskFinished(std::string_view id, bool& finished);
    // Blocks until the task has finished, then rethrows what its body threw
    // (to one caller only). kIdNotExists at once for an unknown id.
    TaskResult WaitTask(std::string_view id);
    // Cancels every task, lets running bodies finish and joins every worker.
    // Queued tasks never run. May be called again; later submissions are
    // queued but never run.
    void Shutdown();

    // Number of worker threads the pool now holds.
    std::size_t WorkerCount() const;

private:
    class Core;

    ThreadPool();

    // Shared with the workers, so that a worker that has removed itself from
    // the pool can finish unlocking and leave after the pool is gone.
    std::shared_ptr<Core> core_;
};

}  // namespace task_scheduler
