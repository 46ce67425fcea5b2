#pragma once

#include "platform/foundation/RunLoop.h"

#include <functional>
#include <memory>
#include <string>

namespace pf {

// A thread of our own with its own run loop. The body runs on the new thread after its run loop
// has been made; without a body the thread runs its run loop (kept alive by a keep-alive source)
// until the loop is stopped, which ends the thread.
//
// The main thread is the process's initial thread, the one that entered main(); RunLoop::main()
// is its loop. Nothing has to be called at start-up to make it so.
class Thread {
public:
    explicit Thread(std::function<void()> body = {}, std::string name = {});
    // A thread that has not ended is left running (detached); its body keeps what it needs alive.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts the thread once; later calls do nothing. Returns when the thread's run loop exists.
    void start();
    // The name given at creation; the system thread name is its first 15 bytes.
    const std::string& name() const;
    // The thread's run loop, from start() on (before, a std::logic_error); also after the thread has ended.
    RunLoop& runLoop();
    bool isExecuting() const;
    bool isFinished() const;
    // Waits until the body has returned. Does nothing when called on the thread itself or before start().
    void join();

    static bool isMainThread();
    // The calling thread's name: its Thread's name, "main" on the main thread, else empty.
    static std::string currentName();

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace pf
