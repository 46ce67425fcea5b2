// Threads that pf starts run with an alternate signal stack of their own, so a fatal-signal handler
// still runs on a thread whose stack overflowed (the crash harness of the analytics kit shows it
// end to end).

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/SignalStack.h"
#include "platform/foundation/Thread.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>

namespace {

// The calling thread's alternate stack: where it begins, or nullptr when it has none.
void* currentStack()
{
    stack_t current {};
    if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE))
        return nullptr;
    return current.ss_sp;
}

TEST(SignalStack, EachThreadOfPfHasItsOwn)
{
    // The thread stays until the worker has answered: a stack freed as its thread ends may be
    // mapped again at the same address for the next thread.
    std::promise<void*> fromThread;
    std::promise<void> release;
    pf::Thread thread(
        [&] {
            fromThread.set_value(currentStack());
            release.get_future().wait();
        },
        "stack");
    thread.start();
    void* threadStack = fromThread.get_future().get();

    std::promise<void*> fromWorker;
    pf::DispatchQueue::global()->async([&] { fromWorker.set_value(currentStack()); });
    void* workerStack = fromWorker.get_future().get();
    release.set_value();
    thread.join();

    EXPECT_NE(threadStack, nullptr);
    EXPECT_NE(workerStack, nullptr);
    EXPECT_NE(threadStack, workerStack);
}

} // namespace
