/*
 * Runs GLib's default main context from the main pf::RunLoop without ever blocking in GLib. start
 * acquires the context once and runs a first turn. Each turn dispatches what is ready, then arm
 * runs GLib's prepare, query and check cycle with a zero-wait poll. If something is already due,
 * arm queues another turn on the run loop. Otherwise it registers GLib's descriptors and its
 * time-out with the run loop, and each of them calls turn when it fires.
 */
#include "platform/web/GLibPump.h"

#include "platform/foundation/Timer.h"

#include <poll.h>

namespace pf {

GLibPump& GLibPump::shared()
{
    static auto* pump = new GLibPump; // never freed: the run loop may call it while the process exits
    return *pump;
}

GLibPump::GLibPump() : context_(g_main_context_default()) { }

void GLibPump::start()
{
    // A second start does nothing, so the context is acquired only once.
    if (started_)
        return;
    started_ = true;
    g_main_context_acquire(context_);
    turn();
}

void GLibPump::turn()
{
    // A turn asked for while one is dispatching returns at once; the outer turn re-arms when it
    // finishes.
    if (turning_)
        return;
    turning_ = true;
    // At most 64 non-blocking iterations, so a context that always has work cannot hold the run
    // loop; it stops early once an iteration dispatches nothing.
    for (int i = 0; i < 64 && g_main_context_iteration(context_, FALSE); ++i) { }
    turning_ = false;
    arm();
}

void GLibPump::arm()
{
    gint priority = 0;
    g_main_context_prepare(context_, &priority);
    gint timeout = -1;
    // The query fills at most fds_.size() entries but returns how many it needs. For example, 20
    // descriptors with 16 slots grow fds_ to 20, and the second query fills them all.
    int count = g_main_context_query(context_, priority, &timeout, fds_.data(), int(fds_.size()));
    if (count > int(fds_.size())) {
        fds_.resize(size_t(count));
        count = g_main_context_query(context_, priority, &timeout, fds_.data(), int(fds_.size()));
    }
    std::vector<pollfd> ready(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        ready[size_t(i)] = pollfd { fds_[size_t(i)].fd, short(fds_[size_t(i)].events), 0 };
    ::poll(ready.data(), nfds_t(count), 0);
    for (int i = 0; i < count; ++i)
        fds_[size_t(i)].revents = ushort(ready[size_t(i)].revents);
    bool due = g_main_context_check(context_, priority, fds_.data(), count);
    RunLoop& loop = RunLoop::main();
    if (due || timeout == 0) {
        // Something is ready already: the next turn comes from the run loop, so the pf side runs between.
        loop.perform([this] { turn(); });
        return;
    }
    std::vector<std::pair<int, short>> wanted;
    for (int i = 0; i < count; ++i)
        wanted.emplace_back(fds_[size_t(i)].fd, short(fds_[size_t(i)].events));
    // Sources are replaced only when the set of descriptor and event pairs changed.
    if (wanted != registered_) {
        for (auto id : sources_)
            loop.removeFileDescriptor(id);
        sources_.clear();
        for (const auto& [fd, events] : wanted)
            sources_.push_back(loop.addFileDescriptor(fd, events, [this](short) { turn(); }, kRunLoopCommonModes));
        registered_ = wanted;
    }
    if (timer_)
        timer_->invalidate();
    timer_.reset();
    // A time-out of -1 means GLib waits on descriptors alone, so no timer is made.
    if (timeout > 0) {
        timer_ = Timer::timerWithTimeInterval(timeout / 1000.0, false, [this](Timer&) { turn(); });
        loop.addTimer(timer_, kRunLoopCommonModes);
    }
}

} // namespace pf
