// Threads, completions, events, read-write locks and callback lists. Every
// wait is bounded; the watchdog stops a run that would hang.
#include "zeb_core/thread.h"

#include "zeb_core/callbacklist.h"
#include "zeb_core/streamfixture_test.h"
#include "zeb_core/testlog_test.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace zeb {
namespace {

using namespace std::chrono_literals;

// Drives the concurrency kit and the callback list through their public calls, first on the test
// thread and then, for waits and locks, against further threads started with std::async. Waits
// expected to run out get 5 to 50 ms, while those that depend on another thread get 10 or 20 s, so
// a slow machine delays a passing run instead of failing it. A future from std::async joins its
// thread when destroyed, so objects captured by reference are declared before it and outlive the
// thread even after a failed ASSERT.
TEST(ThreadTest, StartRunsTheFunctionAndJoinWaitsForIt) {
    testing::Watchdog watchdog;
    std::atomic<int> value = 0;
    Thread thread;
    ASSERT_TRUE(thread.Start(
        [](void* argument) -> std::uint32_t {
            static_cast<std::atomic<int>*>(argument)->store(42);
            return 0;
        },
        &value));
    // IsRunning tells whether a thread is held, not whether its function still runs, so this holds
    // even if the lambda has already returned. The second Start is refused for the same reason.
    EXPECT_TRUE(thread.IsRunning());
    EXPECT_FALSE(thread.Start([](void*) -> std::uint32_t { return 0; }, nullptr));
    thread.Join();
    EXPECT_EQ(value.load(), 42);
    EXPECT_FALSE(thread.IsRunning());
    thread.Join();
}

TEST(CompletionTest, StartsSetAndWakesWaitersWhenSet) {
    testing::Watchdog watchdog;
    Completion completion;
    EXPECT_TRUE(completion.IsSet());
    EXPECT_TRUE(completion.Wait(0));
    completion.Reset();
    EXPECT_FALSE(completion.Wait(10));
    auto waiter = std::async(std::launch::async, [&] { return completion.Wait(10000); });
    // The flag stays set, so it does not matter whether the waiter is already waiting or arrives
    // after this call.
    completion.Set();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(CompletionTest, DeletingAnUnsetCompletionWarns) {
    testing::LogCapture log;
    { Completion completion; }
    EXPECT_TRUE(log.Lines().empty());
    {
        Completion completion;
        completion.Reset();
    }
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0], "Warning: deleted unset completion\n");
}

TEST(EventTest, AutoResetTakesTheSignalOnce) {
    testing::Watchdog watchdog;
    Event event;
    EXPECT_FALSE(event.Wait(5));
    event.Set();
    EXPECT_TRUE(event.Wait(5));
    EXPECT_FALSE(event.Wait(5));
    event.Set();
    event.Reset();
    EXPECT_FALSE(event.Wait(5));
    auto waiter = std::async(std::launch::async, [&] { return event.Wait(10000); });
    // A signal set before the waiter arrives stays pending until it is taken, so no wake-up is
    // lost.
    event.Set();
    ASSERT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
}

TEST(ReadWriteLockTest, SingleThreadedLockDoesNothing) {
    ReadWriteLock lock;
    // The same calls on a ThreadReadWriteLock would block at LockRead, because the writer still
    // holds the resource.
    lock.LockWrite();
    lock.LockRead();
    EXPECT_FALSE(lock.IsWriteLocked());
    EXPECT_FALSE(lock.IsReadLocked());
    lock.UnlockRead();
    lock.UnlockWrite();
}

TEST(ReadWriteLockTest, ReadersShareAndTheLastOneMayBeAnotherThread) {
    testing::Watchdog watchdog;
    ThreadReadWriteLock lock;
    lock.LockRead();
    lock.LockRead();
    EXPECT_TRUE(lock.IsReadLocked());
    // Both readers leave on another thread than the one that took the
    // resource; a writer then gets it.
    std::async(std::launch::async, [&] {
        lock.UnlockRead();
        lock.UnlockRead();
    }).get();
    EXPECT_FALSE(lock.IsReadLocked());
    // Blocks unless the second UnlockRead, which brought the count back to zero, has released the
    // resource.
    lock.LockWrite();
    EXPECT_TRUE(lock.IsWriteLocked());
    lock.UnlockWrite();
}

TEST(ReadWriteLockTest, WriterExcludesReadersUntilItLeaves) {
    testing::Watchdog watchdog;
    ThreadReadWriteLock lock;
    lock.LockWrite();
    std::atomic<bool> reading = false;
    auto reader = std::async(std::launch::async, [&] {
        lock.LockRead();
        reading = true;
        lock.UnlockRead();
    });
    // A reader that is slow to start also gives a timeout, so this check cannot fail by chance on
    // a loaded machine.
    EXPECT_EQ(reader.wait_for(50ms), std::future_status::timeout);
    EXPECT_FALSE(reading.load());
    lock.UnlockWrite();
    ASSERT_EQ(reader.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(reading.load());
}

TEST(ReadWriteLockTest, ConcurrentWritersNeverOverlap) {
    testing::Watchdog watchdog;
    ThreadReadWriteLock lock;
    int counter = 0;  // guarded by the write lock
    std::vector<std::future<void>> workers;
    for (int t = 0; t < 4; ++t) {
        workers.push_back(std::async(std::launch::async, [&] {
            for (int i = 0; i < 500; ++i) {
                lock.LockWrite();
                ++counter;
                lock.UnlockWrite();
                lock.LockRead();
                lock.UnlockRead();
            }
        }));
    }
    for (auto& worker : workers)
        ASSERT_EQ(worker.wait_for(20s), std::future_status::ready);
    // Four workers times 500 increments; overlapping writers could lose some of them.
    EXPECT_EQ(counter, 2000);
}

// Appends its data's character to the string it is called with.
void Append(void* argument, void* data, const CallbackList::Entry&) {
    *static_cast<std::string*>(argument) += *static_cast<const char*>(data);
}
void Other(void*, void*, const CallbackList::Entry&) {}

TEST(CallbackListTest, InvokesInOrderAndRemovesKeepingTheOrder) {
    const char a = 'a', b = 'b', c = 'c';
    CallbackList list;
    list.Add(Append, const_cast<char*>(&a));
    list.Add(Append, const_cast<char*>(&b));
    list.Add(Append, const_cast<char*>(&c));
    std::string calls;
    list.Invoke(&calls);
    EXPECT_EQ(calls, "abc");

    EXPECT_TRUE(list.Remove(Append, const_cast<char*>(&b)));
    EXPECT_FALSE(list.Remove(Append, const_cast<char*>(&b)));
    EXPECT_FALSE(list.Remove(Other, nullptr));
    calls.clear();
    list.Invoke(&calls);
    EXPECT_EQ(calls, "ac");

    EXPECT_TRUE(list.Remove(Append, nullptr));  // any data: the first entry
    calls.clear();
    list.Invoke(&calls);
    EXPECT_EQ(calls, "c");

    list.Add(Other, nullptr);
    // A null function removes the entries whatever the data: &a left the list above, yet the
    // entries for c and Other both go.
    EXPECT_TRUE(list.Remove(nullptr, const_cast<char*>(&a)));
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace zeb
