#pragma once

#include "platform/ui/View.h"

#include <optional>

namespace pf {

enum class ProgressViewStyle { Default = 0, Bar = 1 };

// A bar filling from the left with a progress of 0 to 1 (values outside are clamped): the default
// style is a rounded grey track with a blue fill, the bar style a thinner flat one for toolbars.
// Subclasses may draw their own styles (see setProgressViewStyle).
class ProgressView : public View {
public:
    static constexpr double kDefaultHeight = 9;
    static constexpr double kBarHeight = 11;

    explicit ProgressView(ProgressViewStyle style = ProgressViewStyle::Default);
    explicit ProgressView(const Rect& frame);

    ProgressViewStyle progressViewStyle() const { return style_; }
    virtual void setProgressViewStyle(ProgressViewStyle style);
    double progress() const { return progress_; }
    virtual void setProgress(double progress);
    // The fill moves there over kAnimationDuration seconds when animated.
    void setProgress_animated(double progress, bool animated);
    std::optional<Color> progressTintColor() const { return progressTint_; }
    void setProgressTintColor(std::optional<Color> colour);
    std::optional<Color> trackTintColor() const { return trackTint_; }
    void setTrackTintColor(std::optional<Color> colour);

    static constexpr double kAnimationDuration = 0.25;

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    ProgressViewStyle style_ = ProgressViewStyle::Default;
    double progress_ = 0;
    std::optional<Color> progressTint_, trackTint_;
};

} // namespace pf
