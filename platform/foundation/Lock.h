#pragma once

#include "platform/foundation/Date.h"

#include <condition_variable>
#include <mutex>

namespace pf {

// Thin lock wrappers with the platform's vocabulary; each also works with std::lock_guard and
// std::unique_lock. Lock is plain (locking it twice on one thread deadlocks), RecursiveLock may be
// taken again by the thread that holds it, Condition is a lock with a condition to wait on.

// The lock operations every lock below offers, over the mutex it holds.
template <class Mutex>
class BasicLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    bool try_lock() { return tryLock(); }

protected:
    Mutex mutex_;
};

class Lock : public BasicLock<std::mutex> { };

class RecursiveLock : public BasicLock<std::recursive_mutex> { };

class Condition : public BasicLock<std::mutex> {
public:
    // With the lock held: releases it while waiting for signal() or broadcast(), then takes it
    // again. As with every condition, a wait may end without a signal: check the state in a loop.
    void wait();
    // As wait(), giving up at the date; false when the date passed. The wait itself is real time
    // (the date is read on pf::Clock once, to find how long to wait).
    bool waitUntilDate(Date limit);
    void signal() { condition_.notify_one(); }
    void broadcast() { condition_.notify_all(); }

private:
    std::condition_variable_any condition_;
};

} // namespace pf
