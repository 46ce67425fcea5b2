#pragma once

#include "platform/ui/View.h"

// The determinate indicator of the progress overlay: a pie filling clockwise from twelve o'clock,
// or a ring (annular) drawn the same way. Every change of its values redraws it.
class ProgressOverlayRoundView : public pf::View {
public:
    static constexpr double kSide = 37;

    ProgressOverlayRoundView();

    double progress() const { return progress_; }
    void setProgress(double progress);
    bool isAnnular() const { return annular_; }
    void setAnnular(bool annular);
    pf::Color progressTintColor() const { return progressTintColor_; }
    void setProgressTintColor(const pf::Color& color);
    pf::Color backgroundTintColor() const { return backgroundTintColor_; }
    void setBackgroundTintColor(const pf::Color& color);

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    double progress_ = 0;
    bool annular_ = false;
    pf::Color progressTintColor_ = pf::Color::white(1, 1);
    pf::Color backgroundTintColor_ = pf::Color::white(1, 0.1);
};
