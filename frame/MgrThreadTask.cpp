/*
 * Runs named tasks on a limited set of worker threads, which take tasks from a shared list until
 * none is left and then end. Suspend, resume and cancel come in two steps: a Request method
 * records the wish in the task's state, and an Apply or Complete method checks it again under the
 * task's lock and acts. The counters tell live workers from running ones, so a suspended thread
 * gives its slot to another worker. Where a task's lock and the list lock are both needed, the
 * task's is taken first.
 */
#include "frame/MgrThreadTask.h"

#include <pthread.h>

#include <algorithm>
#include <string>

// ---- counters ----------------------------------------------------------------

bool CMgrThreadTask::Counters::TryReserve() {
    // Check and count share one lock, so two callers cannot both take the last slot. A caller that
    // gets true must start a worker, whose Release gives the slot back.
    std::lock_guard<std::mutex> lock(lock_);
    if (running_ >= limit_)
        return false;
    ++alive_;
    ++running_;
    return true;
}

// Both counts are read under the lock that lowers them: of two last workers leaving together, one
// gets 1 and the other 0, so a single one reports the idle state.
void CMgrThreadTask::Counters::Release(int* running, int* alive) {
    std::lock_guard<std::mutex> lock(lock_);
    *running = --running_;
    *alive = --alive_;
}

void CMgrThreadTask::Counters::SetLimit(int limit) {
    std::lock_guard<std::mutex> lock(lock_);
    limit_ = std::max(limit, 1);
}

bool CMgrThreadTask::Counters::Full() {
    std::lock_guard<std::mutex> lock(lock_);
    return running_ >= limit_;
}

// The limit is exceeded after it is lowered or a suspended thread is resumed. With 4 running and a
// limit lowered to 2, workers leave at 4 and at 3, and the rest stay at 2.
bool CMgrThreadTask::Counters::Over() {
    std::lock_guard<std::mutex> lock(lock_);
    return limit_ < running_;
}

int CMgrThreadTask::Counters::Suspended() {
    std::lock_guard<std::mutex> lock(lock_);
    return alive_ - running_;
}

int CMgrThreadTask::Counters::Running() {
    std::lock_guard<std::mutex> lock(lock_);
    return running_;
}

void CMgrThreadTask::Counters::AddRunning(int delta) {
    std::lock_guard<std::mutex> lock(lock_);
    running_ += delta;
}

// ---- manager -------------------------------------------------------------------

namespace {
HANDLE NativeHandle(std::thread& t) {
    // std::thread sits on pthreads here, so its native handle has to be turned into the Win32
    // handle that the thread calls below take.
    return static_cast<HANDLE>(pthread_gethandle(t.native_handle()));
}
}  // namespace

CMgrThreadTask::CMgrThreadTask(int limit) {
    counters_.SetLimit(limit);
}

CMgrThreadTask::~CMgrThreadTask() {
    // The workers use this object, so they are cancelled and joined before its members go.
    CancelAll(true);
    {
        std::lock_guard<std::mutex> lock(notifyLock_);
        notifyParam_.reset();
    }
    std::lock_guard<std::mutex> lock(taskLock_);
    tasks_.Clear();
}

void CMgrThreadTask::SetMaxThreads(int limit) {
    counters_.SetLimit(limit);
}

void CMgrThreadTask::AddTask(const std::wstring& name, std::shared_ptr<ITask> task, bool deferred) {
    ReapThreads();
    bool start = false;
    {
        // Listing the task and counting its worker happen under the list lock,
        // which a worker also holds when it finds nothing left and stops.
        std::lock_guard<std::mutex> lock(taskLock_);
        if (tasks_.IndexOf(name) != tasks_.npos)
            return;
        tasks_.Set(name, std::move(task));
        // A deferred task starts no worker of its own, but one already running may still take it.
        // When no slot is free, the task stays listed for a worker that comes back for more.
        if (!deferred)
            start = counters_.TryReserve();
    }
    if (start)
        StartThread();
}

void CMgrThreadTask::StartThread() {
    std::lock_guard<std::mutex> lock(threadLock_);
    threads_.push_back(new std::thread([this] { WorkerLoop(); }));
}

