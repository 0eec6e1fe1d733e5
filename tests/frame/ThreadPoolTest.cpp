/*
 * Exercises the task scheduler's ThreadPool through its public calls, from submission and lookup
 * by id to cancelling, waiting, shutdown and destruction. Bodies run on pool threads and leave
 * what they saw in atomics or under a mutex; the test thread reads those only after a wait, a join
 * or a shutdown has ordered the two. Where a test needs a body at a known point, the body
 * announces itself and then parks on an event or on its cancel command, so the pool can be
 * inspected while the task is surely unfinished. The small helpers at the top supply these meeting
 * points.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Share/Handles.h"
#include "Share/WinApi.h"
#include "frame/ThreadPool.h"

using namespace task_scheduler;

namespace {

// A manual-reset event: bodies wait on it, the test opens it.
class Gate {
public:
    // TRUE makes the event manual-reset and FALSE leaves it closed. Once opened it stays open, so
    // one Open releases several parked bodies, and a Wait that comes after Open returns at once.
    Gate() : event_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
    void Open() { ::SetEvent(event_.get()); }
    void Wait() const { ::WaitForSingleObject(event_.get(), INFINITE); }

private:
    handles::UniqueHandle event_;
};

// Counts arrivals and opens when the expected number has arrived.
class Arrivals {
public:
    explicit Arrivals(int expected) : expected_(expected) {}
    void Arrive() {
        // Each atomic increment yields a different value, so exactly one arrival matches. With 5
        // expected, the fifth gets 5 and opens the gate, while a sixth would get 6 and do nothing.
        // The expected number must be at least 1, or no arrival ever matches.
        if (++count_ == expected_)
            all_.Open();
    }
    void WaitAll() const { all_.Wait(); }

private:
    const int expected_;
    std::atomic<int> count_{0};
    Gate all_;
};

// Bounded poll for states that are reached "eventually" (a worker leaving).
bool Eventually(const std::function<bool()>& condition) {
    // 20000 rounds of a 1 ms sleep give a limit of some twenty seconds, longer where the system
    // timer is coarse. A condition that already holds returns without sleeping.
    for (int i = 0; i < 20000; ++i) {
        if (condition())
            return true;
        ::Sleep(1);
    }
    // One last look, for a condition that came true during the final sleep.
    return condition();
}

// Polls, because a worker may still be removing itself when the WaitTask for its last task has
// already returned.
bool NoWorkerLeft(const ThreadPool& pool) {
    return Eventually([&] { return pool.WorkerCount() == 0; });
}

// Waits until a body's command turns to cancel, without timing.
void WaitForCancel(const Context& ctx) {
    // Only a cancel command ends this loop, so a test that uses it has to call CancelTask or
    // Shutdown. SwitchToThread gives up the processor between reads.
    while (ctx.command.load() != kCommandCancel)
        ::SwitchToThread();
}

// A handle to the calling thread that outlives it, to check later that it ended.
handles::UniqueHandle CurrentThreadHandle() {
    // GetCurrentThread returns a pseudo-handle that means whichever thread uses it, so it must be
    // duplicated into a real one before another thread can wait on it. SYNCHRONIZE is the only
    // right such a wait needs.
    HANDLE h = nullptr;
    ::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentThread(), ::GetCurrentProcess(), &h, SYNCHRONIZE,
                      FALSE, 0);
    return handles::UniqueHandle(h);
}

}  // namespace

TEST(TaskSchedulerIds, NewTaskIdIsFreshLowerCaseUuidText) {
    const std::regex uuid("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = NewTaskId();
        EXPECT_TRUE(std::regex_match(id, uuid)) << id;
        seen.insert(id);
    }
    // The set drops duplicates, so a size of 100 proves that the 100 ids all differ.
    EXPECT_EQ(seen.size(), 100u);
}

TEST(TaskSchedulerIds, ResultTextFollowsCode) {
    // STREQ compares the characters; EXPECT_EQ would compare the pointers.
    EXPECT_STREQ(TaskResult().Text(), "None Error");
    EXPECT_STREQ(TaskResult(TaskResult::kIdExists).Text(), "ID Exists");
    EXPECT_STREQ(TaskResult(TaskResult::kIdNotExists).Text(), "ID Not Exists");
}

TEST(ThreadPool, UnknownIdIsReportedByEveryLookup) {
    auto pool = ThreadPool::Create();
    EXPECT_EQ(pool->CancelTask("never").code, TaskResult::kIdNotExists);
    EXPECT_EQ(pool->WaitTask("never").code, TaskResult::kIdNotExists);
    // Starts as false, so the check below proves that the lookup itself writes true for an unknown
    // id.
    bool finished = false;
    EXPECT_EQ(pool->IsTaskFinished("never", finished).code, TaskResult::kIdNotExists);
    EXPECT_TRUE(finished);

    // Looking an id up does not make it busy.
    Gate ran;
    // The comma expression opens the gate and then yields 0, which gives the body its int result.
    EXPECT_EQ(pool->AddTaskById("never", [&](const auto&) { return ran.Open(), 0; }).code,
              TaskResult::kNoError);
    ran.Wait();
    // The id stays known after its body has run: a wait on it now reports no error, not a missing
    // id.
    EXPECT_EQ(pool->WaitTask("never").code, TaskResult::kNoError);
}

TEST(ThreadPool, WorkersExistOnlyWhileThereIsWork) {
    auto pool = ThreadPool::Create();
    EXPECT_EQ(pool->WorkerCount(), 0u);

    const DWORD submitter = ::GetCurrentThreadId();
    std::atomic<bool> onWorker{false}, recordedThread{false}, running{false}, tableHadIt{false};
    ASSERT_EQ(pool->AddTaskById("first",
                                [&](const std::shared_ptr<Context>& ctx) {
                                    onWorker = ::GetCurrentThreadId() != submitter;
                                    recordedThread = ctx->threadId.load() == ::GetCurrentThreadId();
                                    running = ctx->state.load() == kStateRunning;
                                    // The body never runs before its Context is in the table.
                                    bool finished = true;
                                    // The flag starts as true, so the lookup has to write false
                                    // for this to hold. The body calls back into the pool here, so
                                    // the pool must accept calls from its own workers while they
                                    // run a task.
                                    tableHadIt = pool->IsTaskFinished("first", finished).code ==
                                                     TaskResult::kNoError &&
                                                 !finished;
                                    // A non-zero result, to show that the body's return value does
                                    // not turn up as the code of WaitTask.
                                    return 5;
                                })
                  .code,
              TaskResult::kNoError);
    EXPECT_EQ(pool->WaitTask("first").code, TaskResult::kNoError);
    EXPECT_TRUE(onWorker);
    EXPECT_TRUE(recordedThread);
    EXPECT_TRUE(running);
    EXPECT_TRUE(tableHadIt);
    bool finished = false;
    EXPECT_EQ(pool->IsTaskFinished("first", finished).code, TaskResult::kNoError);
    EXPECT_TRUE(finished);

    EXPECT_TRUE(NoWorkerLeft(*pool));
}

TEST(ThreadPool, BusyIdIsRefusedUntilItsTaskHasFinished) {
    auto pool = ThreadPool::Create();
    Gate release;
    Arrivals started(1);
    std::atomic<int> firstRuns{0}, secondRuns{0}, thirdRuns{0};
    ASSERT_EQ(pool->AddTaskById("UPDATE_DEVICES",
                                [&](const auto&) {
                                    ++firstRuns;
                                    started.Arrive();
                                    release.Wait();
                                    return 0;
                                })
                  .code,
              TaskResult::kNoError);
    // From here the first body is parked on the gate, so the second submission surely meets a
    // running task.
    started.WaitAll();

    const TaskResult busy = pool->AddTaskById("UPDATE_DEVICES", [&](const auto&) { return ++secondRuns; });
    EXPECT_EQ(busy.code, TaskResult::kIdExists);
    EXPECT_STREQ(busy.Text(), "ID Exists");
    bool finished = true;
    pool->IsTaskFinished("UPDATE_DEVICES", finished);
    EXPECT_FALSE(finished);
    // Other ids are not held up by the busy one.
    Gate otherRan;
    // The first body still holds its worker, so this one can run only on another thread.
    EXPECT_EQ(pool->AddTask([&](const auto&) { return otherRan.Open(), 0; }).code, TaskResult::kNoError);
    otherRan.Wait();

    release.Open();
    // The wait must come between opening the gate and submitting again, since the id may stay busy
    // until the first task has finished.
    EXPECT_EQ(pool->WaitTask("UPDATE_DEVICES").code, TaskResult::kNoError);
    EXPECT_EQ(pool->AddTaskById("UPDATE_DEVICES", [&](const auto&) { return ++thirdRuns; }).code,
              TaskResult::kNoError);
    EXPECT_EQ(pool->WaitTask("UPDATE_DEVICES").code, TaskResult::kNoError);

    EXPECT_EQ(firstRuns, 1);
    // The refused body was dropped, not queued to run once the id became free.
    EXPECT_EQ(secondRuns, 0);
    EXPECT_EQ(thirdRuns, 1);
}

TEST(ThreadPool, CancelledTaskStillRunsOnceAndSeesTheRequestAtItsFirstTest) {
    auto pool = ThreadPool::Create();
    Gate cancelIssued;
    std::atomic<int> runs{0}, commandSeen{-1};
    ASSERT_EQ(pool->AddTaskById("CLEAN_CACHE",
                                [&](const std::shared_ptr<Context>& ctx) {
                                    ++runs;
                                    cancelIssued.Wait();
                                    commandSeen = ctx->command.load();
                                    return 0;
                                })
                  .code,
              TaskResult::kNoError);
    // The gate opens only after CancelTask has returned. Whether the body has not started yet or
    // is already parked, it reads the command after the request was made.
    EXPECT_EQ(pool->CancelTask("CLEAN_CACHE").code, TaskResult::kNoError);
    cancelIssued.Open();
    EXPECT_EQ(pool->WaitTask("CLEAN_CACHE").code, TaskResult::kNoError);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(commandSeen, kCommandCancel);
}

TEST(ThreadPool, CancelReachesARunningBody) {
    auto pool = ThreadPool::Create();
    Arrivals started(1);
    std::atomic<bool> returnedEarly{false};
    ASSERT_EQ(pool->AddTaskById("FORMAT_DEVICE",
                                [&](const std::shared_ptr<Context>& ctx) {
                                    started.Arrive();
                                    WaitForCancel(*ctx);
                                    // Reached only once the cancel command has been seen, so the
                                    // flag shows that the request got through to a body already
                                    // running.
                                    returnedEarly = true;
                                    return 0;
                                })
                  .code,
              TaskResult::kNoError);
    started.WaitAll();
    EXPECT_EQ(pool->CancelTask("FORMAT_DEVICE").code, TaskResult::kNoError);
    EXPECT_EQ(pool->WaitTask("FORMAT_DEVICE").code, TaskResult::kNoError);
    EXPECT_TRUE(returnedEarly);
}

TEST(ThreadPool, CancelAfterFinishChangesNothingForTheNextRunOfTheId) {
    auto pool = ThreadPool::Create();
    ASSERT_EQ(pool->AddTaskById("UPDATE_BCDEDIT_ITEMS", [](const auto&) { return 0; }).code,
              TaskResult::kNoError);
    ASSERT_EQ(pool->WaitTask("UPDATE_BCDEDIT_ITEMS").code, TaskResult::kNoError);

    // Cancelling a finished task is not an error: its id is still known, and it still counts as
    // finished afterwards.
    EXPECT_EQ(pool->CancelTask("UPDATE_BCDEDIT_ITEMS").code, TaskResult::kNoError);
    bool finished = false;
    EXPECT_EQ(pool->IsTaskFinished("UPDATE_BCDEDIT_ITEMS", finished).code, TaskResult::kNoError);
    EXPECT_TRUE(finished);
    EXPECT_EQ(pool->WaitTask("UPDATE_BCDEDIT_ITEMS").code, TaskResult::kNoError);

    // The resubmitted task gets a fresh Context: the old request does not reach it.
    std::atomic<int> commandSeen{-1};
    ASSERT_EQ(pool->AddTaskById("UPDATE_BCDEDIT_ITEMS",
                                [&](const std::shared_ptr<Context>& ctx) {
                                    commandSeen = ctx->command.load();
                                    return 0;
                                })
                  .code,
              TaskResult::kNoError);
    EXPECT_EQ(pool->WaitTask("UPDATE_BCDEDIT_ITEMS").code, TaskResult::kNoError);
    EXPECT_EQ(commandSeen, kCommandNone);
}

TEST(ThreadPool, WaitTaskReturnsOnlyAfterTheBodyHasFinished) {
    auto pool = ThreadPool::Create();
    Gate release;
    std::atomic<bool> bodyDone{false};
    ASSERT_EQ(pool->AddTaskById("TASKID_UDISK_RENEW_DOWNLOAD",
                                [&](const auto&) {
                                    release.Wait();
                                    ::Sleep(20);  // widens the window for a wait that returns too early
                                    bodyDone = true;
                                    return 0;
                                })
                  .code,
              TaskResult::kNoError);
    release.Open();
    EXPECT_EQ(pool->WaitTask("TASKID_UDISK_RENEW_DOWNLOAD").code, TaskResult::kNoError);
    // The flag is set after the sleep, so a wait that returned early would read false here.
    EXPECT_TRUE(bodyDone);
}

TEST(ThreadPool, WaitTaskRethrowsWhatTheBodyThrewOnce) {
    auto pool = ThreadPool::Create();
    // The return type is spelled out because a lambda that only throws would deduce void, which
    // does not fit a body that returns a number.
    ASSERT_EQ(pool->AddTaskById("std", [](const auto&) -> int32_t { throw std::runtime_error("boom"); }).code,
              TaskResult::kNoError);
    // An int does not derive from std::exception, so the pool must carry over exceptions of any
    // type.
    ASSERT_EQ(pool->AddTaskById("int", [](const auto&) -> int32_t { throw 42; }).code, TaskResult::kNoError);

    try {
        pool->WaitTask("std");
        // Reached only when the wait returns normally instead of throwing.
        ADD_FAILURE() << "WaitTask did not rethrow";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "boom");
    }
    try {
        pool->WaitTask("int");
        ADD_FAILURE() << "WaitTask did not rethrow";
    } catch (int v) {
        EXPECT_EQ(v, 42);
    }

    // Taken once: the second wait finds nothing to rethrow.
    EXPECT_EQ(pool->WaitTask("std").code, TaskResult::kNoError);
    EXPECT_EQ(pool->WaitTask("int").code, TaskResult::kNoError);
    bool finished = false;
    pool->IsTaskFinished("std", finished);
    EXPECT_TRUE(finished);

    // The pool goes on running tasks.
    ASSERT_EQ(pool->AddTaskById("after", [](const auto&) { return 0; }).code, TaskResult::kNoError);
    EXPECT_EQ(pool->WaitTask("after").code, TaskResult::kNoError);
}

TEST(ThreadPool, SubmissionsWhileEveryWorkerIsBusyStartOneWorkerEach) {
    auto pool = ThreadPool::Create();
    Gate release;
    // All five bodies arrive at both counters; the first arrival alone opens firstRunning, and the
    // fifth opens allRunning.
    Arrivals firstRunning(1), allRunning(5);
    std::mutex idsLock;
    std::set<uint32_t> threadIds;
    auto body = [&](const std::shared_ptr<Context>& ctx) {
        {
            std::lock_guard<std::mutex> lock(idsLock);
            // Inserted before the body arrives, so the set is complete once allRunning opens and
            // can then be read without the lock.
            threadIds.insert(ctx->threadId.load());
        }
        firstRunning.Arrive();
        allRunning.Arrive();
        release.Wait();
        return 0;
    };
    ASSERT_EQ(pool->AddTask(body).code, TaskResult::kNoError);
    // Makes sure the first worker is occupied before the other four tasks are submitted.
    firstRunning.WaitAll();
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(pool->AddTask(body).code, TaskResult::kNoError);
    allRunning.WaitAll();

    // All five bodies are still parked on the gate, so no worker can leave while the count is
    // read.
    EXPECT_EQ(pool->WorkerCount(), 5u);
    EXPECT_EQ(threadIds.size(), 5u);

    release.Open();
    // Also keeps the locals that the bodies captured by reference alive until the workers have
    // left.
    EXPECT_TRUE(NoWorkerLeft(*pool));
}

TEST(ThreadPool, ShutdownCancelsRunningBodiesAndJoinsTheirWorkers) {
    auto pool = ThreadPool::Create();
    constexpr int kBodies = 4;
    Arrivals started(kBodies);
    std::atomic<int> sawCancel{0}, done{0};
    std::mutex handlesLock;
    std::vector<handles::UniqueHandle> workerThreads;
    for (int i = 0; i < kBodies; ++i) {
        ASSERT_EQ(pool->AddTask([&](const std::shared_ptr<Context>& ctx) {
                          {
                              std::lock_guard<std::mutex> lock(handlesLock);
                              // Stored before the arrival, so all four handles are in the vector
                              // when the test calls Shutdown.
                              workerThreads.push_back(CurrentThreadHandle());
                          }
                          started.Arrive();
                          WaitForCancel(*ctx);
                          ++sawCancel;
                          ::Sleep(20);  // widens the window for a shutdown that does not wait
                          ++done;
                          return 0;
                      })
                      .code,
                  TaskResult::kNoError);
    }
    started.WaitAll();

    // No task is cancelled by hand here: the bodies leave their loops only because Shutdown sends
    // the cancel command itself.
    pool->Shutdown();
    EXPECT_EQ(sawCancel, kBodies);
    EXPECT_EQ(done, kBodies);
    EXPECT_EQ(pool->WorkerCount(), 0u);
    ASSERT_EQ(workerThreads.size(), size_t(kBodies));
    // A zero timeout only asks for the present state. A signalled handle means the thread has
    // really ended, not just that the pool stopped counting it.
    for (const auto& h : workerThreads)
        EXPECT_EQ(::WaitForSingleObject(h.get(), 0), WAIT_OBJECT_0);

    pool->Shutdown();  // again: nothing left to wait for

    // A submission after shutdown neither blocks nor runs.
    std::atomic<bool> lateRan{false};
    // The code is still kNoError, so a caller cannot tell from it that the body was dropped.
    EXPECT_EQ(pool->AddTaskById("late", [&](const auto&) { return lateRan = true, 0; }).code,
              TaskResult::kNoError);
    EXPECT_EQ(pool->WorkerCount(), 0u);
    // Destroyed before the flag is read, so a body run during the teardown would be noticed too.
    pool.reset();
    EXPECT_FALSE(lateRan);
}

TEST(ThreadPool, SubmittersAreNeverLeftWaitingWhenOtherWorkersTakeTheirTask) {
    // Short bodies submitted from several threads: workers that finish a task
    // often take the next one before the worker started for it gets there.
    auto pool = ThreadPool::Create();
    constexpr int kSubmitters = 4, kPerSubmitter = 200;
    std::atomic<int> runs{0};
    std::vector<std::thread> submitters;
    std::atomic<int> failures{0};
    for (int s = 0; s < kSubmitters; ++s) {
        submitters.emplace_back([&] {
            std::vector<std::string> ids;
            for (int i = 0; i < kPerSubmitter; ++i) {
                ids.push_back(NewTaskId());
                if (pool->AddTaskById(ids.back(), [&](const auto&) { return ++runs; }).code != 0)
                    ++failures;
            }
            // Waits only after all 200 submissions, so that tasks from the four threads pile up
            // and overlap.
            for (const auto& id : ids)
                if (pool->WaitTask(id).code != 0)
                    ++failures;
        });
    }
    for (auto& t : submitters)
        t.join();
    EXPECT_EQ(failures, 0);
    // 4 submitters with 200 tasks each make 800 runs; a lost task would give fewer, one run twice
    // more.
    EXPECT_EQ(runs, kSubmitters * kPerSubmitter);
    EXPECT_TRUE(NoWorkerLeft(*pool));
}

TEST(ThreadPool, PoolCanBeDestroyedWhileItsWorkersAreBusyOrLeaving) {
    // Destroying the pool right after its task finished (the worker is removing
    // itself) or right after submitting (the worker is starting or running)
    // must neither crash nor wait for ever, and never runs a body after the
    // pool is gone.
    for (int i = 0; i < 200; ++i) {
        auto pool = ThreadPool::Create();
        // Captured by value as a shared pointer, so the counter stays valid for a body that
        // outlives the pool, and the late run shows up as a changed number.
        auto ran = std::make_shared<std::atomic<int>>(0);
        ASSERT_EQ(pool->AddTaskById("t", [ran](const auto&) { return ++*ran; }).code, TaskResult::kNoError);
        // Even rounds wait first and so meet a worker that is leaving; odd rounds destroy the pool
        // straight after submitting.
        if (i % 2 == 0) {
            ASSERT_EQ(pool->WaitTask("t").code, TaskResult::kNoError);
            ASSERT_EQ(*ran, 1);
        }
        pool.reset();
        // Taken after the pool is gone: 1 in even rounds, 0 or 1 in odd ones, depending on whether
        // the body got to run.
        const int runsAtDestruction = *ran;
        EXPECT_LE(runsAtDestruction, 1);
        ::SwitchToThread();
        // The yield above gives a leftover worker a chance to run its body, which would raise the
        // count past the value noted.
        EXPECT_EQ(*ran, runsAtDestruction);
    }
}
