#include "platform/foundation/SignalStack.h"

#include <csignal>
#include <sys/mman.h>

namespace pf {

namespace {

// The stack this thread set up, taken down as the thread ends (thread-local objects end before the
// thread's other teardown).
struct OwnStack {
    void* memory = nullptr;

    ~OwnStack()
    {
        if (!memory)
            return;
        stack_t current {};
        // Only our own stack is taken down; someone else's that replaced it stays.
        if (sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory && !(current.ss_flags & SS_ONSTACK)) {
            stack_t off {};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(memory, SignalStack::kSize);
        }
    }
};

thread_local OwnStack ownStack;

} // namespace

bool SignalStack::currentThreadHasOne()
{
    stack_t current {};
    return sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

void SignalStack::ensureForCurrentThread()
{
    if (currentThreadHasOne())
        return;
    void* memory = mmap(nullptr, kSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED)
        return;
    stack_t stack {};
    stack.ss_sp = memory;
    stack.ss_size = kSize;
    if (sigaltstack(&stack, nullptr) != 0) {
        munmap(memory, kSize);
        return;
    }
    ownStack.memory = memory;
}

} // namespace pf
