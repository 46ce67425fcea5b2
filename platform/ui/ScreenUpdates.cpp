/*
 * Decides whether a frame is due, either from a flag that changes set and beginFrame clears, or
 * from the animator's next frame time being reached.
 */
#include "platform/ui/ScreenUpdates.h"

#include "platform/foundation/Clock.h"
#include "platform/ui/Animator.h"

namespace pf {

bool ScreenUpdates::needsFrame()
{
    if (needsFrame_)
        return true;
    std::optional<double> animation = Animator::shared().nextFrameTime();
    return animation && *animation <= Clock::monotonic();
}

std::optional<double> ScreenUpdates::nextFrameTime()
{
    return needsFrame_ ? std::optional<double>(Clock::monotonic()) : Animator::shared().nextFrameTime();
}

void ScreenUpdates::beginFrame()
{
    needsFrame_ = false;
    ++framesDrawn_;
}

} // namespace pf
