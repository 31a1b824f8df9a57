/*
 * Exercises the concurrency pieces the desktop host is built on. StateMutex becomes poisoned for
 * good only when a guard is dropped by an exception unwinding through its holder. Semaphore
 * permits can be moved, and each gives its count back exactly once. submit turns a job's value,
 * its own error or a throw into one result. ThreadExecutor runs posted jobs on its threads and is
 * awaited with wait_idle, while ManualExecutor holds jobs until the test runs or drops them.
 * Admission units captured by jobs show when each job's captures are destroyed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>

#include "desktop/executor.hpp"
#include "desktop/semaphore.hpp"
#include "desktop/state_mutex.hpp"
#include "updater/admission.hpp"

namespace desktop {
namespace {

// A guard that leaves its scope normally keeps the mutex usable and the written 8 visible. Only
// the throw inside the second block poisons it. The repeated lock checks that the poison stays
// rather than clearing after one refused lock.
TEST(StateMutexTest, OnlyAHolderEndedByAnExceptionPoisonsIt) {
    StateMutex<int> mutex(7);
    {
        auto held = mutex.lock();
        ASSERT_TRUE(held);
        **held = 8;
    }
    EXPECT_FALSE(mutex.poisoned());
    EXPECT_EQ(**mutex.lock(), 8);

    EXPECT_THROW(
        {
            auto held = mutex.lock();
            throw std::runtime_error("holder failed");
        },
        std::runtime_error);
    EXPECT_TRUE(mutex.poisoned());
    // Once poisoned, lock answers the error code instead of a guard, and it keeps doing so on
    // every later call.
    EXPECT_EQ(mutex.lock().error(), "CORE_UNAVAILABLE");
    EXPECT_EQ(mutex.lock().error(), "CORE_UNAVAILABLE");
}

/// Takes and drops a guard in its destructor, which runs while an exception unwinds.
struct LocksWhileUnwinding {
    StateMutex<int>& mutex;
    // This destructor runs during stack unwinding, so its guard is both made and dropped while an
    // exception is in flight. The test expects such a guard not to count as a holder ended by the
    // exception.
    ~LocksWhileUnwinding() {
        auto held = mutex.lock();
        EXPECT_TRUE(held);
    }
};

TEST(StateMutexTest, AGuardTakenDuringUnwindingAndDroppedNormallyDoesNotPoison) {
    StateMutex<int> mutex(0);
    try {
        LocksWhileUnwinding cleanup{mutex};
        throw std::runtime_error("unrelated failure");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(mutex.poisoned());
}

// With a single permit, the second try_acquire gets nothing. Moving the permit out and resetting
// the emptied optional must not return the count. The first release on the moved permit restores
// 1, and the second release changes nothing.
TEST(SemaphoreTest, PermitsAreCountedAndGivenBackExactlyOnce) {
    Semaphore gate(1);
    auto first = gate.try_acquire();
    ASSERT_TRUE(first);
    EXPECT_FALSE(gate.try_acquire());
    Semaphore::Permit moved = std::move(*first);
    first.reset();
    EXPECT_EQ(gate.available(), 0u);
    moved.release();
    moved.release();
    EXPECT_EQ(gate.available(), 1u);
    {
        // A copy shares the original's count, so a permit taken through the copy shows as 0
        // available on the original. The count returns to 1 when that permit goes out of scope.
        Semaphore shared = gate;
        auto taken = shared.try_acquire();
        EXPECT_TRUE(taken);
        EXPECT_EQ(gate.available(), 0u);
    }
    EXPECT_EQ(gate.available(), 1u);
}

TEST(SemaphoreTest, APermitReleasedOnAnotherThreadWakesAWaiter) {
    Semaphore gate(1);
    auto permit = gate.acquire();
    std::optional<Semaphore::Permit> waited;
    // The waiter blocks in acquire until a third thread releases the permit moved into it. The
    // waited permit then holds the only unit until reset gives it back.
    std::thread waiter([&] { waited.emplace(gate.acquire()); });
    std::thread([held = std::move(permit)]() mutable { held.release(); }).join();
    waiter.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(gate.available(), 0u);
    waited.reset();
    EXPECT_EQ(gate.available(), 1u);
}

TEST(ExecutorTest, SubmitAnswersWhatTheJobReturnedOrTheTaskFailure) {
    ThreadExecutor pool;
    EXPECT_EQ(submit(pool, [] { return 41 + 1; }).wait(), 42);
    // A job's own result is passed on, not wrapped again.
    const base::Result<std::string> refused = submit(pool, []() -> base::Result<std::string> {
                                                  return std::unexpected(base::Code{"LOCKED"});
                                              }).wait();
    EXPECT_EQ(refused.error(), "LOCKED");
    // A job that throws gives NATIVE_TASK_FAILED from wait; the exception does not reach the
    // caller.
    EXPECT_EQ(submit(pool, []() -> int { throw std::runtime_error("job failed"); }).wait().error(),
              "NATIVE_TASK_FAILED");

    ManualExecutor held;
    auto dropped = submit(held, [] { return 1; });
    // Dropping a held job without running it still settles its pending answer with
    // NATIVE_TASK_FAILED, so wait returns instead of blocking.
    held.drop_all();
    EXPECT_EQ(dropped.wait().error(), "NATIVE_TASK_FAILED");
}

TEST(ExecutorTest, AJobReleasesWhatItOwnsBeforeItsAnswerArrives) {
    const auto word = updater::Admission::make();
    ThreadExecutor pool;
    auto unit = updater::Unit::enter(word);
    ASSERT_TRUE(unit);
    // The unit is moved into the job. While the job runs, the count reads 1. Right after wait, it
    // reads 0, so the capture was destroyed before the answer arrived.
    auto pending = submit(pool, [unit = std::move(*unit), &word] { return word->load(); });
    EXPECT_EQ(pending.wait(), 1u);
    EXPECT_EQ(word->load(), 0u);
}

TEST(ExecutorTest, ManualExecutorRunsHeldJobsInOrderWhenTheTestSays) {
    ManualExecutor held;
    std::string order;
    held.post([&] { order += 'a'; });
    held.post([&] {
        order += 'b';
        held.post([&] { order += 'c'; });
    });
    // wait_for(2) blocks until two jobs are held. The second job posts a third when it runs.
    // run_one therefore runs only 'a', and run_all keeps going until the newly posted 'c' has run,
    // which leaves nothing for the last run_one.
    held.wait_for(2);
    EXPECT_EQ(held.held(), 2u);
    EXPECT_TRUE(held.run_one());
    EXPECT_EQ(order, "a");
    held.run_all();
    EXPECT_EQ(order, "abc");
    EXPECT_FALSE(held.run_one());
}

TEST(ExecutorTest, ThreadExecutorRunsEveryJobAndSurvivesAThrow) {
    const auto word = updater::Admission::make();
    ThreadExecutor tasks;
    for (int i = 0; i < 8; ++i) {
        auto unit = updater::Unit::enter(word);
        ASSERT_TRUE(unit);
        // Even-numbered jobs throw. The count falling to 0 after wait_idle shows that every job
        // ran and destroyed its unit, whether it threw or not.
        tasks.post([unit = std::move(*unit), i] {
            if (i % 2 == 0) throw std::runtime_error("task failed");
        });
    }
    tasks.wait_idle();
    EXPECT_EQ(word->load(), 0u);
}

}  // namespace
}  // namespace desktop
