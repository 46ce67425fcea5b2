#pragma once

#include "platform/foundation/Selector.h"

#include <memory>

namespace pf {
class Control;
class Image;
class View;
}

class LMLSidebar;

// One entry of a side bar, as a bar button item is one of a tool bar: an image button, a custom
// view, or a space (0 flexible, sharing what is left of the bar's length; 1 fixed, its width). The
// action holds its target weakly. width is the item's length along the bar.
class LMLSidebarItem {
public:
    using Action = pf::Selector<pf::Control&>;
    static constexpr int kFlexibleSpace = 0;
    static constexpr int kFixedSpace = 1;

    LMLSidebarItem() = default;
    static std::shared_ptr<LMLSidebarItem> initWithImage_target_action(std::shared_ptr<pf::Image> image, Action action);
    static std::shared_ptr<LMLSidebarItem> initWithSystemItem_target_action(int systemItem, Action action);
    static std::shared_ptr<LMLSidebarItem> initWithCustomView(std::shared_ptr<pf::View> view);

    bool isEnabled() const { return enabled_; }
    // Also asks the parent side bar for a new layout and display.
    void setEnabled(bool enabled);
    const std::shared_ptr<pf::Image>& image() const { return image_; }
    void setImage(std::shared_ptr<pf::Image> image) { image_ = std::move(image); }
    // The receiver of the action (none when it is gone or there is no action).
    const void* target() const { return action_.answers() ? action_.receiver() : nullptr; }
    const Action& action() const { return action_; }
    void setAction(Action action) { action_ = std::move(action); }
    const std::shared_ptr<pf::View>& customView() const { return customView_; }
    void setCustomView(std::shared_ptr<pf::View> view) { customView_ = std::move(view); }
    std::shared_ptr<LMLSidebar> parentSidebar() const { return parentSidebar_.lock(); }
    double width() const { return width_; }
    void setWidth(double width) { width_ = width; }

    bool isSystemItem() const { return isSystemItem_; }
    int systemItem() const { return systemItem_; }
    bool isFixedItem() const { return isSystemItem_ && systemItem_ == kFixedSpace; }
    bool isFlexibleItem() const { return isSystemItem_ && systemItem_ == kFlexibleSpace; }

private:
    friend class LMLSidebar;
    bool isSystemItem_ = false;
    int systemItem_ = 0;
    bool enabled_ = true;
    std::shared_ptr<pf::Image> image_;
    Action action_;
    std::shared_ptr<pf::View> customView_;
    std::weak_ptr<LMLSidebar> parentSidebar_;
    double width_ = 0;
};
