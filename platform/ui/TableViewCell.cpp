/*
 * Builds, lays out and draws one table row. The constructor makes a content view holding a text
 * label, plus a detail label in every style except Default. layoutSubviews places those labels by
 * style and leaves room for the accessory mark. drawRect paints the background, either a flat band
 * with a bottom separator or this row's slice of a grouped section's rounded panel, and then the
 * accessory mark. Selection and group-position changes only store state and request a redraw;
 * prepareForReuse clears the selection.
 */
#include "platform/ui/TableViewCell.h"

#include "platform/ui/GraphicsContext.h"

namespace pf {

namespace {

const Color kSelectedBlue = Color::rgba(0.02, 0.45, 0.91);
const Color kSelectedGray = Color::white(0.85);
const Color kSeparator = Color::white(0.8);
const Color kGroupBorder = Color::white(0.67);
constexpr double kGroupRadius = 8;
constexpr double kMargin = 10;

} // namespace

TableViewCell::TableViewCell(TableViewCellStyle style, std::string reuseIdentifier)
    : View(Rect(0, 0, 320, 44))
    , reuseIdentifier_(std::move(reuseIdentifier))
    , style_(style)
{
    // In grouped cells drawRect fills only inside the rounded outline, so the cell must not be
    // opaque; otherwise whatever lies behind would not show at the cut corners.
    setOpaque(false);
    setBackgroundColor(Color::clear());
    contentView_ = std::make_shared<View>(bounds());
    contentView_->setBackgroundColor(Color::clear());
    // layoutSubviews also sets the content view's frame explicitly, so this mask only matters
    // between layouts.
    contentView_->setAutoresizingMask(AutoresizingFlexibleWidth | AutoresizingFlexibleHeight);
    textLabel_ = std::make_shared<Label>();
    textLabel_->setFont(Font::boldSystemFontOfSize(style == TableViewCellStyle::Subtitle ? 18 : 20));
    textLabel_->setBackgroundColor(Color::clear());
    contentView_->addSubview(textLabel_);
    // Value1, Value2 and Subtitle get a detail label. Default leaves it null, and layoutSubviews'
    // Default case never touches it.
    if (style != TableViewCellStyle::Default) {
        detailTextLabel_ = std::make_shared<Label>();
        detailTextLabel_->setFont(Font::systemFontOfSize(style == TableViewCellStyle::Subtitle ? 14 : 17));
        detailTextLabel_->setTextColor(style == TableViewCellStyle::Subtitle ? Color::gray() : Color::rgba(0.22, 0.33, 0.53));
        detailTextLabel_->setBackgroundColor(Color::clear());
        contentView_->addSubview(detailTextLabel_);
    }
    addSubview(contentView_);
    setNeedsDisplay();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type)
{
    accessoryType_ = type;
    // The accessory changes both the content view's width (layout) and the mark drawn (display).
    setNeedsLayout();
    setNeedsDisplay();
}

void TableViewCell::setSelected_animated(bool selected, bool)
{
    // Returning early skips a redraw, so prepareForReuse on a cell that is not selected costs
    // nothing.
    if (selected_ == selected)
        return;
    selected_ = selected;
    // White text only on the blue highlight. Gray selection keeps black text on its light fill.
    // Either way, this overwrites any text colour set on textLabel.
    bool light = selected && selectionStyle_ == TableViewCellSelectionStyle::Blue;
    textLabel_->setTextColor(light ? Color::white() : Color::black());
    setNeedsDisplay();
}

void TableViewCell::setGroupPosition(TableViewCellGroupPosition position)
{
    groupPosition_ = position;
    setNeedsDisplay();
}

void TableViewCell::prepareForReuse()
{
    // Only the selection is reset. Text, accessory and group position carry over, so the data
    // source must set them again.
    setSelected_animated(false, false);
}

void TableViewCell::layoutSubviews()
{
    Rect b = bounds();
    // The accessory reserves 20 + 5 = 25 points. For example, a 320-wide cell with a checkmark
    // gets a 295-wide content view, and its labels get 275 after the 10-point margins.
    double accessory = accessoryType_ == TableViewCellAccessoryType::None ? 0 : kAccessoryWidth + 5;
    contentView_->setFrame({ 0, 0, b.width() - accessory, b.height() });
    Rect c = contentView_->bounds().insetBy(kMargin, 0);
    switch (style_) {
    case TableViewCellStyle::Default:
        textLabel_->setFrame(c);
        break;
    case TableViewCellStyle::Subtitle:
        // Subtitle splits the height. At a height of 44, the text label starts at y 2 and is 24.2
        // tall; the detail label starts at 24.2 and is 17.6 tall.
        textLabel_->setFrame({ c.x(), c.y() + 2, c.width(), c.height() * 0.55 });
        detailTextLabel_->setFrame({ c.x(), c.y() + c.height() * 0.55, c.width(), c.height() * 0.4 });
        break;
    case TableViewCellStyle::Value1:
    case TableViewCellStyle::Value2:
        // Both value styles split the width in half. Value1 right-aligns the detail so it hugs the
        // accessory side; Value2 left-aligns it.
        textLabel_->setFrame({ c.x(), c.y(), c.width() * 0.5, c.height() });
        detailTextLabel_->setFrame({ c.x() + c.width() * 0.5, c.y(), c.width() * 0.5, c.height() });
        detailTextLabel_->setTextAlignment(style_ == TableViewCellStyle::Value1 ? TextAlignment::Right : TextAlignment::Left);
        break;
    }
}

void TableViewCell::drawRect(GraphicsContext& context, const Rect&)
{
    Rect b = bounds();
    // A selected cell whose selection style is None is still drawn with the white fill and gray
    // accessory.
    bool highlighted = selected_ && selectionStyle_ != TableViewCellSelectionStyle::None;
    Color fill = !highlighted ? Color::white()
                 : selectionStyle_ == TableViewCellSelectionStyle::Blue ? kSelectedBlue : kSelectedGray;
    if (groupPosition_ == TableViewCellGroupPosition::None) {
        context.setFillColor(fill);
        context.fillRect(b);
        context.setFillColor(kSeparator);
        context.fillRect({ 0, b.maxY() - 1, b.width(), 1 });
    } else {
        // The section's panel: rounded at its top and bottom, a separator between rows.
        bool roundTop = groupPosition_ == TableViewCellGroupPosition::Single || groupPosition_ == TableViewCellGroupPosition::Top;
        bool roundBottom = groupPosition_ == TableViewCellGroupPosition::Single || groupPosition_ == TableViewCellGroupPosition::Bottom;
        // The half-point insets put the 1-point border on pixel centres. The top gets its half
        // point only when it is rounded, so a square-topped row's top edge sits on the cell's own
        // top.
        Rect r = b.insetBy(0.5, 0);
        double top = r.minY() + (roundTop ? 0.5 : 0), bottom = r.maxY() - 0.5;
        // A lambda, so the same outline can be traced once for the fill and again for the border
        // stroke.
        auto outline = [&] {
            context.beginPath();
            // When rounded, the path starts one radius below the top-left corner, so the first arc
            // turns into the top edge.
            context.moveToPoint(r.minX(), top + (roundTop ? kGroupRadius : 0));
            if (roundTop) {
                context.addArcToPoint(r.minX(), top, r.minX() + kGroupRadius, top, kGroupRadius);
                context.addArcToPoint(r.maxX(), top, r.maxX(), top + kGroupRadius, kGroupRadius);
            } else {
                context.addLineToPoint(r.minX(), top);
                context.addLineToPoint(r.maxX(), top);
            }
            if (roundBottom) {
                // Each non-bottom row's stroked bottom edge is the line between it and the next
                // row of the panel.
                context.addArcToPoint(r.maxX(), bottom, r.maxX() - kGroupRadius, bottom, kGroupRadius);
                context.addArcToPoint(r.minX(), bottom, r.minX(), bottom - kGroupRadius, kGroupRadius);
            } else {
                context.addLineToPoint(r.maxX(), bottom);
                context.addLineToPoint(r.minX(), bottom);
            }
            context.closePath();
        };
        outline();
        context.setFillColor(fill);
        context.fillPath();
        outline();
        context.setStrokeColor(kGroupBorder);
        context.setLineWidth(1);
        context.strokePath();
    }
    // Accessory marks.
    double x = b.maxX() - kAccessoryWidth - (groupPosition_ == TableViewCellGroupPosition::None ? 5 : 8), y = b.midY();
    context.setStrokeColor(highlighted ? Color::white() : Color::gray());
    context.setLineWidth(3);
    // The path is begun before the switch, so the None case strokes an empty path.
    context.beginPath();
    switch (accessoryType_) {
    case TableViewCellAccessoryType::None:
        break;
    case TableViewCellAccessoryType::DisclosureIndicator:
        context.moveToPoint(x + 6, y - 6);
        context.addLineToPoint(x + 12, y);
        context.addLineToPoint(x + 6, y + 6);
        break;
    case TableViewCellAccessoryType::DetailDisclosureButton:
        // A 20-point filled circle centred on the row's midline, with a white chevron stroked over
        // it.
        context.setFillColor(Color::rgba(0.15, 0.45, 0.9));
        context.fillEllipseInRect({ x, y - 10, 20, 20 });
        context.setStrokeColor(Color::white());
        context.moveToPoint(x + 8, y - 5);
        context.addLineToPoint(x + 13, y);
        context.addLineToPoint(x + 8, y + 5);
        break;
    case TableViewCellAccessoryType::Checkmark:
        context.setStrokeColor(highlighted ? Color::white() : Color::rgba(0.22, 0.33, 0.53));
        context.moveToPoint(x + 2, y);
        context.addLineToPoint(x + 7, y + 6);
        context.addLineToPoint(x + 16, y - 8);
        break;
    }
    context.strokePath();
}

} // namespace pf
