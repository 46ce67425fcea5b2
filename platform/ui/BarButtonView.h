#pragma once

#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Color.h"
#include "platform/ui/Control.h"

#include <memory>

namespace pf {

class GraphicsContext;

enum class BarStyle { Default, Black };

// The gradient of a bar: blue-grey by default, black in the black style (see-through when
// translucent); a tint colour replaces the default's blue-grey.
void drawBarBackground(GraphicsContext& context, const Rect& rect, BarStyle style, bool translucent,
                       const std::optional<Color>& tint);

// The view a bar makes for an item that has no view of its own: its word, image or glyph, with a
// bordered (or done: blue) frame in those styles. While touched it glows.
class BarButtonView : public Control {
public:
    static constexpr double kHeight = 30;

    BarButtonView(std::shared_ptr<BarButtonItem> item, BarStyle barStyle);

    const std::shared_ptr<BarButtonItem>& item() const { return item_; }
    BarStyle barStyle() const { return barStyle_; }
    // The width it needs: the item's width when set, else its content's.
    double preferredWidth() const;
    void setEnabled(bool enabled) override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;

private:
    void stateDidChange() override { setNeedsDisplay(); }
    void drawGlyph(GraphicsContext& context, BarButtonSystemItem item, Point centre, const Color& colour) const;

    std::shared_ptr<BarButtonItem> item_;
    BarStyle barStyle_;
};

// The view a bar shows for an item: its custom view; none for a space or no item; for a button, the
// view the bar already shows for it when that is of the bar's style, else a new one. Setting a bar's
// items again (a page's loads change a browser's toolbar) thus never replaces a view the player may
// be pressing. A button view follows its item's changes (enabled, title, width) in place, and lays
// the bar out again.
std::shared_ptr<View> viewForBarItem(const std::shared_ptr<BarButtonItem>& item, View& bar, BarStyle style);

} // namespace pf
