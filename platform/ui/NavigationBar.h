#pragma once

#include "platform/ui/BarButtonView.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Label;
class NavigationBar;

// What a navigation bar shows for one screen: a title, a prompt line above it, and the buttons at
// the left and right.
class NavigationItem {
public:
    explicit NavigationItem(std::string title = "") : title_(std::move(title)) { }

    const std::string& title() const { return title_; }
    void setTitle(std::string title);
    const std::string& prompt() const { return prompt_; }
    void setPrompt(std::string prompt);
    const std::shared_ptr<BarButtonItem>& leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item);
    const std::shared_ptr<BarButtonItem>& rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<BarButtonItem> item);

private:
    friend class NavigationBar;
    void changed();

    std::string title_, prompt_;
    std::shared_ptr<BarButtonItem> left_, right_;
    NavigationBar* bar_ = nullptr;
};

// The bar at the top of a screen showing its top item: the title centred in the bottom 44 points,
// the prompt (when the item has one) in a line of 30 above, so the bar fits in kPromptHeight
// points with a prompt and kHeight without (sizeToFit).
class NavigationBar : public View {
public:
    static constexpr double kHeight = 44;
    static constexpr double kPromptHeight = 74;
    static constexpr double kSideMargin = 5;

    NavigationBar();
    explicit NavigationBar(const Rect& frame);
    ~NavigationBar() override;

    const std::vector<std::shared_ptr<NavigationItem>>& items() const { return items_; }
    std::shared_ptr<NavigationItem> topItem() const { return items_.empty() ? nullptr : items_.back(); }
    void pushNavigationItem_animated(std::shared_ptr<NavigationItem> item, bool animated);
    std::shared_ptr<NavigationItem> popNavigationItemAnimated(bool animated);
    void setItems_animated(std::vector<std::shared_ptr<NavigationItem>> items, bool animated);

    BarStyle barStyle() const { return barStyle_; }
    void setBarStyle(BarStyle style);
    std::optional<Color> tintColor() const { return tint_; }
    void setTintColor(std::optional<Color> tint);

    // The labels showing the top item's title and prompt, for tests.
    const std::shared_ptr<Label>& titleLabel() const { return titleLabel_; }
    const std::shared_ptr<Label>& promptLabel() const { return promptLabel_; }

    Size sizeThatFits(Size size) const override;
    void layoutSubviews() override;
    void drawRect(GraphicsContext& context, const Rect& rect) override;
    // The top item changed: its labels are set again, and its buttons shown (the views of buttons
    // it already shows stay: see viewForBarItem).
    void topItemChanged();

private:
    std::vector<std::shared_ptr<NavigationItem>> items_;
    std::shared_ptr<Label> titleLabel_, promptLabel_;
    std::shared_ptr<View> leftView_, rightView_;
    BarStyle barStyle_ = BarStyle::Default;
    std::optional<Color> tint_;
};

} // namespace pf
