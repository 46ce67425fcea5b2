#pragma once

#include "platform/ui/TimingFunction.h"

#include <functional>
#include <memory>
#include <optional>

namespace pf {

class Animation;

// Groups the layer animations added between begin() and commit() (on the UI thread): those that
// set no duration of their own take the transaction's, those without a timing function take its
// function, and its completion block runs once every animation added while it was open (inner
// transactions' included) has stopped, at the next tick when there were none. Transactions nest.
class Transaction {
public:
    static void begin();
    static void commit();

    // Settings of the innermost open transaction (none when none is open).
    static std::optional<double> animationDuration();
    static void setAnimationDuration(double seconds);
    static void setAnimationTimingFunction(std::optional<TimingFunction> function);
    static void setCompletionBlock(std::function<void()> block);

    // Internal (Layer::addAnimation).
    static void willAddAnimation(Animation& animation);
    static void didAddAnimation(const std::shared_ptr<Animation>& animation);
};

} // namespace pf
