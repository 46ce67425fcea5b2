/*
 * Lays out and draws the side bar. Setters store their value and call refresh, which raises
 * rebuildNeeded_ and asks for layout. layoutSubviews then removes every subview and builds the
 * buttons again in two passes over the items: first it measures each item's length along the bar
 * and splits the rest among flexible spaces, then it places a view for each image or custom-view
 * item at a running offset. drawRect strokes and fills a panel whose corners are rounded by style.
 * adopt links items back to the bar so an item can ask for a rebuild.
 */
#include "offerwall/SharedLibrary/LMLSidebar.h"

#include "offerwall/SharedLibrary/LMLLayout.h"
#include "platform/ui/Button.h"
#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Image.h"

#include <array>
#include <cmath>

LMLSidebar::LMLSidebar() : LMLSidebar(lml_application_frame_bounds()) { }

// The view itself is clear and not opaque, so only the drawn panel shows, the area outside its
// rounded corners included.
LMLSidebar::LMLSidebar(const pf::Rect& frame) : LMLUIView(frame), tintColor_(pf::Color::rgba(0.25, 0.25, 0.25, 0.5))
{
    setBackgroundColor(pf::Color::clear());
    setOpaque(false);
}

void LMLSidebar::setStyle(int style)
{
    style_ = style;
    refresh();
}

void LMLSidebar::setTranslucent(bool translucent)
{
    translucent_ = translucent;
    refresh();
}

void LMLSidebar::setTintColor(const pf::Color& color)
{
    if (color == tintColor_)
        return;
    tintColor_ = color;
    refresh();
}

void LMLSidebar::setItems(std::vector<std::shared_ptr<LMLSidebarItem>> items)
{
    // The vectors compare pointer by pointer: the same items in the same order cause no adopt and
    // no rebuild.
    if (items == items_)
        return;
    items_ = std::move(items);
    adopt();
    refresh();
}

// Unlike setItems, this always adopts and rebuilds, even when given the same items.
void LMLSidebar::setItems_animated(std::vector<std::shared_ptr<LMLSidebarItem>> items, bool)
{
    items_ = std::move(items);
    adopt();
    refresh();
}

void LMLSidebar::adopt()
{
    // When the bar is not owned by a shared_ptr, weak_from_this is empty and the items get an
    // empty parent, so their setEnabled reaches no bar.
    std::weak_ptr<LMLSidebar> self;
    if (auto shared = weak_from_this().lock())
        self = std::static_pointer_cast<LMLSidebar>(shared);
    for (const auto& item : items_)
        item->parentSidebar_ = self;
}

