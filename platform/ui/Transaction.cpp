/*
 * Keeps a process-wide stack of open transactions, where begin pushes and commit pops. Each
 * entry's Waiting is shared with the stop observers of the animations added while it was open, so
 * it outlives the pop. The completion block runs once the transaction is committed and its running
 * count falls to zero.
 */
#include "platform/ui/Transaction.h"

#include "platform/ui/Animation.h"
#include "platform/ui/Animator.h"

#include <cmath>
#include <utility>
#include <vector>

namespace pf {

namespace {

// What a transaction waits for: its animations still running, and the block to run after.
struct Waiting {
    // Counts animations added while this transaction was open whose stop observer has not fired
    // yet.
    int running = 0;
    bool committed = false;
    std::function<void()> completion;

    void finishIfDone()
    {
        // exchange empties completion before calling it, so the block runs at most once however
        // often this is reached.
        if (committed && running == 0 && completion)
            std::exchange(completion, nullptr)();
    }
};

struct Open {
    std::optional<double> duration;
    std::optional<TimingFunction> timing;
    std::shared_ptr<Waiting> waiting = std::make_shared<Waiting>();
};

std::vector<Open>& openTransactions()
{
    static std::vector<Open> stack;
    return stack;
}

} // namespace

void Transaction::begin()
{
    openTransactions().emplace_back();
}

void Transaction::commit()
{
    auto& stack = openTransactions();
    // A commit with no open transaction does nothing.
    if (stack.empty())
        return;
    std::shared_ptr<Waiting> waiting = stack.back().waiting;
    stack.pop_back();
    waiting->committed = true;
    // With nothing running, the block is deferred to the next tick, and finishIfDone checks the
    // state again when that tick comes.
    if (waiting->running == 0 && waiting->completion)
        Animator::shared().runAtNextTick([waiting] { waiting->finishIfDone(); });
}

std::optional<double> Transaction::animationDuration()
{
    auto& stack = openTransactions();
    return stack.empty() ? std::nullopt : stack.back().duration;
}

void Transaction::setAnimationDuration(double seconds)
{
    // Negative, NaN and infinite durations are ignored.
    if (!openTransactions().empty() && seconds >= 0 && std::isfinite(seconds))
        openTransactions().back().duration = seconds;
}

void Transaction::setAnimationTimingFunction(std::optional<TimingFunction> function)
{
    if (!openTransactions().empty())
        openTransactions().back().timing = function;
}

void Transaction::setCompletionBlock(std::function<void()> block)
{
    if (!openTransactions().empty())
        openTransactions().back().waiting->completion = std::move(block);
}

void Transaction::willAddAnimation(Animation& animation)
{
    // The innermost transaction that says decides.
    auto& stack = openTransactions();
    // Walks from the innermost transaction outward. Once one sets the duration, hasDuration is
    // true and outer transactions are skipped. With outer 1 s and inner 0.3 s, the animation gets
    // 0.3.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (!animation.hasDuration() && it->duration)
            animation.setDuration(*it->duration);
        if (!animation.timingFunction() && it->timing)
            animation.setTimingFunction(it->timing);
    }
}

void Transaction::didAddAnimation(const std::shared_ptr<Animation>& animation)
{
    // Inner transactions hear first.
    auto& stack = openTransactions();
    // Every open transaction counts the animation, not just the innermost, so an outer completion
    // also waits for its inner transactions' animations.
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        std::shared_ptr<Waiting> waiting = it->waiting;
        waiting->running++;
        animation->addStopObserver([waiting](bool) {
            waiting->running--;
            waiting->finishIfDone();
        });
    }
}

} // namespace pf