void CMgrThreadTask::WorkerLoop() {
    for (;;) {
        std::shared_ptr<ITask> task;
        bool resume = false;
        int running = 0, alive = 0;
        {
            std::lock_guard<std::mutex> lock(taskLock_);
            // A worker over the limit takes nothing and ends, leaving queued tasks to the others.
            // Resume requests are looked for before waiting tasks.
            if (!counters_.Over()) {
                for (size_t i = 0; i < tasks_.Size() && !task; ++i)
                    if (tasks_.At(i)->HasState(ITask::kResumeRequested))
                        task = tasks_.At(i), resume = true;
                for (size_t i = 0; i < tasks_.Size() && !task; ++i)
                    if (tasks_.At(i)->HasState(ITask::kWaiting))
                        task = tasks_.At(i);
            }
            if (!task)
                counters_.Release(&running, &alive);
        }
        if (!task) {
            // Idle means no running worker, though suspended ones may remain; ended means none at
            // all. The last worker sends both, idle first.
            if (running <= 0)
                NotifyWindow(UM_THREAD_TASK_IDLE);
            if (alive <= 0)
                NotifyWindow(UM_THREAD_TASK_ENDED);
            // This thread's own entry still reports STILL_ACTIVE, so it does not join itself; a
            // later reap or JoinAllThreads collects it.
            ReapThreads();
            return;
        }
        if (resume)
            ApplyResume(task);
        else
            RunTask(task);
    }
}

void CMgrThreadTask::RunTask(const std::shared_ptr<ITask>& task) {
    {
        std::lock_guard<std::mutex> lock(task->lock_);
        // The task was picked without its lock, so another worker, a cancel or a suspend may have
        // got here first.
        if (!task->HasState(ITask::kWaiting))
            return;
        task->RemoveState(ITask::kWaiting);
        // The started state and the thread handle are set under one lock. GetCurrentThread gives a
        // pseudo handle that means whichever thread uses it, so a real one is duplicated for other
        // threads.
        task->AddState(ITask::kStarted);
        ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &task->thread_,
                          0, FALSE, DUPLICATE_SAME_ACCESS);
    }
    task->Run();
    bool suspended;
    {
        std::lock_guard<std::mutex> lock(task->lock_);
        if (task->thread_ != INVALID_HANDLE_VALUE)
            ::CloseHandle(task->thread_);
        task->thread_ = INVALID_HANDLE_VALUE;
        suspended = task->HasState(ITask::kSuspended);
    }
    if (!suspended)
        RemoveFromList(task);
}

void CMgrThreadTask::RemoveFromList(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> lock(taskLock_);
    for (size_t i = 0; i < tasks_.Size(); ++i)
        if (tasks_.At(i) == task) {
            tasks_.RemoveAt(i);
            return;
        }
}

