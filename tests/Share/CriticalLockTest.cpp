/*
 * Checks ownership and recursion of the lock, and that its scope guard releases exactly once. The
 * owner can always take the lock again, so each check probes from a second thread.
 */
#include <gtest/gtest.h>

#include <thread>

#include "Share/CCriticalLock.h"

namespace {

// The probe gives back what it takes and so leaves the lock unchanged. The join makes got ready to
// read.
bool HeldByAnotherThread(CCriticalLock& lock) {
    bool got = false;
    std::thread([&] {
        got = lock.TryLock();
        if (got)
            lock.Unlock();
    }).join();
    return !got;
}

TEST(CCriticalLock, RecursiveForItsOwner) {
    CCriticalLock lock;
    lock.Lock();
    EXPECT_TRUE(lock.TryLock());
    lock.Unlock();
    // Two holds were taken and one released, so the lock is still owned.
    EXPECT_TRUE(HeldByAnotherThread(lock));
    lock.Unlock();
    EXPECT_FALSE(HeldByAnotherThread(lock));
}

TEST(CCriticalLock, UnlockFromAnotherThreadDoesNothing) {
    CCriticalLock lock;
    lock.Lock();
    std::thread([&] { lock.Unlock(); }).join();
    EXPECT_TRUE(HeldByAnotherThread(lock));
    lock.Unlock();
    EXPECT_FALSE(HeldByAnotherThread(lock));
}

TEST(CAutoCriticalSection, HoldsForItsScopeAndReleasesOnce) {
    CCriticalLock lock;
    {
        CAutoCriticalSection guard(lock);
        EXPECT_TRUE(HeldByAnotherThread(lock));
    }
    EXPECT_FALSE(HeldByAnotherThread(lock));

    lock.Lock();  // an outer hold must survive an explicit Release plus the destructor
    {
        CAutoCriticalSection guard(lock);
        guard.Release();
    }
    EXPECT_TRUE(HeldByAnotherThread(lock));
    lock.Unlock();
    EXPECT_FALSE(HeldByAnotherThread(lock));
}

TEST(CAutoCriticalSection, SwitchedOffGuardDoesNotLock) {
    CCriticalLock lock;
    CAutoCriticalSection guard(lock, false);
    EXPECT_FALSE(HeldByAnotherThread(lock));
}

}  // namespace
