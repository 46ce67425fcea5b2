#pragma once

#include "platform/ui/View.h"

#include <memory>

namespace pf {

class Timer;

enum class ActivityIndicatorViewStyle { WhiteLarge, White, Gray };

// The spinning wheel of twelve spokes: large white (37 points), white or grey (20 points). It
// turns one spoke every 1/12 second on the main run loop while animating, and is hidden while
// stopped unless hidesWhenStopped is off.
class ActivityIndicatorView : public View {
public:
    explicit ActivityIndicatorView(ActivityIndicatorViewStyle style = ActivityIndicatorViewStyle::White);
    ~ActivityIndicatorView() override;

    ActivityIndicatorViewStyle activityIndicatorViewStyle() const { return style_; }
    void setActivityIndicatorViewStyle(ActivityIndicatorViewStyle style);
    bool hidesWhenStopped() const { return hidesWhenStopped_; }
    void setHidesWhenStopped(bool hides);
    Color color() const { return color_; }
    void setColor(const Color& color);

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return timer_ != nullptr; }
    // The spoke drawn brightest, 0 to 11.
    int step() const { return step_; }

    Size sizeThatFits(Size size) const override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    ActivityIndicatorViewStyle style_;
    Color color_;
    bool hidesWhenStopped_ = true;
    int step_ = 0;
    std::shared_ptr<Timer> timer_;
};

} // namespace pf
