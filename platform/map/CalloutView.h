#pragma once

#include "platform/ui/View.h"

#include <string>

namespace pf {

// The bubble over a selected annotation: its title (bold) and subtitle on a dark rounded panel
// with a point at the bottom centre, sized to the texts within a maximum width.
class CalloutView : public View {
public:
    static constexpr double kPointerHeight = 8;

    CalloutView(std::string title, std::string subtitle, double maximumWidth);

    const std::string& title() const { return title_; }
    const std::string& subtitle() const { return subtitle_; }
    // Where the point's tip is, in the bounds.
    Point tip() const { return { tipX_, bounds().height() }; }
    // Moves the point along the bottom edge (when the bubble is pushed aside at the map's edge).
    void setTipX(double x);

    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    std::string title_, subtitle_;
    double tipX_ = 0;
};

} // namespace pf
