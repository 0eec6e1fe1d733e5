/*
 * Keeps a component's posted calls by task id and passes them to the dispatcher, which asks
 * FindPending for the record when the message arrives. Being in the pending map is what lets a
 * delivered message run a task, so taking a record out cancels it even while its message is still
 * queued. The constructor registers the manager by id; the destructor unregisters it, then runs
 * the leftovers. One mutex guards both maps and is not held while a task runs.
 */
#include "frame/MgrMainThreadTask.h"

#include <utility>

#include "frame/MainThreadDispatcher.h"

CMgrMainThreadTask::CMgrMainThreadTask() : id_(NextMainThreadTaskId()) {
    CMainThreadDispatcher::Instance().Register(this, true);
}

CMgrMainThreadTask::~CMgrMainThreadTask() {
    // Unregistering comes first so that messages still queued find no manager and do not run a
    // record a second time.
    CMainThreadDispatcher::Instance().Register(this, false);
    // Run what is still pending, without holding the lock: a task may post to
    // or remove from this manager while it runs. What such a task posts runs
    // here too.
    for (;;) {
        std::map<uint32_t, std::shared_ptr<MainThreadTaskRecord>> batch;
        {
            std::lock_guard<std::mutex> lock(lock_);
            batch.swap(pending_);
        }
        if (batch.empty())
            break;
        for (auto& [id, record] : batch)
            record->Run();
    }
    std::lock_guard<std::mutex> lock(lock_);
    running_.clear();
}

uint32_t CMgrMainThreadTask::PostTask(MainThreadTaskFunction fn, uint32_t message, uint64_t wParam,
                                      int64_t lParam, bool synchronous) {
    auto record = std::make_shared<MainThreadTaskRecord>();
    record->kind = MainThreadTaskRecord::kFunction;
    record->function = std::move(fn);
    record->message = message;
    record->wParam = wParam;
    record->lParam = lParam;
    record->synchronous = synchronous;
    return Post(std::move(record));
}

uint32_t CMgrMainThreadTask::PostTaskEx(std::shared_ptr<IMainThreadTask> object, uint32_t message,
                                        uint64_t wParam, int64_t lParam, bool synchronous) {
    auto record = std::make_shared<MainThreadTaskRecord>();
    record->kind = MainThreadTaskRecord::kObject;
    record->object = std::move(object);
    record->message = message;
    record->wParam = wParam;
    record->lParam = lParam;
    record->synchronous = synchronous;
    return Post(std::move(record));
}

uint32_t CMgrMainThreadTask::Post(std::shared_ptr<MainThreadTaskRecord> record) {
    record->owner = this;
    record->taskId = static_cast<uint32_t>(NextMainThreadTaskId());
    const uint32_t taskId = record->taskId;
    const bool synchronous = record->synchronous;
    {
        // Listed before it is dispatched: a synchronous send looks the record up in OnMessage
        // before Dispatch returns, and would find nothing otherwise.
        std::lock_guard<std::mutex> lock(lock_);
        pending_[taskId] = record;
    }
    CMainThreadDispatcher::Instance().Dispatch(id_, record, synchronous);
    return taskId;
}

int CMgrMainThreadTask::RemoveTask(uint32_t taskId) {
    std::lock_guard<std::mutex> lock(lock_);
    pending_.erase(taskId);
    running_.erase(taskId);
    return 1;
}

bool CMgrMainThreadTask::HasTask(uint32_t taskId) {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_.count(taskId) != 0;
}

size_t CMgrMainThreadTask::PendingCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return pending_.size();
}

int CMgrMainThreadTask::MarkRunning(uint32_t taskId) {
    std::lock_guard<std::mutex> lock(lock_);
    auto it = pending_.find(taskId);
    // A record moved to running is no longer found by FindPending, so its message will not run it.
    if (it != pending_.end()) {
        running_[taskId] = std::move(it->second);
        pending_.erase(it);
    }
    return 0;
}

int CMgrMainThreadTask::ClearTasks() {
    std::lock_guard<std::mutex> lock(lock_);
    pending_.clear();
    running_.clear();
    return 1;
}

std::shared_ptr<MainThreadTaskRecord> CMgrMainThreadTask::FindPending(const MainThreadTaskRecord* record) {
    std::lock_guard<std::mutex> lock(lock_);
    // Only the address is compared, so a pointer to a record that is already gone is not read. The
    // shared pointer returned keeps the record alive while it runs, even if the task removes
    // itself.
    for (const auto& [id, r] : pending_)
        if (r.get() == record)
            return r;
    return nullptr;
}
