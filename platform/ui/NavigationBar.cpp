/*
 * Shows the top item of a stack of NavigationItems in a bar: the title in the bottom 44 points, an
 * optional prompt line above it, and the item's left and right button views. Each item keeps a raw
 * back-pointer to the bar that holds it, which push, pop, setItems and the bar's destructor set or
 * clear. Any setter on an item, and any change to the stack or bar style, goes through
 * topItemChanged. That call rebuilds the labels and button views and then asks for layout, which
 * places them in layoutSubviews.
 */
#include "platform/ui/NavigationBar.h"

#include "platform/ui/GraphicsContext.h"
#include "platform/ui/Label.h"
#include "platform/ui/Toolbar.h"

namespace pf {

// ---- Item

void NavigationItem::setTitle(std::string title)
{
    title_ = std::move(title);
    // Each setter ends here, so the bar hears of a change only while this item is on top of a bar.
    changed();
}

void NavigationItem::setPrompt(std::string prompt)
{
    prompt_ = std::move(prompt);
    changed();
}

void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    left_ = std::move(item);
    changed();
}

void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item)
{
    right_ = std::move(item);
    changed();
}

void NavigationItem::changed()
{
    // An item lower in the stack changes without any redraw; its values are read again once it
    // becomes the top.
    if (bar_ && bar_->topItem().get() == this)
        bar_->topItemChanged();
}

// ---- Bar

NavigationBar::NavigationBar() : NavigationBar(Rect(0, 0, 320, kHeight)) { }

// The labels are made once here and kept for the bar's lifetime; topItemChanged only changes their
// text and whether they are subviews.
NavigationBar::NavigationBar(const Rect& frame) : View(frame)
{
    titleLabel_ = std::make_shared<Label>();
    titleLabel_->setFont(Font::boldSystemFontOfSize(20));
    titleLabel_->setTextColor(Color::white());
    titleLabel_->setShadowColor(Color::white(0, 0.5));
    titleLabel_->setTextAlignment(TextAlignment::Center);
    titleLabel_->setBackgroundColor(Color::clear());
    titleLabel_->setAdjustsFontSizeToFitWidth(true);
    titleLabel_->setMinimumScaleFactor(0.6);
    promptLabel_ = std::make_shared<Label>();
    promptLabel_->setFont(Font::systemFontOfSize(13));
    promptLabel_->setTextColor(Color::white());
    promptLabel_->setShadowColor(Color::white(0, 0.5));
    promptLabel_->setTextAlignment(TextAlignment::Center);
    promptLabel_->setBackgroundColor(Color::clear());
    setNeedsDisplay();
}

NavigationBar::~NavigationBar()
{
    // Only items still pointing at this bar are cleared, so an item since pushed onto another bar
    // keeps that pointer.
    for (const auto& item : items_)
        if (item->bar_ == this)
            item->bar_ = nullptr;
}

void NavigationBar::pushNavigationItem_animated(std::shared_ptr<NavigationItem> item, bool)
{
    if (!item)
        return;
    // The back-pointer lets the item's changed() find the bar.
    item->bar_ = this;
    items_.push_back(std::move(item));
    topItemChanged();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool)
{
    if (items_.empty())
        return nullptr;
    auto item = items_.back();
    items_.pop_back();
    // The popped item is returned detached, so later edits to it no longer touch this bar.
    item->bar_ = nullptr;
    topItemChanged();
    return item;
}

void NavigationBar::setItems_animated(std::vector<std::shared_ptr<NavigationItem>> items, bool)
{
    // Every old item is detached before the new list takes over; an item present in both lists
    // ends up attached again by the second loop.
    for (const auto& item : items_)
        item->bar_ = nullptr;
    items_ = std::move(items);
    for (const auto& item : items_)
        item->bar_ = this;
    topItemChanged();
}

void NavigationBar::setBarStyle(BarStyle style)
{
    barStyle_ = style;
    // viewForBarItem takes the bar style, so the button views are built again for the new style.
    topItemChanged();
    setNeedsDisplay();
}

void NavigationBar::setTintColor(std::optional<Color> tint)
{
    tint_ = tint;
    setNeedsDisplay();
}

void NavigationBar::topItemChanged()
{
    auto top = topItem();
    // With no top item both views are null, so both old views are removed below.
    std::shared_ptr<View> left = top ? viewForBarItem(top->leftBarButtonItem(), *this, barStyle_) : nullptr;
    std::shared_ptr<View> right = top ? viewForBarItem(top->rightBarButtonItem(), *this, barStyle_) : nullptr;
    // An old view is removed only when it is not reused as the new left or right view, so a button
    // the new top item still shows stays in place.
    for (const auto& view : { leftView_, rightView_ })
        if (view && view != left && view != right && view->superview().get() == this)
            view->removeFromSuperview();
    leftView_ = std::move(left);
    rightView_ = std::move(right);
    titleLabel_->setText(top ? top->title() : "");
    promptLabel_->setText(top ? top->prompt() : "");
    if (titleLabel_->superview().get() != this)
        addSubview(titleLabel_);
    // The prompt label is a subview only while the top item has a non-empty prompt; sizeThatFits
    // uses the same test to choose 74 or 44 points.
    if (top && !top->prompt().empty()) {
        if (promptLabel_->superview().get() != this)
            addSubview(promptLabel_);
    } else {
        promptLabel_->removeFromSuperview();
    }
    for (const auto& view : { leftView_, rightView_ })
        if (view && view->superview().get() != this)
            addSubview(view);
    setNeedsLayout();
}

Size NavigationBar::sizeThatFits(Size size) const
{
    auto top = topItem();
    return { size.width, top && !top->prompt().empty() ? kPromptHeight : kHeight };
}

void NavigationBar::layoutSubviews()
{
    Rect b = bounds();
    // The title row is always the bottom kHeight points, and the prompt row is the 30 points above
    // it. For example, a bounds height of 74 gives barTop 30 and a prompt frame at y 0, height 30.
    double barTop = b.maxY() - kHeight;
    double midY = barTop + kHeight / 2;
    promptLabel_->setFrame({ 0, barTop - (kPromptHeight - kHeight), b.width(), kPromptHeight - kHeight });
    double left = kSideMargin, right = b.width() - kSideMargin;
    auto top = topItem();
    if (leftView_ && top && top->leftBarButtonItem()) {
        layOutBarItems({ top->leftBarButtonItem() }, { leftView_ }, left, right, midY);
        left = leftView_->frame().maxX() + kSideMargin;
    }
    if (rightView_ && top && top->rightBarButtonItem()) {
        double width = rightView_->frame().width();
        if (auto* button = dynamic_cast<BarButtonView*>(rightView_.get()))
            width = button->preferredWidth();
        layOutBarItems({ top->rightBarButtonItem() }, { rightView_ }, right - width, right, midY);
        right = rightView_->frame().minX() - kSideMargin;
    }
    // The title is centred on the bar when it fits between the buttons, else in the room left.
    double margin = std::max(left, b.width() - right);
    // The same margin is used on both sides. For example, with a width of 320, a left button
    // ending at 65 gives left 70, and a right button starting at 270 gives right 265, a room of
    // 55. The margin is then 70 and the title spans 70 to 250 with width 180; it never goes below
    // 0.
    double width = std::max(0.0, b.width() - 2 * margin);
    titleLabel_->setFrame({ margin, barTop, width, kHeight });
}

void NavigationBar::drawRect(GraphicsContext& context, const Rect&)
{
    drawBarBackground(context, bounds(), barStyle_, false, tint_);
}

} // namespace pf
