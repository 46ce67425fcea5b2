/*
 * Draws a progress value clamped to 0 through 1 as a filled rounded track, whose radius and
 * default height depend on the style. Setting the progress or a tint only marks the view for
 * redraw. The animated setter draws the new value at once and hides the gained part under a
 * track-coloured cover that shrinks away.
 */
#include "platform/ui/ProgressView.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace pf {

// The default width is 150; the height comes from the style.
ProgressView::ProgressView(ProgressViewStyle style) : View(Rect(0, 0, 150, style == ProgressViewStyle::Bar ? kBarHeight : kDefaultHeight))
{
    style_ = style;
    setOpaque(false);
    setBackgroundColor(Color::clear());
    setNeedsDisplay();
}

// The default style is set first, and then the given frame replaces its size.
ProgressView::ProgressView(const Rect& frame) : ProgressView(ProgressViewStyle::Default) { setFrame(frame); }

void ProgressView::setProgressViewStyle(ProgressViewStyle style)
{
    style_ = style;
    setNeedsDisplay();
}

void ProgressView::setProgress(double progress)
{
    // Out-of-range values are clamped; for example, -0.5 becomes 0 and 1.3 becomes 1.
    progress_ = std::clamp(progress, 0.0, 1.0);
    setNeedsDisplay();
}

void ProgressView::setProgress_animated(double progress, bool animated)
{
    if (!animated) {
        setProgress(progress);
        return;
    }
    // Drawn at the new value; a cover over the difference shrinks away.
    double from = progress_;
    setProgress(progress);
    double to = progress_;
    // Only a gain is animated; a drop or no change is already drawn at the new value.
    if (to <= from)
        return;
    Rect b = bounds();
    // For example, with a width of 200 going from 0.25 to 0.75, the cover starts at x 50 with
    // width 100 and shrinks to width 0 at x 150, so the fill seems to grow rightward.
    auto cover = std::make_shared<View>(Rect(b.width() * from, 0, b.width() * (to - from), b.height()));
    cover->setBackgroundColor(trackTint_ ? *trackTint_ : Color::white(0.85));
    // The cover is taken out of touch handling, so it never takes touches meant for the view.
    cover->setUserInteractionEnabled(false);
    addSubview(cover);
    View::animateWithDuration(kAnimationDuration, 0, AnimationOptionNone,
                              [&] { cover->setFrame(Rect(b.width() * to, 0, 0, b.height())); },
                              [cover](bool) { cover->removeFromSuperview(); });
}

void ProgressView::setProgressTintColor(std::optional<Color> colour)
{
    progressTint_ = colour;
    setNeedsDisplay();
}

void ProgressView::setTrackTintColor(std::optional<Color> colour)
{
    trackTint_ = colour;
    setNeedsDisplay();
}

Size ProgressView::sizeThatFits(Size size) const
{
    return { size.width, style_ == ProgressViewStyle::Bar ? kBarHeight : kDefaultHeight };
}

void ProgressView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect b = bounds();
    // The default style is a pill, with a radius of half the height; the bar style has nearly
    // square corners.
    double radius = style_ == ProgressViewStyle::Default ? b.height() / 2 : 1.5;
    context.beginPath();
    context.addRoundedRect(b, radius);
    context.setFillColor(trackTint_ ? *trackTint_ : Color::white(0.85));
    context.fillPath();
    // A progress of 0 draws only the track.
    if (progress_ <= 0)
        return;
    Rect filled(b.x(), b.y(), b.width() * progress_, b.height());
    context.beginPath();
    // The radius is capped at half the filled width, so a narrow fill near zero still gets a valid
    // rounded rectangle.
    context.addRoundedRect(filled, std::min(radius, filled.width() / 2));
    context.setFillColor(progressTint_ ? *progressTint_ : Color::rgba(0.16, 0.45, 0.93));
    context.fillPath();
}

} // namespace pf
