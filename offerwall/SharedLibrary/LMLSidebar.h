#pragma once

#include "offerwall/SharedLibrary/LMLSidebarItem.h"
#include "offerwall/SharedLibrary/LMLUIView.h"
#include "platform/ui/Color.h"

#include <atomic>
#include <memory>
#include <vector>

// A small tinted tool bar along one edge of the screen, its two corners on the open side rounded:
// style 1 the left edge, 2 the right, 3 the top, 4 the bottom, anything else a plain rectangle.
// Styles 1 and 2 are columns, the others rows. Each layout pass rebuilds its buttons from the
// items: images half the bar's thickness, custom views centred across it, flexible spaces sharing
// what is left. Setting the items makes the bar their parent. The setters may be called from any
// thread (layout and drawing follow on the main thread).
class LMLSidebar : public LMLUIView {
public:
    // Over the application frame.
    LMLSidebar();
    explicit LMLSidebar(const pf::Rect& frame);

    int style() const { return style_; }
    void setStyle(int style);
    const pf::Color& tintColor() const { return tintColor_; }
    void setTintColor(const pf::Color& color);
    const std::vector<std::shared_ptr<LMLSidebarItem>>& items() const { return items_; }
    void setItems(std::vector<std::shared_ptr<LMLSidebarItem>> items);
    void setItems_animated(std::vector<std::shared_ptr<LMLSidebarItem>> items, bool animated);
    bool isTranslucent() const { return translucent_; }
    void setTranslucent(bool translucent);

    void layoutSubviews() override;
    void drawRect(pf::GraphicsContext& context, const pf::Rect& rect) override;

private:
    friend class LMLSidebarItem;
    // Asks for the buttons to be built again, and for layout and display.
    void refresh()
    {
        rebuildNeeded_ = true;
        requestLayoutAndDisplay();
    }
    bool isColumn() const { return style_ == 1 || style_ == 2; }
    void adopt();

    int style_ = 0;
    pf::Color tintColor_;
    std::vector<std::shared_ptr<LMLSidebarItem>> items_;
    bool translucent_ = false;
    // Adding the buttons marks the bar for layout again: the buttons are built again only when
    // something they show changed or the bar's size did, so a button keeps the touch it tracks.
    std::atomic<bool> rebuildNeeded_ { true };
    pf::Size builtSize_;
};
