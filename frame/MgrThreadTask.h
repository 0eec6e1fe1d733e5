#pragma once
// Runs named ITask objects on worker threads of its own, at most `limit` at
// once, and lets its owner cancel, suspend and resume them by name. Workers
// exist only while there is something to start or resume. The destructor
// cancels every task and joins every worker.
//
// Optional notices to a window: 1956 when the running workers have dropped to
// none, 1957 when no worker is left (wParam: the notify parameter, lParam: the manager).
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Share/QkVector.h"
#include "Share/WinApi.h"
#include "frame/ITask.h"

inline constexpr UINT UM_THREAD_TASK_IDLE = 1956;
inline constexpr UINT UM_THREAD_TASK_ENDED = 1957;

class CMgrThreadTask {
public:
    CMgrThreadTask() : CMgrThreadTask(1) {}
    explicit CMgrThreadTask(int limit);
    ~CMgrThreadTask();
    CMgrThreadTask(const CMgrThreadTask&) = delete;
    CMgrThreadTask& operator=(const CMgrThreadTask&) = delete;

    // No caller in the program: kept as a named interface.
    void SetMaxThreads(int limit);  // below 1 becomes 1
    // Appends the task under a name not yet listed (else the new task is
    // dropped) and, unless deferred, starts a worker when the limit allows.
    void AddTask(const std::wstring& name, std::shared_ptr<ITask> task, bool deferred = false);
    bool Cancel(const std::wstring& name);
    bool Cancel(const std::wstring& name, DWORD waitMs);
    bool CancelAll(bool clear);
    bool CancelAll(bool clear, DWORD waitMs);
    bool Suspend(const std::wstring& name);
    bool Resume(const std::wstring& name);
    // The next two have no caller in the program: kept as a named interface.
    bool SuspendAll();
    bool ResumeAll();

    bool HasTask(const std::wstring& name);
    // The next three have no caller in the program: kept as a named interface.
    std::shared_ptr<ITask> GetTask(const std::wstring& name);
    std::shared_ptr<ITask> TaskAt(size_t position);
    int32_t GetTaskState(const std::wstring& name);  // -1 when unknown
    size_t TaskCount();
    // No caller in the program: kept as a named interface.
    std::vector<std::wstring> TaskNames();
    bool IsBusy(bool includeSuspended);

    // No caller in the program: kept as a named interface.
    void StartThreads();
    bool StartForQueued();

    // The next two have no caller in the program: kept as a named interface.
    void SetNotifyWindow(HWND window);
    void SetNotifyParam(std::shared_ptr<void> param);

private:
    // Workers are counted from the moment they are started, so the limit
    // holds and a waiting task is never left without a worker.
    class Counters {
    public:
        bool TryReserve();  // one more worker if not full
        void Release(int* running, int* alive);
        void SetLimit(int limit);
        bool Full();
        bool Over();
        int Suspended();
        int Running();
        void AddRunning(int delta);

    private:
        std::mutex lock_;
        int alive_ = 0;
        int running_ = 0;
        int limit_ = 1;
    };

    void StartThread();  // for a worker already counted
    void WorkerLoop();
    void RunTask(const std::shared_ptr<ITask>& task);
    void ReapThreads();
    void JoinAllThreads();
    void NotifyWindow(UINT message);
    void RemoveFromList(const std::shared_ptr<ITask>& task);
    std::shared_ptr<ITask> Find(const std::wstring& name);

    bool RequestCancel(const std::shared_ptr<ITask>& task);  // true when it had started
    void CompleteCancel(const std::shared_ptr<ITask>& task, bool wait, DWORD waitMs);
    bool RequestSuspend(const std::shared_ptr<ITask>& task);
    void ApplySuspend(const std::shared_ptr<ITask>& task);
    bool RequestResume(const std::shared_ptr<ITask>& task);
    void ApplyResume(const std::shared_ptr<ITask>& task);
    bool CancelOne(const std::wstring& name, bool wait, DWORD waitMs);
    bool CancelAllImpl(bool clear, bool wait, DWORD waitMs);

    std::mutex threadLock_;
    std::vector<std::thread*> threads_;
    Counters counters_;
    std::mutex taskLock_;
    QkVector<std::wstring, std::shared_ptr<ITask>> tasks_;
    std::mutex notifyLock_;
    HWND notifyWindow_ = nullptr;
    std::shared_ptr<void> notifyParam_;
};