void LMLSidebar::layoutSubviews()
{
    // exchange clears the flag as it reads it, so a refresh raised from another thread after this
    // point is kept for the next pass. With no request and an unchanged size, the current buttons
    // stay.
    if (!rebuildNeeded_.exchange(false) && builtSize_ == bounds().size)
        return;
    builtSize_ = bounds().size;
    while (!subviews().empty())
        subviews().back()->removeFromSuperview();
    const bool column = isColumn();
    // A column (style 1 or 2) swaps the two: a 320 by 44 row has thickness 44 and length 320.
    const double thickness = column ? bounds().width() : bounds().height();
    const double length = column ? bounds().height() : bounds().width();

    double sum = 0;
    std::vector<LMLSidebarItem*> flexible;
    for (const auto& item : items_) {
        if (item->isFlexibleItem()) {
            flexible.push_back(item.get());
            continue;
        }
        // Fixed spaces keep the width set on them, images and custom views are measured, and any
        // other item adds nothing.
        if (!item->isFixedItem()) {
            if (item->image_) {
                // An image is scaled to half the bar's thickness, keeping its aspect: a 20 by 20
                // image in a 44-point row takes 44 × 0.5 × 20 / 20 = 22 points.
                pf::Size s = item->image_->size();
                double across = column ? s.width : s.height, along = column ? s.height : s.width;
                // An image without thickness cannot be scaled to the bar: it takes no length.
                item->width_ = across > 0 ? thickness * 0.5 * along / across : 0;
            } else if (item->customView_) {
                pf::Size s = item->customView_->frame().size;
                item->width_ = column ? s.height : s.width;
            } else {
                continue;
            }
        }
        sum += item->width_;
    }
    // Flexible spaces share equally what the other items leave: length 320, sum 100 and two spaces
    // give 110 each.
    for (auto* item : flexible)
        item->width_ = (length - sum) / double(flexible.size());

    // k is where an image button starts across the bar, as a fraction of the thickness. In a
    // 44-point row of style 4, the 22-point button spans 13.2 to 35.2.
    const double k = style_ == 1 || style_ == 3 ? 0.2 : style_ == 2 || style_ == 4 ? 0.3 : 0.25;
    // Maps across/along values to x/y, so one placement serves rows and columns.
    auto place = [column](double across, double along, double thick, double len) {
        return column ? pf::Rect(across, along, thick, len) : pf::Rect(along, across, len, thick);
    };
    double offset = 0;
    for (const auto& item : items_) {
        // System items (spaces) get no view but still move the offset by their width. Items with
        // neither an image nor a view are skipped, as in the measuring pass.
        if (item->image_ && !item->isSystemItem_) {
            auto button = pf::Button::buttonWithType(pf::ButtonType::Custom);
            button->setImage_forState(item->image_, pf::ControlStateNormal);
            button->setBackgroundColor(pf::Color::clear());
            button->setShowsTouchWhenHighlighted(true);
            button->setEnabled(item->enabled_);
            if (item->action_.isSet())
                button->addTarget(item->action_, item->action_.receiver(), pf::ControlEventTouchUpInside);
            button->setFrame(place(k * thickness, offset, 0.5 * thickness, item->width_));
            addSubview(button);
        } else if (item->customView_ && !item->isSystemItem_) {
            auto container = pf::Button::buttonWithType(pf::ButtonType::Custom);
            container->setBackgroundColor(pf::Color::clear());
            container->setShowsTouchWhenHighlighted(false);
            container->setEnabled(item->enabled_);
            if (item->action_.isSet())
                container->addTarget(item->action_, item->action_.receiver(), pf::ControlEventTouchUpInside);
            pf::Size s = item->customView_->frame().size;
            double viewThickness = column ? s.width : s.height;
            // A custom view keeps its own thickness and is centred across the bar, inside a
            // transparent button that carries the item's action and enabled state.
            container->setFrame(place((thickness - viewThickness) * 0.5, offset, viewThickness, item->width_));
            container->addSubview(item->customView_);
            addSubview(container);
        } else if (!item->isSystemItem_) {
            continue;
        }
        offset += item->width_;
    }
}

void LMLSidebar::drawRect(pf::GraphicsContext& context, const pf::Rect& rect)
{
    // The radius is a quarter of the shorter side, rounded down: 44 by 320 gives 11.
    const double r = std::floor(0.25 * std::min(rect.width(), rect.height()));
    // Corners clockwise from the top left, each with its radius.
    std::array<double, 4> radius {};
    switch (style_) {
    case 1: radius = { 0, r, r, 0 }; break;
    case 2: radius = { r, 0, 0, r }; break;
    case 3: radius = { 0, 0, r, r }; break;
    case 4: radius = { r, r, 0, 0 }; break;
    default: break;
    }
    const std::array<pf::Point, 4> corner = { pf::Point { rect.minX(), rect.minY() }, pf::Point { rect.maxX(), rect.minY() },
                                              pf::Point { rect.maxX(), rect.maxY() }, pf::Point { rect.minX(), rect.maxY() } };
    auto addPanel = [&] {
        context.beginPath();
        context.moveToPoint(rect.midX(), rect.minY());
        // From the middle of the top edge: the top right, bottom right, bottom left, top left.
        for (size_t i : { 1, 2, 3, 0 }) {
            const pf::Point& c = corner[i];
            const pf::Point& next = corner[(i + 1) % 4];
            // A corner with radius 0 gets a sharp line to it; any other corner gets an arc turning
            // towards the next corner.
            if (radius[i] > 0)
                context.addArcToPoint(c.x, c.y, next.x, next.y, radius[i]);
            else
                context.addLineToPoint(c.x, c.y);
        }
        context.closePath();
    };
    // The outline is stroked thin in light grey, then the panel is built again and filled with the
    // tint. Saving and restoring the state keeps these colours and the line width out of later
    // drawing.
    context.saveGState();
    addPanel();
    context.setStrokeColor(pf::Color::rgba(0.9, 0.9, 0.9, 1));
    context.setLineWidth(0.2);
    context.strokePath();
    addPanel();
    context.setFillColor(tintColor_);
    context.fillPath();
    context.restoreGState();
}
