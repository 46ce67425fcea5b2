#pragma once

#include <cstddef>

namespace pf {

// Alternate signal stacks. A handler for a fatal signal set with SA_ONSTACK runs on the alternate
// stack of the thread that faulted; a thread without one cannot run the handler after it overflowed
// its own stack, and the process dies without a word. Every thread that pf starts (pf::Thread, the
// dispatch workers, the user-defaults writer, the resolver, reachability and web proxy threads) gives
// itself one as it begins; threads made by libraries do not get one.
class SignalStack {
public:
    static constexpr std::size_t kSize = 128 * 1024;

    // Gives the calling thread an alternate signal stack of kSize bytes unless it has one already
    // (one set by a sanitizer, say). The stack is taken down and freed when the thread ends.
    static void ensureForCurrentThread();
    // Whether the calling thread has an alternate signal stack in place.
    static bool currentThreadHasOne();
};

} // namespace pf
