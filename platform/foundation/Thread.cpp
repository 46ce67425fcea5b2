/*
 * Runs a body, or a bare run loop, on a new std::thread, with its state in a Core shared by the
 * Thread object and the thread's own lambda, so the state lasts until both are gone. start()
 * launches the thread and blocks on the condition variable until the new thread has published its
 * run loop. When the body returns, the thread sets finished and notifies, which is what join()
 * waits for. The mutex guards started, finished and loop, and the destructor joins only a finished
 * thread, detaching any other.
 */
#include "platform/foundation/Thread.h"
#include "platform/foundation/SignalStack.h"

#include <condition_variable>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <thread>

namespace pf {

namespace {
// Each thread's own copy of its Thread's name, set on the new thread so currentName() needs no
// Thread object; it stays empty on threads not started here.
thread_local std::string threadName;
}

struct Thread::Core {
    std::function<void()> body;
    std::string name;
    std::thread thread;

    // Guards started, finished and loop; condition is signalled once when loop is set and once
    // when finished is set.
    mutable std::mutex mutex;
    std::condition_variable condition;
    bool started = false;
    bool finished = false;
    std::shared_ptr<RunLoop> loop;
};

Thread::Thread(std::function<void()> body, std::string name) : core_(std::make_shared<Core>())
{
    core_->body = std::move(body);
    core_->name = std::move(name);
}

Thread::~Thread()
{
    std::unique_lock lock(core_->mutex);
    if (!core_->thread.joinable())
        return;
    // Joining only a thread whose body has returned keeps the destructor from blocking; a Thread
    // destroyed on its own thread must detach, since a thread joining itself throws.
    if (core_->finished && core_->thread.get_id() != std::this_thread::get_id()) {
        lock.unlock();
        core_->thread.join();
    } else {
        core_->thread.detach();
    }
}

void Thread::start()
{
    std::unique_lock lock(core_->mutex);
    if (core_->started)
        return;
    core_->started = true;
    // The lambda owns its own reference to Core, so the state survives a Thread destroyed while
    // the thread is still running detached.
    core_->thread = std::thread([core = core_] {
        SignalStack::ensureForCurrentThread();
        threadName = core->name;
        // Linux limits a thread name to 16 bytes including the terminator; a longer name makes the
        // call fail, hence the 15-byte cut.
        pthread_setname_np(pthread_self(), core->name.substr(0, 15).c_str());
        auto loop = RunLoop::currentShared();
        {
            std::lock_guard lock(core->mutex);
            core->loop = loop;
        }
        // Wakes start(), which waits for loop to become non-null.
        core->condition.notify_all();
        if (core->body) {
            core->body();
        } else {
            auto keepAlive = loop->addKeepAliveSource();
            loop->run();
            loop->removeKeepAliveSource(keepAlive);
        }
        core->body = nullptr; // its captures die on this thread
        {
            std::lock_guard lock(core->mutex);
            core->finished = true;
        }
        core->condition.notify_all();
    });
    // The wait releases the lock, which lets the new thread take it to store loop; from here on
    // runLoop() cannot throw.
    core_->condition.wait(lock, [&] { return core_->loop != nullptr; });
}

const std::string& Thread::name() const { return core_->name; }

RunLoop& Thread::runLoop()
{
    std::lock_guard lock(core_->mutex);
    if (!core_->loop)
        throw std::logic_error("Thread::runLoop: the thread has not been started");
    return *core_->loop;
}

bool Thread::isExecuting() const
{
    std::lock_guard lock(core_->mutex);
    return core_->started && !core_->finished;
}

bool Thread::isFinished() const
{
    std::lock_guard lock(core_->mutex);
    return core_->finished;
}

void Thread::join()
{
    std::unique_lock lock(core_->mutex);
    // Waiting on the thread itself could never end, because finished is set only after the body
    // returns.
    if (!core_->started || core_->thread.get_id() == std::this_thread::get_id())
        return;
    core_->condition.wait(lock, [&] { return core_->finished; });
}

bool Thread::isMainThread() { return RunLoop::isMainThread(); }

// The main thread's threadName is never set, so its name is supplied here.
std::string Thread::currentName() { return isMainThread() ? std::string("main") : threadName; }

} // namespace pf
