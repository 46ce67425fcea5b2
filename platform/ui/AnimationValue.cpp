#include "platform/ui/AnimationValue.h"

#include <cmath>

namespace pf {

AnimationValue AnimationValue::interpolate(const AnimationValue& a, const AnimationValue& b, double t)
{
    if (a.kind_ != b.kind_)
        return b;
    auto mix = [t](double x, double y) { return x + (y - x) * t; };
    if (a.kind_ == Kind::Transform) {
        AffineTransform::Parts p = a.transform().decompose(), q = b.transform().decompose();
        // Turn the short way round.
        double turn = q.rotation - p.rotation;
        if (turn > M_PI)
            q.rotation -= 2 * M_PI;
        else if (turn < -M_PI)
            q.rotation += 2 * M_PI;
        AffineTransform::Parts r { mix(p.translateX, q.translateX), mix(p.translateY, q.translateY),
                                   mix(p.rotation, q.rotation), mix(p.scaleX, q.scaleX),
                                   mix(p.scaleY, q.scaleY), mix(p.shear, q.shear) };
        return AffineTransform::compose(r);
    }
    AnimationValue r = a;
    for (size_t i = 0; i < r.v_.size(); ++i)
        r.v_[i] = mix(a.v_[i], b.v_[i]);
    return r;
}

} // namespace pf
