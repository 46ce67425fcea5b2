#include "platform/ui/TimingFunction.h"

#include <algorithm>
#include <cmath>

namespace pf {

TimingFunction::TimingFunction(double c1x, double c1y, double c2x, double c2y)
    : c1x_(std::clamp(c1x, 0.0, 1.0)), c1y_(c1y), c2x_(std::clamp(c2x, 0.0, 1.0)), c2y_(c2y)
{
}

namespace {

// One coordinate of the Bézier with end points 0 and 1 and control values p1, p2.
double bezier(double p1, double p2, double s)
{
    double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
}

double bezierSlope(double p1, double p2, double s)
{
    double u = 1 - s;
    return 3 * u * u * p1 + 6 * u * s * (p2 - p1) + 3 * s * s * (1 - p2);
}

} // namespace

double TimingFunction::evaluate(double t) const
{
    t = std::clamp(t, 0.0, 1.0);
    if (t == 0 || t == 1 || (c1x_ == c1y_ && c2x_ == c2y_))
        return t; // the ends, and straight lines
    // Find the curve parameter s whose x is t: Newton steps, then bisection if they stall.
    double s = t;
    for (int i = 0; i < 8; ++i) {
        double error = bezier(c1x_, c2x_, s) - t;
        if (std::fabs(error) < 1e-12)
            return bezier(c1y_, c2y_, s);
        double slope = bezierSlope(c1x_, c2x_, s);
        if (std::fabs(slope) < 1e-6)
            break;
        s -= error / slope;
    }
    double lo = 0, hi = 1;
    s = t;
    for (int i = 0; i < 60; ++i) {
        double x = bezier(c1x_, c2x_, s);
        if (std::fabs(x - t) < 1e-9)
            break;
        (x < t ? lo : hi) = s;
        s = (lo + hi) / 2;
    }
    return bezier(c1y_, c2y_, s);
}

} // namespace pf
