/*
 * Maps an animation's progress to a value through the keyframes. effectiveKeyTimes either accepts
 * the given key times or spreads them evenly. valueAt then finds the segment holding the progress,
 * shapes it with that segment's timing function and interpolates between the two values.
 */
#include "platform/ui/KeyframeAnimation.h"

#include <algorithm>

namespace pf {

std::shared_ptr<KeyframeAnimation> KeyframeAnimation::animationWithKeyPath(const std::string& keyPath)
{
    auto a = std::make_shared<KeyframeAnimation>();
    a->setKeyPath(keyPath);
    return a;
}

std::vector<double> KeyframeAnimation::effectiveKeyTimes() const
{
    bool valid = keyTimes_.size() == values_.size();
    for (size_t i = 0; valid && i < keyTimes_.size(); ++i)
        valid = keyTimes_[i] >= 0 && keyTimes_[i] <= 1 && (i == 0 || keyTimes_[i] >= keyTimes_[i - 1]);
    if (valid)
        return keyTimes_;
    std::vector<double> even(values_.size());
    for (size_t i = 0; i < even.size(); ++i)
        even[i] = even.size() == 1 ? 0 : double(i) / double(even.size() - 1);
    return even;
}

AnimationValue KeyframeAnimation::valueAt(double progress, const AnimationValue& model) const
{
    if (values_.empty())
        return model;
    if (values_.size() == 1)
        return values_.front();
    std::vector<double> times = effectiveKeyTimes();
    if (progress <= times.front())
        return values_.front();
    if (progress >= times.back())
        return values_.back();
    // The segment [times[i], times[i+1]) holding the progress.
    size_t i = size_t(std::upper_bound(times.begin(), times.end(), progress) - times.begin()) - 1;
    i = std::min(i, times.size() - 2);
    double span = times[i + 1] - times[i];
    // Equal neighbouring key times give a zero span, so the segment jumps straight to the later
    // value.
    double local = span > 0 ? (progress - times[i]) / span : 1;
    if (!timingFunctions_.empty())
        local = timingFunctions_[std::min(i, timingFunctions_.size() - 1)].evaluate(local);
    return AnimationValue::interpolate(values_[i], values_[i + 1], local);
}

} // namespace pf
