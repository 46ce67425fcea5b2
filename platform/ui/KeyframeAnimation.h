#pragma once

#include "platform/ui/Animation.h"

#include <vector>

namespace pf {

// Through a list of values at key times (fractions of the duration, 0 to 1, one per value, not
// decreasing; when missing or malformed the values are spread evenly). Between two key times the
// value moves linearly, shaped by that segment's timing function (one per segment; the last one
// given serves the rest; linear when none).
class KeyframeAnimation : public Animation {
public:
    static std::shared_ptr<KeyframeAnimation> animationWithKeyPath(const std::string& keyPath);

    const std::vector<AnimationValue>& values() const { return values_; }
    void setValues(std::vector<AnimationValue> values) { values_ = std::move(values); }
    const std::vector<double>& keyTimes() const { return keyTimes_; }
    void setKeyTimes(std::vector<double> times) { keyTimes_ = std::move(times); }
    const std::vector<TimingFunction>& timingFunctions() const { return timingFunctions_; }
    void setTimingFunctions(std::vector<TimingFunction> functions) { timingFunctions_ = std::move(functions); }

    AnimationValue valueAt(double progress, const AnimationValue& model) const override;

private:
    std::vector<double> effectiveKeyTimes() const;

    std::vector<AnimationValue> values_;
    std::vector<double> keyTimes_;
    std::vector<TimingFunction> timingFunctions_;
};

} // namespace pf
