#pragma once
// One task of the main-thread task queue: a call that looks like a window
// message handler (message, wParam, lParam), delivered to the UI thread as
// UM_MAIN_THREAD_TASK (wParam: the owning manager's id, lParam: the record).
#include <cstdint>
#include <functional>
#include <memory>

#include "Share/WinApi.h"

inline constexpr UINT UM_MAIN_THREAD_TASK = 31027;

class CMgrMainThreadTask;

using MainThreadTaskFunction = std::function<int32_t(uint32_t, uint64_t, int64_t)>;

// An object that handles a task instead of a function.
class IMainThreadTask {
public:
    virtual int32_t OnMainThreadTask(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
    virtual ~IMainThreadTask() = default;
};

struct MainThreadTaskRecord {
    static constexpr uint32_t kObject = 0;
    static constexpr uint32_t kFunction = 1;

    CMgrMainThreadTask* owner = nullptr;
    uint32_t kind = kObject;
    uint32_t taskId = 0;
    uint32_t message = 0;
    uint64_t wParam = 0;
    int64_t lParam = 0;
    std::shared_ptr<IMainThreadTask> object;
    MainThreadTaskFunction function;
    bool synchronous = false;

    // Calls the function (kind 1) or the object (kind 0) when there is one.
    void Run() const;
};

// Manager ids and task ids both come from this process-wide counter (the first is 1).
int32_t NextMainThreadTaskId();