void CMgrThreadTask::ReapThreads() {
    std::vector<std::thread*> ended;
    {
        std::lock_guard<std::mutex> lock(threadLock_);
        for (auto it = threads_.begin(); it != threads_.end();) {
            DWORD code = 0;
            if (::GetExitCodeThread(NativeHandle(**it), &code) && code != STILL_ACTIVE) {
                ended.push_back(*it);
                it = threads_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (std::thread* t : ended) {
        if (t->joinable())
            t->join();
        delete t;
    }
}

void CMgrThreadTask::JoinAllThreads() {
    for (;;) {
        std::thread* t = nullptr;
        {
            std::lock_guard<std::mutex> lock(threadLock_);
            if (threads_.empty())
                return;
            t = threads_.front();
            // Threads are taken one at a time and joined without the lock, because an ending
            // worker calls ReapThreads, which needs it. Must not run on a worker, which would then
            // wait for itself.
            threads_.erase(threads_.begin());
        }
        std::wstring line = L"线程取消： id " + std::to_wstring(::GetThreadId(NativeHandle(*t))) + L"\n";
        ::OutputDebugStringW(line.c_str());
        if (t->joinable())
            t->join();
        delete t;
    }
}

void CMgrThreadTask::NotifyWindow(UINT message) {
    HWND window;
    std::shared_ptr<void> param;
    {
        std::lock_guard<std::mutex> lock(notifyLock_);
        window = notifyWindow_;
        param = notifyParam_;
    }
    if (window && ::IsWindow(window))
        ::PostMessageW(window, message, reinterpret_cast<WPARAM>(param.get()),
                       reinterpret_cast<LPARAM>(this));
}

std::shared_ptr<ITask> CMgrThreadTask::Find(const std::wstring& name) {
    std::lock_guard<std::mutex> lock(taskLock_);
    size_t i = tasks_.IndexOf(name);
    return i == tasks_.npos ? nullptr : tasks_.At(i);
}

// ---- requests ----------------------------------------------------------------

bool CMgrThreadTask::RequestCancel(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> lock(task->lock_);
    if (task->HasState(ITask::kStarted)) {
        task->AddState(ITask::kCancelRequested);
        return true;
    }
    // Without the waiting state, a worker that has already picked this task turns back in RunTask.
    task->RemoveState(ITask::kWaiting);
    task->AddState(ITask::kCancelRequested);
    RemoveFromList(task);  // task lock, then list lock: never the reverse
    return false;
}

void CMgrThreadTask::CompleteCancel(const std::shared_ptr<ITask>& task, bool wait, DWORD waitMs) {
    {
        std::lock_guard<std::mutex> lock(task->lock_);
        // The request is used up under the lock, so a second caller returns here and does not call
        // the task's Cancel again.
        if (!task->HasState(ITask::kCancelRequested))
            return;
        if (task->HasState(ITask::kSuspended)) {
            // Let the thread run again so that it can see its cancel.
            task->RemoveState(ITask::kSuspended);
            task->AddState(ITask::kResumed);
            counters_.AddRunning(1);
            task->ResumeThread();
        }
        task->RemoveState(ITask::kCancelRequested);
        task->AddState(ITask::kCancelled);
    }
    // Called after the task's lock is released, because RunTask needs that lock to finish the task
    // being waited for.
    if (wait)
        task->CancelWait(waitMs);
    else
        task->Cancel();
}

bool CMgrThreadTask::RequestSuspend(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> lock(task->lock_);
    if (!task->HasState(ITask::kStarted)) {
        task->RemoveState(ITask::kWaiting);  // stays listed, is not started
        return false;
    }
    if (task->HasState(ITask::kResumeRequested)) {
        task->RemoveState(ITask::kResumeRequested);
        return false;
    }
    if (task->GetState() & (ITask::kCancelRequested | ITask::kCancelled | ITask::kSuspended))
        return false;
    task->AddState(ITask::kSuspendRequested);
    return true;
}

void CMgrThreadTask::ApplySuspend(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> lock(task->lock_);
    if (!task->HasState(ITask::kSuspendRequested))
        return;
    task->RemoveState(ITask::kSuspendRequested);
    task->AddState(ITask::kSuspended);
    counters_.AddRunning(-1);
    // Holding the task's lock here means the thread is not stopped while it owns that lock itself.
    task->SuspendThread();
}

bool CMgrThreadTask::RequestResume(const std::shared_ptr<ITask>& task) {
    {
        std::lock_guard<std::mutex> lock(task->lock_);
        if (!task->HasState(ITask::kCancelRequested)) {
            if (!task->HasState(ITask::kStarted))
                task->AddState(ITask::kWaiting);
            else if (task->HasState(ITask::kSuspendRequested))
                task->RemoveState(ITask::kSuspendRequested);
            else if (task->HasState(ITask::kSuspended))
                task->AddState(ITask::kResumeRequested);
        }
    }
    // Tells whether a slot is free, not whether a resume was requested; ApplyResume checks that.
    // With no slot, the request stays for a worker to find in WorkerLoop.
    return !counters_.Full();
}

void CMgrThreadTask::ApplyResume(const std::shared_ptr<ITask>& task) {
    std::lock_guard<std::mutex> lock(task->lock_);
    if (!task->HasState(ITask::kResumeRequested))
        return;
    task->RemoveState(ITask::kResumeRequested | ITask::kSuspended);
    task->AddState(ITask::kResumed);
    counters_.AddRunning(1);
    task->ResumeThread();
}

// ---- owner operations ----------------------------------------------------------

bool CMgrThreadTask::CancelOne(const std::wstring& name, bool wait, DWORD waitMs) {
    std::shared_ptr<ITask> task = Find(name);
    if (!task)
        return false;
    RequestCancel(task);
    CompleteCancel(task, wait, waitMs);
    return true;
}

bool CMgrThreadTask::Cancel(const std::wstring& name) {
    return CancelOne(name, false, 0);
}
bool CMgrThreadTask::Cancel(const std::wstring& name, DWORD waitMs) {
    return CancelOne(name, true, waitMs);
}

bool CMgrThreadTask::CancelAllImpl(bool clear, bool wait, DWORD waitMs) {
    // The list lock is dropped at each step because RequestCancel takes the task's lock first.
    // With A started and B and C waiting, A is marked and the index goes to 1; B leaves, the walk
    // restarts, skips A and takes C. waitMs applies per task, so waits can add up.
    for (size_t i = 0;;) {
        std::shared_ptr<ITask> task;
        {
            std::lock_guard<std::mutex> lock(taskLock_);
            if (i >= tasks_.Size())
                break;
            task = tasks_.At(i);
        }
        if (task->HasState(ITask::kCancelled)) {
            ++i;  // already cancelled: its Cancel is not called twice
            continue;
        }
        const bool started = RequestCancel(task);
        CompleteCancel(task, wait, waitMs);
        // A task that had not started has left the list: start the walk again.
        i = started ? i + 1 : 0;
    }
    if (clear) {
        // Joined without the list lock, which workers need to remove their task and to stop.
        JoinAllThreads();
        std::lock_guard<std::mutex> lock(taskLock_);
        tasks_.Clear();
    }
    return true;
}

bool CMgrThreadTask::CancelAll(bool clear) {
    return CancelAllImpl(clear, false, 0);
}
bool CMgrThreadTask::CancelAll(bool clear, DWORD waitMs) {
    return CancelAllImpl(clear, true, waitMs);
}

bool CMgrThreadTask::Suspend(const std::wstring& name) {
    std::shared_ptr<ITask> task = Find(name);
    if (!task)
        return false;
    if (RequestSuspend(task)) {
        // With a limit of 1, this task running and two waiting, the apply leaves 0 running and 1
        // suspended; 3 - 1 = 2 tasks are left over, so one worker starts.
        ApplySuspend(task);
        // The suspended worker holds its task; others may go on.
        if (!counters_.Full() && static_cast<int>(TaskCount()) - counters_.Suspended() > 0)
            StartForQueued();
    }
    return true;
}

bool CMgrThreadTask::Resume(const std::wstring& name) {
    std::shared_ptr<ITask> task = Find(name);
    if (!task)
        return false;
    if (RequestResume(task))
        ApplyResume(task);
    StartForQueued();  // a task that had not started waits again
    return true;
}

bool CMgrThreadTask::SuspendAll() {
    std::vector<std::shared_ptr<ITask>> all;
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        for (size_t i = 0; i < tasks_.Size(); ++i)
            all.push_back(tasks_.At(i));
    }
    for (auto& t : all)
        RequestSuspend(t);
    StartForQueued();
    return true;
}

bool CMgrThreadTask::ResumeAll() {
    std::vector<std::shared_ptr<ITask>> all;
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        for (size_t i = 0; i < tasks_.Size(); ++i)
            all.push_back(tasks_.At(i));
    }
    // The resume is applied by a worker, not by this loop. With a limit of 2 and 1 running, the
    // reservation makes 2 and the resumed thread 3; a worker then finds the limit exceeded and
    // ends, leaving 2.
    for (auto& t : all)
        if (RequestResume(t) && counters_.TryReserve())
            StartThread();
    return true;
}

bool CMgrThreadTask::HasTask(const std::wstring& name) {
    return Find(name) != nullptr;
}
std::shared_ptr<ITask> CMgrThreadTask::GetTask(const std::wstring& name) {
    return Find(name);
}

std::shared_ptr<ITask> CMgrThreadTask::TaskAt(size_t position) {
    std::lock_guard<std::mutex> lock(taskLock_);
    return position < tasks_.Size() ? tasks_.At(position) : nullptr;
}

int32_t CMgrThreadTask::GetTaskState(const std::wstring& name) {
    std::shared_ptr<ITask> task = Find(name);
    return task ? task->GetState() : -1;
}

size_t CMgrThreadTask::TaskCount() {
    std::lock_guard<std::mutex> lock(taskLock_);
    return tasks_.Size();
}

std::vector<std::wstring> CMgrThreadTask::TaskNames() {
    std::lock_guard<std::mutex> lock(taskLock_);
    return tasks_.Keys();
}

// Counts workers, not tasks: a listed task without a worker does not make the manager busy.
bool CMgrThreadTask::IsBusy(bool includeSuspended) {
    return counters_.Running() > 0 || (includeSuspended && counters_.Suspended() > 0);
}

void CMgrThreadTask::StartThreads() {
    while (counters_.TryReserve())
        StartThread();
}

bool CMgrThreadTask::StartForQueued() {
    size_t waiting = 0;
    {
        std::lock_guard<std::mutex> lock(taskLock_);
        for (size_t i = 0; i < tasks_.Size(); ++i)
            if (tasks_.At(i)->GetState() & (ITask::kWaiting | ITask::kResumeRequested))
                ++waiting;
    }
    // At most one worker per queued task, within the limit: 5 queued, 1 running and a limit of 3
    // start 2.
    for (size_t i = 0; i < waiting && counters_.TryReserve(); ++i)
        StartThread();
    return true;
}

void CMgrThreadTask::SetNotifyWindow(HWND window) {
    std::lock_guard<std::mutex> lock(notifyLock_);
    notifyWindow_ = window;
}

void CMgrThreadTask::SetNotifyParam(std::shared_ptr<void> param) {
    // The replaced param may be destroyed under this lock, so its destructor must not call back
    // into the notify methods.
    std::lock_guard<std::mutex> lock(notifyLock_);
    notifyParam_ = std::move(param);
}
