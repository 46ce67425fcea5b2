/*
 * Draws bar backgrounds and the controls that stand for bar items. viewForBarItem turns an item
 * into a view for a given bar, reusing the item's earlier BarButtonView when possible, and wires
 * onChange so later edits update the view and relayout the bar. Each BarButtonView sizes itself in
 * preferredWidth and forwards touch-up-inside to the item's performAction. Its drawRect paints a
 * frame or touch glow, then the title, the image or a glyph, in that order of preference.
 */
#include "platform/ui/BarButtonView.h"

#include "platform/ui/Gradient.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"
#include "platform/ui/TextLayout.h"

#include <cmath>

namespace pf {

namespace {

constexpr double kTextPadding = 10;
constexpr double kGlyphWidth = 30;
const Color kDoneBlue = Color::rgba(0.2, 0.42, 0.86);

Color lighter(const Color& c, double by) { return Color::rgba(c.r + (1 - c.r) * by, c.g + (1 - c.g) * by, c.b + (1 - c.b) * by, c.a); }

TextStyle titleStyle()
{
    TextStyle style;
    style.font = Font::boldSystemFontOfSize(12);
    style.alignment = TextAlignment::Center;
    style.numberOfLines = 1;
    return style;
}

} // namespace

void drawBarBackground(GraphicsContext& context, const Rect& rect, BarStyle style, bool translucent,
                       const std::optional<Color>& tint)
{
    // A tint replaces the style's own colour; translucency applies only to the black style, and it
    // applies to a tint on that style as well.
    Color base = tint ? *tint : style == BarStyle::Black ? Color::white(0.08) : Color::rgba(0.43, 0.52, 0.64);
    if (style == BarStyle::Black && translucent)
        base = base.withAlpha(0.7);
    // The gradient runs from the lighter colour at the top edge to the base colour at the bottom,
    // then a 1-point line is filled along the bottom edge; the saved state keeps the clip from
    // reaching later drawing.
    Gradient gradient({ lighter(base, 0.3), base });
    context.saveGState();
    context.clipToRect(rect);
    context.drawLinearGradient(gradient, { rect.midX(), rect.minY() }, { rect.midX(), rect.maxY() });
    context.setFillColor(Color::white(0, 0.4));
    context.fillRect({ rect.x(), rect.maxY() - 1, rect.width(), 1 });
    context.restoreGState();
}

BarButtonView::BarButtonView(std::shared_ptr<BarButtonItem> item, BarStyle barStyle)
    : Control(Rect(0, 0, 0, kHeight))
    , item_(std::move(item))
    , barStyle_(barStyle)
{
    setOpaque(false);
    setBackgroundColor(Color::clear());
    // Calls the base directly, and the setNeedsDisplay at the end covers the redraw. The width is
    // set only after item_ is initialised because preferredWidth reads it.
    Control::setEnabled(item_->isEnabled());
    setFrame({ 0, 0, preferredWidth(), kHeight });
    // With a weak capture, a tap does nothing once the item is gone.
    std::weak_ptr<BarButtonItem> weakItem = item_;
    addAction(
        [weakItem](Control&) {
            if (auto item = weakItem.lock())
                item->performAction();
        },
        ControlEventTouchUpInside);
    setNeedsDisplay();
}

std::shared_ptr<View> viewForBarItem(const std::shared_ptr<BarButtonItem>& item, View& bar, BarStyle style)
{
    // Spaces get no view, and a custom view is returned as it is, without any onChange wiring.
    if (!item || item->isFlexibleSpace() || item->isFixedSpace())
        return nullptr;
    if (item->customView())
        return item->customView();
    auto shown = std::dynamic_pointer_cast<BarButtonView>(item->view());
    // The earlier view is reused only while it is still a subview of this very bar and drawn for
    // the same style. Otherwise a new one replaces it both as the item's view and in onChange, so
    // only the newest view follows the item.
    if (shown && shown->superview().get() == &bar && shown->barStyle() == style)
        return shown;
    auto button = std::make_shared<BarButtonView>(item, style);
    item->setView(button);
    std::weak_ptr<BarButtonView> weakButton = button;
    std::weak_ptr<View> weakBar = bar.weak_from_this();
    // Both captures are weak because the button owns the item strongly, and a strong capture here
    // would form a cycle through onChange. Each change re-syncs the enabled state and asks the bar
    // to lay out again, since a new title or width alters preferredWidth.
    item->onChange = [weakButton, weakBar] {
        auto button = weakButton.lock();
        if (!button)
            return;
        button->setEnabled(button->item()->isEnabled());
        if (auto bar = weakBar.lock())
            bar->setNeedsLayout();
    };
    return button;
}

void BarButtonView::setEnabled(bool enabled)
{
    // The alpha in drawRect depends on the enabled state, so the view redraws.
    Control::setEnabled(enabled);
    setNeedsDisplay();
}

double BarButtonView::preferredWidth() const
{
    // An explicit width wins. Otherwise text is measured on one line at an effectively unbounded
    // width, rounded up, with 10 points on each side: text 33.2 wide gives 34 + 20 = 54. Images
    // get the same padding, and glyphs get a fixed 30.
    if (item_->width() > 0)
        return item_->width();
    std::string title = item_->displayTitle();
    if (!title.empty())
        return std::ceil(TextLayout::sizeOfText(title, titleStyle(), 1e6).width) + 2 * kTextPadding;
    if (item_->image())
        return item_->image()->size().width + 2 * kTextPadding;
    return kGlyphWidth;
}

void BarButtonView::drawRect(GraphicsContext& context, const Rect&)
{
    Rect b = bounds();
    // A disabled item is drawn at 40% alpha throughout, because the alpha is set before any
    // drawing and undone by restoreGState.
    double alpha = isEnabled() ? 1 : 0.4;
    context.saveGState();
    context.setAlpha(alpha);
    // Only styled items with a word get a frame, so a Bordered image item is drawn unframed. The
    // Done system item, given the Done style by its factory, is filled with the blue.
    bool framed = item_->style() != BarButtonItemStyle::Plain && !item_->displayTitle().empty();
    if (framed) {
        Color fill = item_->style() == BarButtonItemStyle::Done ? kDoneBlue
                     : barStyle_ == BarStyle::Black       ? Color::white(0.2)
                                                          : Color::rgba(0.35, 0.45, 0.58);
        context.beginPath();
        // Insetting by half the 1-point line width keeps the stroke inside the bounds.
        context.addRoundedRect(b.insetBy(0.5, 0.5), 5);
        context.setFillColor(isHighlighted() ? lighter(fill, 0.25) : fill);
        context.fillPath();
        context.beginPath();
        context.addRoundedRect(b.insetBy(0.5, 0.5), 5);
        context.setStrokeColor(Color::white(0, 0.5));
        context.setLineWidth(1);
        context.strokePath();
    } else if (isHighlighted()) {
        // The touch glow of plain items.
        Gradient glow({ Color::white(1, 0.6), Color::white(1, 0) });
        context.drawRadialGradient(glow, b.center(), 0, b.center(), b.height() * 0.7, 0);
    }
    std::string title = item_->displayTitle();
    if (!title.empty()) {
        // The text is measured at the view's width and its box is centred vertically; horizontal
        // centring comes from the style's alignment.
        Size size = TextLayout::sizeOfText(title, titleStyle(), b.width());
        context.drawText(title, { 0, b.midY() - size.height / 2, b.width(), size.height }, titleStyle(), Color::white());
    } else if (item_->image()) {
        Size s = item_->image()->size();
        item_->image()->drawInRect(context, { b.midX() - s.width / 2, b.midY() - s.height / 2, s.width, s.height });
    } else if (item_->systemItem()) {
        drawGlyph(context, *item_->systemItem(), b.center(), Color::white());
    }
    context.restoreGState();
}

void BarButtonView::drawGlyph(GraphicsContext& context, BarButtonSystemItem item, Point c, const Color& colour) const
{
    context.setStrokeColor(colour);
    context.setFillColor(colour);
    context.setLineWidth(2.5);
    context.setLineCap(GraphicsContext::LineCap::Round);
    context.beginPath();
    // Each case builds and then strokes or fills its own shapes around the centre c; items not
    // listed draw nothing.
    switch (item) {
    case BarButtonSystemItem::Add:
        context.moveToPoint(c.x - 8, c.y);
        context.addLineToPoint(c.x + 8, c.y);
        context.moveToPoint(c.x, c.y - 8);
        context.addLineToPoint(c.x, c.y + 8);
        context.strokePath();
        break;
    case BarButtonSystemItem::Action: // a box with an arrow leaving it
        context.moveToPoint(c.x - 4, c.y - 3);
        context.addLineToPoint(c.x - 9, c.y - 3);
        context.addLineToPoint(c.x - 9, c.y + 9);
        context.addLineToPoint(c.x + 9, c.y + 9);
        context.addLineToPoint(c.x + 9, c.y - 3);
        context.addLineToPoint(c.x + 4, c.y - 3);
        context.moveToPoint(c.x, c.y + 3);
        context.addLineToPoint(c.x, c.y - 10);
        context.moveToPoint(c.x - 4, c.y - 6);
        context.addLineToPoint(c.x, c.y - 10);
        context.addLineToPoint(c.x + 4, c.y - 6);
        context.strokePath();
        break;
    case BarButtonSystemItem::Refresh: // an open circle with an arrow head
        context.addArc(c.x, c.y, 8, -M_PI / 2, M_PI * 1.2, false);
        context.strokePath();
        context.beginPath();
        context.moveToPoint(c.x - 1, c.y - 12);
        context.addLineToPoint(c.x + 4, c.y - 8);
        context.addLineToPoint(c.x - 1, c.y - 4);
        context.closePath();
        context.fillPath();
        break;
    case BarButtonSystemItem::Stop:
        context.moveToPoint(c.x - 7, c.y - 7);
        context.addLineToPoint(c.x + 7, c.y + 7);
        context.moveToPoint(c.x + 7, c.y - 7);
        context.addLineToPoint(c.x - 7, c.y + 7);
        context.strokePath();
        break;
    case BarButtonSystemItem::Play:
        context.moveToPoint(c.x - 6, c.y - 8);
        context.addLineToPoint(c.x + 8, c.y);
        context.addLineToPoint(c.x - 6, c.y + 8);
        context.closePath();
        context.fillPath();
        break;
    case BarButtonSystemItem::Pause:
        context.fillRect({ c.x - 7, c.y - 8, 4, 16 });
        context.fillRect({ c.x + 3, c.y - 8, 4, 16 });
        break;
    case BarButtonSystemItem::Rewind:
    case BarButtonSystemItem::FastForward: {
        // d mirrors the two triangles. For FastForward they span x offsets -8..0 and 0..8 and
        // point right; for Rewind they span 8..0 and 0..-8 and point left.
        double d = item == BarButtonSystemItem::Rewind ? -1 : 1;
        for (double x0 : { -8.0, 0.0 }) {
            context.beginPath();
            context.moveToPoint(c.x + d * x0, c.y - 7);
            context.addLineToPoint(c.x + d * (x0 + 8), c.y);
            context.addLineToPoint(c.x + d * x0, c.y + 7);
            context.closePath();
            context.fillPath();
        }
        break;
    }
    case BarButtonSystemItem::Trash:
        context.strokeRect({ c.x - 6, c.y - 5, 12, 14 });
        context.beginPath();
        context.moveToPoint(c.x - 9, c.y - 8);
        context.addLineToPoint(c.x + 9, c.y - 8);
        context.strokePath();
        break;
    case BarButtonSystemItem::Search:
        context.strokeEllipseInRect({ c.x - 8, c.y - 8, 11, 11 });
        context.beginPath();
        context.moveToPoint(c.x + 2, c.y + 2);
        context.addLineToPoint(c.x + 8, c.y + 8);
        context.strokePath();
        break;
    case BarButtonSystemItem::Compose:
    case BarButtonSystemItem::Reply:
    case BarButtonSystemItem::Organize:
    case BarButtonSystemItem::Bookmarks:
    case BarButtonSystemItem::Camera:
        // A plain framed square stands in for the rarer glyphs.
        context.strokeRect({ c.x - 8, c.y - 7, 16, 14 });
        break;
    default:
        break;
    }
}

} // namespace pf
