#pragma once

namespace pf {

// A timing curve: a cubic Bézier from (0, 0) to (1, 1) with two control points, mapping the
// fraction of time elapsed to the fraction of the change applied.
class TimingFunction {
public:
    TimingFunction(double c1x, double c1y, double c2x, double c2y);

    static TimingFunction linear() { return { 0, 0, 1, 1 }; }
    static TimingFunction easeIn() { return { 0.42, 0, 1, 1 }; }
    static TimingFunction easeOut() { return { 0, 0, 0.58, 1 }; }
    static TimingFunction easeInEaseOut() { return { 0.42, 0, 0.58, 1 }; }
    // The layer's default curve.
    static TimingFunction defaultCurve() { return { 0.25, 0.1, 0.25, 1 }; }

    // The eased fraction at time fraction t (clamped to 0..1).
    double evaluate(double t) const;

    friend bool operator==(const TimingFunction&, const TimingFunction&) = default;

private:
    double c1x_, c1y_, c2x_, c2y_;
};

} // namespace pf
