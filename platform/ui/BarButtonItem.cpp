/*
 * Builds bar items through factory functions, which are the only way to get one because the
 * constructor is private, so every item lives in a shared_ptr and shared_from_this works. Each
 * factory fills in one kind of content. The setters for what the bar's view shows call changed,
 * which runs onChange, the hook a bar installs to refresh that view.
 */
#include "platform/ui/BarButtonItem.h"

#include "platform/ui/View.h"

namespace pf {

std::shared_ptr<BarButtonItem> BarButtonItem::initWithBarButtonSystemItem(BarButtonSystemItem item, Action action)
{
    auto made = std::shared_ptr<BarButtonItem>(new BarButtonItem());
    made->systemItem_ = item;
    made->action_ = std::move(action);
    // Text system items get a frame: Done gets the Done style and the other three words get
    // Bordered, while glyph items keep Plain.
    if (item == BarButtonSystemItem::Done)
        made->style_ = BarButtonItemStyle::Done;
    else if (item == BarButtonSystemItem::Cancel || item == BarButtonSystemItem::Edit || item == BarButtonSystemItem::Save)
        made->style_ = BarButtonItemStyle::Bordered;
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithTitle_style(std::string title, BarButtonItemStyle style, Action action)
{
    auto made = std::shared_ptr<BarButtonItem>(new BarButtonItem());
    made->title_ = std::move(title);
    made->style_ = style;
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithImage_style(std::shared_ptr<Image> image, BarButtonItemStyle style,
                                                                  Action action)
{
    auto made = std::shared_ptr<BarButtonItem>(new BarButtonItem());
    made->image_ = std::move(image);
    made->style_ = style;
    made->action_ = std::move(action);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::initWithCustomView(std::shared_ptr<View> view)
{
    auto made = std::shared_ptr<BarButtonItem>(new BarButtonItem());
    made->customView_ = std::move(view);
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::fixedSpace(double width)
{
    // A fixed space is a system item with an explicit width, which is set directly because nothing
    // listens to the item yet.
    auto made = initWithBarButtonSystemItem(BarButtonSystemItem::FixedSpace);
    made->width_ = width;
    return made;
}

std::shared_ptr<BarButtonItem> BarButtonItem::flexibleSpace()
{
    return initWithBarButtonSystemItem(BarButtonSystemItem::FlexibleSpace);
}

std::string BarButtonItem::displayTitle() const
{
    // A system item ignores title_ and takes its word from the switch; glyphs and spaces yield an
    // empty string, which the view takes as a cue to draw an image or glyph instead.
    if (!systemItem_)
        return title_;
    switch (*systemItem_) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    default: return "";
    }
}

void BarButtonItem::setTitle(std::string title)
{
    title_ = std::move(title);
    changed();
}

void BarButtonItem::setWidth(double width)
{
    width_ = width;
    changed();
}

void BarButtonItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    changed();
}

void BarButtonItem::performAction()
{
    if (!enabled_ || !action_)
        return;
    // The strong reference and the copied action let the action drop the item's last owner, or
    // replace itself through setAction, while it is still running.
    auto keep = shared_from_this();
    auto action = action_;
    action(*this);
}

// A custom view wins; otherwise the weak pointer yields null once the bar's view is gone.
std::shared_ptr<View> BarButtonItem::view() const { return customView_ ? customView_ : view_.lock(); }

} // namespace pf
