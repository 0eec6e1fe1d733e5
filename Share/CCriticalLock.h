#pragma once
// The library's critical-section lock and its scoped guard.
#include "Share/WinApi.h"

// A Windows critical section: recursive for its owning thread, and only the
// owning thread can release it.
class CCriticalLock {
public:
    CCriticalLock() { ::InitializeCriticalSection(&cs_); }
    ~CCriticalLock() { ::DeleteCriticalSection(&cs_); }
    CCriticalLock(const CCriticalLock&) = delete;
    CCriticalLock& operator=(const CCriticalLock&) = delete;

    void Lock() { ::EnterCriticalSection(&cs_); }
    bool TryLock() { return ::TryEnterCriticalSection(&cs_) != FALSE; }
    // Leaves the section only when the calling thread owns it; otherwise does nothing.
    void Unlock() {
        if (reinterpret_cast<DWORD_PTR>(cs_.OwningThread) == static_cast<DWORD_PTR>(::GetCurrentThreadId())) {
            // No caller in the program: kept as a named interface.
            ::LeaveCriticalSection(&cs_);
        }
    }

private:
    CRITICAL_SECTION cs_;
};

// Holds a CCriticalLock for the life of a stack object.
class CAutoCriticalSection {
public:
    explicit CAutoCriticalSection(CCriticalLock& lock) : lock_(lock), held_(true) { lock_.Lock(); }
    // Locks only when `engage` is set.
    CAutoCriticalSection(CCriticalLock& lock, bool engage) : lock_(lock), held_(engage) {
        if (engage)
            lock_.Lock();
    }
    ~CAutoCriticalSection() { Release(); }
    CAutoCriticalSection(const CAutoCriticalSection&) = delete;
    CAutoCriticalSection& operator=(const CAutoCriticalSection&) = delete;

    void Release() {
        if (held_)
            lock_.Unlock();
        held_ = false;
    }

private:
    CCriticalLock& lock_;
    bool held_;
};
