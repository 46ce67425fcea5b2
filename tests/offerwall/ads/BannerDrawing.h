#pragma once

// Drawing an offer-wall banner view's own content off the screen and reading its pixels.

#include "platform/foundation/Strings.h"
#include "platform/ui/Image.h"
#include "platform/ui/ImageContext.h"
#include "platform/ui/View.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace tk::test {

// The view's drawRect over its bounds on a transparent bitmap at 2 pixels a point.
class DrawnView {
public:
    static constexpr double kScale = 2;
    explicit DrawnView(pf::View& view) : context_(view.bounds().size, false, kScale)
    {
        view.drawRect(context_.context(), view.bounds());
        image_ = context_.image();
    }
    // The pixel covering the point (in points).
    pf::Color at(double x, double y) const { return image_->pixelAt(int(std::floor(x * kScale)), int(std::floor(y * kScale))); }
    const pf::Image& image() const { return *image_; }

private:
    pf::ImageContext context_;
    std::shared_ptr<pf::Image> image_;
};

inline ::testing::AssertionResult colourNear(const pf::Color& actual, const pf::Color& expected, double tolerance = 0.02)
{
    double worst = std::fmax(std::fmax(std::fabs(actual.r - expected.r), std::fabs(actual.g - expected.g)),
                             std::fmax(std::fabs(actual.b - expected.b), std::fabs(actual.a - expected.a)));
    if (worst <= tolerance)
        return ::testing::AssertionSuccess();
    auto text = [](const pf::Color& c) {
        return pf::format("(%f, %f, %f, %f)", c.r, c.g, c.b, c.a);
    };
    return ::testing::AssertionFailure() << "colour " << text(actual) << " is not near " << text(expected);
}

} // namespace tk::test
