/*
 * Implements Timer as a handle over a shared State that the run loop also reaches through
 * timer_scheduling. A timer is valid while State's block is non-null; invalidation clears the
 * block and takes the timer out of its loop. Each method copies what it needs under the timer's
 * mutex, then runs the block or calls into the loop with that lock released, which keeps the
 * loop-before-timer lock order.
 */
#include "platform/foundation/Timer.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/TimerState.h"

#include <algorithm>

namespace pf {

namespace {
// 0.0001 s = 0.1 ms; a repeating timer asked for an interval of 0 gets 0.0001.
constexpr double kMinimumRepeatInterval = 0.0001;
}

// A one-shot timer's negative interval becomes 0, while a repeating one is raised to the minimum:
// repeats with -1 gives 0.0001.
Timer::State::State(double interval, bool repeats, Block block, double fireTime)
    : interval(repeats ? std::max(interval, kMinimumRepeatInterval) : std::max(interval, 0.0))
    , repeats(repeats)
    , block(std::make_shared<const Block>(std::move(block)))
    , fireTime(fireTime)
{
}

Timer::Timer(std::shared_ptr<State> state) : state_(std::move(state)) { }

std::shared_ptr<Timer> Timer::timerWithTimeInterval(double seconds, bool repeats, Block block)
{
    // The fire time passed here is a placeholder, replaced below; a negative delay fires at once:
    // -5 gives fireTime = now.
    auto state = std::make_shared<State>(seconds, repeats, std::move(block), 0.0);
    state->fireTime = Clock::monotonic() + std::max(seconds, 0.0);
    return std::make_shared<Timer>(std::move(state));
}

std::shared_ptr<Timer> Timer::scheduledTimerWithTimeInterval(double seconds, bool repeats, Block block)
{
    auto timer = timerWithTimeInterval(seconds, repeats, std::move(block));
    RunLoop::current().addTimer(timer, kDefaultRunLoopMode);
    return timer;
}

void Timer::fire()
{
    std::shared_ptr<const Block> block;
    {
        std::lock_guard lock(state_->mutex);
        // Holding a copy of the block keeps it alive even if the block invalidates its own timer,
        // which releases state_->block.
        block = state_->block;
    }
    if (!block)
        return;
    auto keepAlive = weak_from_this().lock(); // the block may drop the last other owner
    (*block)(*this);
    // Only a one-shot timer ends here; fire() leaves a repeating timer's fireTime as it was.
    if (!state_->repeats)
        invalidate();
}

void Timer::invalidate()
{
    std::shared_ptr<const Block> released; // destroyed after the locks are gone
    std::shared_ptr<RunLoop::Impl> loop;
    {
        std::lock_guard lock(state_->mutex);
        // Already invalid: a second invalidate does nothing.
        if (!state_->block)
            return;
        released = std::move(state_->block);
        // The weak pointer is null for a timer never added, or whose loop is gone.
        loop = state_->loop.lock();
    }
    // Called after the timer's mutex is released, since the loop's mutex must be taken first.
    if (loop)
        timer_scheduling::unschedule(*loop, *state_);
}

bool Timer::isValid() const
{
    std::lock_guard lock(state_->mutex);
    return state_->block != nullptr;
}

bool Timer::repeats() const { return state_->repeats; }

double Timer::timeInterval() const { return state_->interval; }

double Timer::fireTime() const
{
    std::lock_guard lock(state_->mutex);
    return state_->fireTime;
}

void Timer::setFireTime(double monotonicSeconds)
{
    std::shared_ptr<RunLoop::Impl> loop;
    {
        std::lock_guard lock(state_->mutex);
        loop = state_->loop.lock();
        // Not in any loop: only the stored time changes.
        if (!loop) {
            state_->fireTime = monotonicSeconds;
            return;
        }
    }
    // Rescheduling reorders the timer in the loop and wakes it; it runs without the timer's lock,
    // as the lock order requires.
    timer_scheduling::reschedule(*loop, *state_, monotonicSeconds);
}

} // namespace pf
