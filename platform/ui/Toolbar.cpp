/*
 * Lays out and draws a toolbar's row of bar items. Setting the items or the bar style rebuilds the
 * item views through viewForBarItem. It removes the views that are no longer used, adds the new
 * ones and asks for layout. layoutSubviews then passes items_ and itemViews_, which showItems
 * keeps index for index, to layOutBarItems between the two edge margins. Drawing only paints the
 * bar background from the style, translucency and tint.
 */
#include "platform/ui/Toolbar.h"

#include "platform/ui/GraphicsContext.h"

#include <algorithm>

namespace pf {

namespace {

// How much room an item takes in the row. A fixed space takes its own width, which may be
// negative. A flexible space takes nothing here, because layOutBarItems hands those their share. A
// custom view takes its set width, or its frame's width when none is set. A button view takes its
// preferred width, and anything else its set width.
double itemWidth(const BarButtonItem& item, const std::shared_ptr<View>& view)
{
    if (item.isFixedSpace())
        return item.width();
    if (item.isFlexibleSpace())
        return 0;
    if (item.customView())
        return item.width() > 0 ? item.width() : item.customView()->frame().width();
    if (auto* button = dynamic_cast<BarButtonView*>(view.get()))
        return button->preferredWidth();
    return item.width();
}

} // namespace

// Expects views to match items index for index, because views[i] is read without a bounds check.
// The first pass sums the fixed widths and counts the flexible spaces, and the second pass places
// each item.
void layOutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items, const std::vector<std::shared_ptr<View>>& views,
                    double left, double right, double midY)
{
    double fixed = 0;
    int flexible = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i]->isFlexibleSpace())
            ++flexible;
        else
            fixed += itemWidth(*items[i], views[i]);
    }
    // For example, left 6, right 314, 200 of fixed width and two flexible spaces give each space
    // (308 - 200) / 2 = 54. If the items overflow, the share stays at 0 rather than going
    // negative.
    double share = flexible > 0 ? std::max(0.0, (right - left - fixed) / flexible) : 0;
    double x = left;
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (item->isFlexibleSpace()) {
            x += share;
            continue;
        }
        double width = itemWidth(*item, views[i]);
        // Spaces have null views, yet they still move x by their width. A view keeps its own
        // height, and its y is rounded: midY 22 and height 30 give y = 7.
        if (views[i]) {
            double height = views[i]->frame().height();
            views[i]->setFrame({ x, std::round(midY - height / 2), width, height });
        }
        x += width;
    }
}

Toolbar::Toolbar() : Toolbar(Rect(0, 0, 320, kHeight)) { }

Toolbar::Toolbar(const Rect& frame) : View(frame) { setNeedsDisplay(); }

void Toolbar::setItems_animated(std::vector<std::shared_ptr<BarButtonItem>> items, bool)
{
    items_ = std::move(items);
    showItems();
}

void Toolbar::setBarStyle(BarStyle style)
{
    barStyle_ = style;
    // A style change rebuilds the views, because viewForBarItem is given the style.
    showItems();
    setNeedsDisplay();
}

void Toolbar::setTranslucent(bool translucent)
{
    translucent_ = translucent;
    setOpaque(!translucent);
    setNeedsDisplay();
}

void Toolbar::setTintColor(std::optional<Color> tint)
{
    tint_ = tint;
    setNeedsDisplay();
}

// The new views are built first so the old ones can be checked against them. Only old views that
// are still parented here and no longer wanted are removed. Only views not already parented here
// are added, so a view that stays is never taken off and put back.
void Toolbar::showItems()
{
    std::vector<std::shared_ptr<View>> views;
    views.reserve(items_.size());
    for (const auto& item : items_)
        views.push_back(viewForBarItem(item, *this, barStyle_));
    for (const auto& view : itemViews_)
        if (view && view->superview().get() == this && std::find(views.begin(), views.end(), view) == views.end())
            view->removeFromSuperview();
    for (const auto& view : views)
        if (view && view->superview().get() != this)
            addSubview(view);
    itemViews_ = std::move(views);
    setNeedsLayout();
}

void Toolbar::layoutSubviews()
{
    Rect b = bounds();
    layOutBarItems(items_, itemViews_, kEdgeMargin, b.width() - kEdgeMargin, b.midY());
}

void Toolbar::drawRect(GraphicsContext& context, const Rect&)
{
    drawBarBackground(context, bounds(), barStyle_, translucent_, tint_);
}

} // namespace pf
