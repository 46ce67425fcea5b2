/*
 * Makes basic animations for a key path and blends their two ends at a progress, an unset end
 * standing for the model value beneath.
 */
#include "platform/ui/BasicAnimation.h"

namespace pf {

std::shared_ptr<BasicAnimation> BasicAnimation::animationWithKeyPath(const std::string& keyPath)
{
    auto a = std::make_shared<BasicAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

AnimationValue BasicAnimation::valueAt(double progress, const AnimationValue& model) const
{
    return AnimationValue::interpolate(from_.value_or(model), to_.value_or(model), progress);
}

} // namespace pf
