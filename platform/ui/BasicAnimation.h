#pragma once

#include "platform/ui/Animation.h"

namespace pf {

// From one value to another. A missing end is the model value beneath the animation.
class BasicAnimation : public Animation {
public:
    static std::shared_ptr<BasicAnimation> animationWithKeyPath(const std::string& keyPath);

    const std::optional<AnimationValue>& fromValue() const { return from_; }
    void setFromValue(std::optional<AnimationValue> v) { from_ = v; }
    const std::optional<AnimationValue>& toValue() const { return to_; }
    void setToValue(std::optional<AnimationValue> v) { to_ = v; }

    AnimationValue valueAt(double progress, const AnimationValue& model) const override;

private:
    std::optional<AnimationValue> from_, to_;
};

} // namespace pf
