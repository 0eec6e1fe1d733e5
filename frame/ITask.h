#pragma once
// A named background task run by CMgrThreadTask, and the small flag word the
// manager reports with.
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Share/WinApi.h"

class ITask {
public:
    // State flags.
    static constexpr int32_t kWaiting = 1;
    static constexpr int32_t kStarted = 2;
    static constexpr int32_t kCancelRequested = 4;
    static constexpr int32_t kCancelled = 8;
    static constexpr int32_t kSuspendRequested = 16;
    static constexpr int32_t kSuspended = 32;
    static constexpr int32_t kResumeRequested = 64;
    static constexpr int32_t kResumed = 128;

    ITask() = default;
    virtual ~ITask();
    ITask(const ITask&) = delete;
    ITask& operator=(const ITask&) = delete;

    // The work, on a worker thread; must return once Cancel or CancelWait was called.
    virtual int32_t Run() = 0;
    virtual bool Cancel() = 0;
    // Called instead of Cancel when the cancel asks for a wait.
    virtual bool CancelWait(DWORD ms);

    bool HasState(int32_t bits) const { return (state_.load() & bits) == bits; }
    void AddState(int32_t bits) { state_.fetch_or(bits); }
    void RemoveState(int32_t bits) { state_.fetch_and(~bits); }
    void SetState(int32_t value) { state_.store(value); }
    int32_t GetState() const { return state_.load(); }

    // Suspend or resume the worker thread that runs the task (once it runs).
    void SuspendThread();
    bool ResumeThread();

    int32_t tag = 0;

private:
    friend class CMgrThreadTask;

    std::mutex lock_;
    std::atomic<int32_t> state_{kWaiting};
    // A duplicate of the worker's thread handle while Run runs.
    HANDLE thread_ = INVALID_HANDLE_VALUE;
};

// A small flag word.
class CStateUtil {
public:
    CStateUtil() = default;
    CStateUtil(const CStateUtil& other) : value_(other.Get()) {}
    virtual ~CStateUtil() = default;
    virtual void Set(int32_t value) { value_ = value; }
    virtual int32_t Add(int32_t bits) { return value_ |= bits; }
    virtual int32_t Remove(int32_t bits) { return value_ &= ~bits; }
    virtual bool Has(int32_t bits) const { return (value_ & bits) == bits; }
    virtual int32_t Get() const { return value_; }

private:
    int32_t value_ = 0;
};
