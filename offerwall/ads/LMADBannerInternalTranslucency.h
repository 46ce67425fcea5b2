#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"

// The white gloss over an offer-wall banner: a sheet of white at the translucency's alpha down to
// the gradient location, fading out below it, bounded at the bottom by a wide curve. Passive; each
// accepted setter asks for a redraw. Main thread.
class LMADBannerInternalTranslucency : public LMLUIView {
public:
    LMADBannerInternalTranslucency() : LMADBannerInternalTranslucency(pf::Rect()) { }
    explicit LMADBannerInternalTranslucency(const pf::Rect& frame);

    // Negatives rejected.
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double radius);
    // Alpha of the gloss, 0 to 1.
    double translucency() const { return translucency_; }
    void setTranslucency(double alpha);
    // Where the fading starts, 0 to 1.
    double translucencyGradientLocation() const { return translucencyGradientLocation_; }
    void setTranslucencyGradientLocation(double location);

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    double cornerRadius_ = 0;
    double translucency_ = 0.1;
    double translucencyGradientLocation_ = 0.5;
};
