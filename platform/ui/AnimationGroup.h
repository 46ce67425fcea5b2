#pragma once

#include "platform/ui/Animation.h"

#include <vector>

namespace pf {

// Animations that run together on one layer, on the group's time: each one's begin time counts
// from the group's start (0, the default, is the start itself), and none runs past the group's
// duration. The group starts and stops as one animation (only its delegate and handlers are
// told); its animations apply in order, each over what the ones before it gave.
class AnimationGroup : public Animation {
public:
    static std::shared_ptr<AnimationGroup> animation() { return std::make_shared<AnimationGroup>(); }

    const std::vector<std::shared_ptr<Animation>>& animations() const { return animations_; }
    void setAnimations(std::vector<std::shared_ptr<Animation>> animations) { animations_ = std::move(animations); }

    void applyProgress(LayerState& state, double progress) const override;
    // A group has no value of its own.
    AnimationValue valueAt(double, const AnimationValue& model) const override { return model; }

private:
    std::vector<std::shared_ptr<Animation>> animations_;
};

} // namespace pf
