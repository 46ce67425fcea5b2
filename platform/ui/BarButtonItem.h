#pragma once

#include "platform/ui/Geometry.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pf {

class Image;
class View;

// The platform's system items, with its numbering.
enum class BarButtonSystemItem {
    Done = 0,
    Cancel = 1,
    Edit = 2,
    Save = 3,
    Add = 4,
    FlexibleSpace = 5,
    FixedSpace = 6,
    Compose = 7,
    Reply = 8,
    Action = 9,
    Organize = 10,
    Bookmarks = 11,
    Search = 12,
    Refresh = 13,
    Stop = 14,
    Camera = 15,
    Trash = 16,
    Play = 17,
    Pause = 18,
    Rewind = 19,
    FastForward = 20,
};

enum class BarButtonItemStyle { Plain, Bordered, Done };

// One item of a toolbar or navigation bar: a title, an image, one of the system items (text ones
// show their word, the others a glyph we draw), a view of the caller's own, or a space. The bar
// makes the view that shows it; a tap on that view runs the action when the item is enabled.
class BarButtonItem : public std::enable_shared_from_this<BarButtonItem> {
public:
    using Action = std::function<void(BarButtonItem&)>;

    static std::shared_ptr<BarButtonItem> initWithBarButtonSystemItem(BarButtonSystemItem item, Action action = {});
    static std::shared_ptr<BarButtonItem> initWithTitle_style(std::string title, BarButtonItemStyle style, Action action = {});
    static std::shared_ptr<BarButtonItem> initWithImage_style(std::shared_ptr<Image> image, BarButtonItemStyle style,
                                                              Action action = {});
    static std::shared_ptr<BarButtonItem> initWithCustomView(std::shared_ptr<View> view);
    // Spaces: a fixed one of the width (negative pulls the next item closer), or a flexible one.
    static std::shared_ptr<BarButtonItem> fixedSpace(double width);
    static std::shared_ptr<BarButtonItem> flexibleSpace();

    std::optional<BarButtonSystemItem> systemItem() const { return systemItem_; }
    bool isFlexibleSpace() const { return systemItem_ == BarButtonSystemItem::FlexibleSpace; }
    bool isFixedSpace() const { return systemItem_ == BarButtonSystemItem::FixedSpace; }
    // The word shown: the title, or a text system item's word; empty for glyphs and images.
    std::string displayTitle() const;

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::shared_ptr<Image>& image() const { return image_; }
    BarButtonItemStyle style() const { return style_; }
    void setStyle(BarButtonItemStyle style) { style_ = style; }
    const std::shared_ptr<View>& customView() const { return customView_; }
    // 0: as wide as its content.
    double width() const { return width_; }
    void setWidth(double width);
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    const std::string& accessibilityLabel() const { return accessibilityLabel_; }
    void setAccessibilityLabel(std::string label) { accessibilityLabel_ = std::move(label); }
    void setAction(Action action) { action_ = std::move(action); }
    // Runs the action (when enabled), as a tap does.
    void performAction();

    // The view showing the item, once a bar has made it (the custom view for those).
    std::shared_ptr<View> view() const;
    void setView(const std::shared_ptr<View>& view) { view_ = view; }
    // Called when a property the view shows changes.
    std::function<void()> onChange;

private:
    BarButtonItem() = default;
    void changed()
    {
        if (onChange)
            onChange();
    }

    std::optional<BarButtonSystemItem> systemItem_;
    std::string title_;
    std::shared_ptr<Image> image_;
    std::shared_ptr<View> customView_;
    std::weak_ptr<View> view_;
    BarButtonItemStyle style_ = BarButtonItemStyle::Plain;
    double width_ = 0;
    bool enabled_ = true;
    int tag_ = 0;
    std::string accessibilityLabel_;
    Action action_;
};

} // namespace pf
