/*
 * Each factory fills one item kind (an image button, a system space or a custom view) and leaves
 * the other fields at their defaults, enabled included.
 */
#include "offerwall/SharedLibrary/LMLSidebarItem.h"

#include "offerwall/SharedLibrary/LMLSidebar.h"

std::shared_ptr<LMLSidebarItem> LMLSidebarItem::initWithImage_target_action(std::shared_ptr<pf::Image> image, Action action)
{
    auto item = std::make_shared<LMLSidebarItem>();
    item->image_ = std::move(image);
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<LMLSidebarItem> LMLSidebarItem::initWithSystemItem_target_action(int systemItem, Action action)
{
    auto item = std::make_shared<LMLSidebarItem>();
    item->isSystemItem_ = true;
    item->systemItem_ = systemItem;
    item->action_ = std::move(action);
    return item;
}

std::shared_ptr<LMLSidebarItem> LMLSidebarItem::initWithCustomView(std::shared_ptr<pf::View> view)
{
    auto item = std::make_shared<LMLSidebarItem>();
    item->customView_ = std::move(view);
    return item;
}

void LMLSidebarItem::setEnabled(bool enabled)
{
    enabled_ = enabled;
    // Without a parent bar, or once the bar is gone, only the flag changes.
    if (auto sidebar = parentSidebar_.lock())
        sidebar->refresh();
}
