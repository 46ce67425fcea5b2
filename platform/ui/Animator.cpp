/*
 * Drives the animations of every tracked layer: tick walks their entries and fires start and stop
 * events in time order. Ticks come from the clock observer when no run loop is set. Otherwise they
 * come from a 60 Hz repeating timer on the loop given to driveFromRunLoop, which invalidates
 * itself once nothing is active. Blocks queued by runAtNextTick or reportRemoved run at the start
 * of a tick and after each event. During an event, currentTime reports that event's own time
 * instead of the clock.
 */
#include "platform/ui/Animator.h"

#include "platform/foundation/Clock.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Timer.h"
#include "platform/ui/Animation.h"
#include "platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <thread>

namespace pf {

Animator& Animator::shared()
{
    static Animator* instance = new Animator; // never destroyed: the clock may call it until exit
    return *instance;
}

Animator::Animator()
{
    std::thread::id owner = std::this_thread::get_id();
    // The observer ticks only on the creating thread and only while no run loop drives frames, so
    // the two sources never both tick.
    Clock::addObserver([this, owner] {
        if (std::this_thread::get_id() == owner && !loop_)
            tick();
    });
}

double Animator::currentTime() const
{
    return inEvent_ ? eventTime_ : Clock::monotonic();
}

void Animator::track(const std::shared_ptr<Layer>& layer)
{
    // A layer that is already tracked is not added again; expired entries are left for tick to
    // prune.
    for (const auto& known : layers_)
        if (known.lock() == layer)
            return;
    layers_.push_back(layer);
    wantFrames();
}

void Animator::reportRemoved(const std::shared_ptr<Animation>& animation)
{
    // The animation is marked stopped at once, but its delegate hears of it only at the next tick,
    // with finished false.
    animation->markState(Animation::State::Stopped);
    queued_.push_back([animation] { animation->reportStop(false); });
    wantFrames();
}

void Animator::runAtNextTick(std::function<void()> block)
{
    queued_.push_back(std::move(block));
    wantFrames();
}

void Animator::driveFromRunLoop(RunLoop* loop)
{
    if (frameTimer_)
        frameTimer_->invalidate();
    frameTimer_.reset();
    loop_ = loop;
    if (hasActiveAnimations())
        wantFrames();
}

void Animator::wantFrames()
{
    // No timer is made without a run loop, since the clock observer ticks then, and none is made
    // while a valid one exists.
    if (!loop_ || (frameTimer_ && frameTimer_->isValid()))
        return;
    frameTimer_ = Timer::timerWithTimeInterval(1.0 / 60, true, [this](Timer& timer) {
        tick();
        if (!hasActiveAnimations())
            timer.invalidate();
    });
    loop_->addTimer(frameTimer_, kRunLoopCommonModes);
}

bool Animator::hasActiveAnimations() const
{
    for (const auto& weak : layers_)
        if (auto layer = weak.lock())
            for (const auto& e : layer->entries())
                if (e.animation->state() != Animation::State::Stopped)
                    return true;
    return !queued_.empty();
}

std::optional<double> Animator::nextFrameTime() const
{
    const double now = currentTime();
    // Queued work means a frame is wanted right away.
    if (!queued_.empty())
        return now;
    std::optional<double> next;
    for (const auto& weak : layers_) {
        auto layer = weak.lock();
        if (!layer)
            continue;
        for (const auto& e : layer->entries()) {
            const Animation& a = *e.animation;
            if (a.state() == Animation::State::Running)
                return now;
            if (a.state() == Animation::State::Pending) {
                // A start time that is not finite counts as now.
                const double start = std::isfinite(a.startTime()) ? std::max(a.startTime(), now) : now;
                next = next ? std::min(*next, start) : start;
            }
        }
    }
    return next;
}

void Animator::runQueued()
{
    // This loops because blocks may queue more; each batch is moved out first, so blocks appended
    // during a run wait for the next pass.
    while (!queued_.empty()) {
        auto blocks = std::move(queued_);
        queued_.clear();
        for (auto& block : blocks)
            block();
    }
}

void Animator::tick()
{
    // A tick started from within a tick, by a delegate or a block, is ignored.
    if (ticking_)
        return;
    ticking_ = true;
    // now is read once, so only events due by this instant are handled, however long the handling
    // takes.
    double now = Clock::monotonic();
    runQueued();
    for (;;) {
        // Layers that are gone or have no animations left are pruned on every pass, since each
        // event may remove some.
        std::erase_if(layers_, [](const std::weak_ptr<Layer>& w) {
            auto layer = w.lock();
            return !layer || !layer->hasAnimations();
        });
        struct Due {
            double time;
            std::uint64_t sequence;
            std::shared_ptr<Layer> layer;
            std::shared_ptr<Animation> animation;
        };
        std::optional<Due> next;
        for (const auto& weak : layers_) {
            auto layer = weak.lock();
            for (const auto& e : layer->entries()) {
                const Animation& a = *e.animation;
                double at;
                if (a.state() == Animation::State::Pending)
                    at = a.startTime();
                else if (a.state() == Animation::State::Running)
                    at = a.startTime() + a.activeDuration();
                else
                    continue;
                // Events in the future, or at an infinite time such as the end of endless repeats,
                // wait for a later tick.
                if (!std::isfinite(at) || at > now)
                    continue;
                // The earliest event goes first; ties go to the animation added earlier, which has
                // the lower sequence.
                if (!next || at < next->time || (at == next->time && a.sequence() < next->sequence))
                    next = Due { at, a.sequence(), layer, e.animation };
            }
        }
        if (!next)
            break;
        inEvent_ = true;
        // A 0.3 s animation started at 10.0 and ticked at 10.5 stops at event time 10.3, which
        // currentTime reports to its handlers.
        eventTime_ = next->time;
        if (next->animation->state() == Animation::State::Pending) {
            next->animation->reportStart();
        } else {
            // The animation is discarded before reportStop, so its handlers run after it has left
            // the layer.
            if (next->animation->isRemovedOnCompletion())
                next->layer->discard(next->animation.get());
            next->animation->reportStop(true);
        }
        // Blocks queued by this event's handlers run before the next event is chosen.
        runQueued();
        inEvent_ = false;
    }
    ticking_ = false;
}

} // namespace pf
