/*
 * Replays a group's animations on the group's own clock: the eased progress times the duration
 * gives the group time, and each child is evaluated at that time minus its begin time.
 */
#include "platform/ui/AnimationGroup.h"

#include "platform/ui/LayerState.h"

namespace pf {

void AnimationGroup::applyProgress(LayerState& state, double progress) const
{
    const double groupTime = progress * duration();
    for (const auto& animation : animations_) {
        if (!animation)
            continue;
        const double local = groupTime - animation->beginTime();
        if (std::optional<double> fraction = animation->progressAtLocalTime(local, local > animation->activeDuration()))
            animation->applyProgress(state, *fraction);
    }
}

} // namespace pf
