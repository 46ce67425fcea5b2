#include "platform/ui/ScreenUpdates.h"

#include "platform/ui/Animator.h"

namespace pf {

bool ScreenUpdates::needsFrame()
{
    return needsFrame_ || Animator::shared().hasActiveAnimations();
}

void ScreenUpdates::beginFrame()
{
    needsFrame_ = false;
    ++framesDrawn_;
}

} // namespace pf
