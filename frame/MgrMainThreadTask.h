#pragma once
// A component's queue of main-thread tasks. Any thread may post; the tasks run
// on the UI thread through CMainThreadDispatcher (asynchronous ones posted,
// synchronous ones sent). Tasks still pending when the manager is destroyed
// run then, on the destroying thread, unless they were removed.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "frame/MainThreadTaskRecord.h"

class CMgrMainThreadTask {
public:
    CMgrMainThreadTask();
    virtual ~CMgrMainThreadTask();
    CMgrMainThreadTask(const CMgrMainThreadTask&) = delete;
    CMgrMainThreadTask& operator=(const CMgrMainThreadTask&) = delete;

    // Queue a call and hand it to the dispatcher; returns the task id. With
    // `synchronous` set it returns only once the task has run (or was dropped).
    uint32_t PostTask(MainThreadTaskFunction fn, uint32_t message, uint64_t wParam, int64_t lParam,
                      bool synchronous);
    // No caller in the program: kept as a named interface.
    uint32_t PostTaskEx(std::shared_ptr<IMainThreadTask> object, uint32_t message, uint64_t wParam,
                        int64_t lParam, bool synchronous);

    // Forgets the task (it will not run); returns 1.
    int RemoveTask(uint32_t taskId);
    bool HasTask(uint32_t taskId);
    // No caller in the program: kept as a named interface.
    size_t PendingCount();
    // Moves the task from pending to running; returns 0.
    // No caller in the program: kept as a named interface.
    int MarkRunning(uint32_t taskId);
    // Forgets every task; returns 1.
    int ClearTasks();
    int32_t GetId() const { return id_; }

    // The pending record at this address, or null when it was removed.
    std::shared_ptr<MainThreadTaskRecord> FindPending(const MainThreadTaskRecord* record);

private:
    uint32_t Post(std::shared_ptr<MainThreadTaskRecord> record);

    const int32_t id_;
    std::mutex lock_;
    std::map<uint32_t, std::shared_ptr<MainThreadTaskRecord>> pending_;
    std::map<uint32_t, std::shared_ptr<MainThreadTaskRecord>> running_;
};
