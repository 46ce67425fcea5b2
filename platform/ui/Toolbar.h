#pragma once

#include "platform/ui/BarButtonView.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <vector>

namespace pf {

// A bar of items in a row, centred in its height: from kEdgeMargin at the left, each item as wide
// as it needs (or its width), fixed spaces as wide as they say (a negative one pulls the next item
// back), and the width left over shared evenly by the flexible spaces. Two styles: the default
// blue-grey and black (translucent or not); a tint colour recolours the bar. Setting the items again
// keeps the view of each item that stays (see viewForBarItem).
class Toolbar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kEdgeMargin = 6;

    Toolbar();
    explicit Toolbar(const Rect& frame);

    const std::vector<std::shared_ptr<BarButtonItem>>& items() const { return items_; }
    void setItems_animated(std::vector<std::shared_ptr<BarButtonItem>> items, bool animated);
    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> tint);

    Size sizeThatFits(Size size) const override { return { size.width, kHeight }; }
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    // Shows the items' views: those of items it already shows stay (a press on one goes on), the
    // others leave.
    void showItems();

    std::vector<std::shared_ptr<BarButtonItem>> items_;
    std::vector<std::shared_ptr<View>> itemViews_; // null for spaces
    BarStyle barStyle_ = BarStyle::Default;
    bool translucent_ = false;
    std::optional<Color> tint_;
};

// Lays items out in a row across [left, right] of a bar, centred on midY; flexible spaces share
// what is left. Used by toolbars and navigation bars.
void layOutBarItems(const std::vector<std::shared_ptr<BarButtonItem>>& items, const std::vector<std::shared_ptr<View>>& views,
                    double left, double right, double midY);

} // namespace pf
