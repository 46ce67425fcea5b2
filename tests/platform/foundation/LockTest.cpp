/*
 * Checks the locking primitives: a recursive lock taken twice on one thread, a plain lock refusing
 * a second thread, and a condition waking a thread that waits on it with a deadline.
 */
#include "platform/foundation/Lock.h"

#include <gtest/gtest.h>

#include <thread>

using namespace pf;

TEST(Lock, RecursiveLockIsReentrantAndPlainLockIsNot)
{
    RecursiveLock recursive;
    recursive.lock();
    EXPECT_TRUE(recursive.tryLock());
    recursive.unlock();
    recursive.unlock();

    Lock plain;
    std::lock_guard guard(plain);
    bool otherGotIt = true;
    // The try runs on another thread while the guard above still holds the plain lock, so it must
    // fail.
    std::thread([&] { otherGotIt = plain.tryLock(); }).join();
    EXPECT_FALSE(otherGotIt);
}

TEST(Lock, ConditionWakesAWaiter)
{
    Condition condition;
    bool ready = false;
    std::thread signaller([&] {
        std::lock_guard guard(condition);
        ready = true;
        condition.signal();
    });
    {
        std::unique_lock guard(condition);
        while (!ready)
            ASSERT_TRUE(condition.waitUntilDate(Date::now().addingTimeInterval(10)));
    }
    signaller.join();
}
