#pragma once

#include "offerwall/SharedLibrary/LMLUIView.h"

#include <mutex>

// A dimming overlay with a clear spot: clear inside focusRadius × focusOpacity around focusPoint,
// darkening to 75 % black at focusRadius and beyond. The setters may be called from any thread;
// off the main thread the redraw is queued to it.
class LMLFocusView : public LMLUIView {
public:
    LMLFocusView() : LMLFocusView(pf::Rect()) { }
    explicit LMLFocusView(const pf::Rect& frame);

    pf::Point focusPoint() const;
    void setFocusPoint(pf::Point point);
    double focusRadius() const;
    void setFocusRadius(double radius);
    // The clear inner radius as a share of focusRadius.
    double focusOpacity() const;
    void setFocusOpacity(double opacity);

    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    void refresh();

    mutable std::mutex mutex_;
    pf::Point focusPoint_;
    double focusRadius_ = 0;
    double focusOpacity_ = 0.1;
};
