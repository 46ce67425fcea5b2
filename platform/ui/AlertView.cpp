/*
 * Builds and runs the modal alert panel: the factory records the title, message, delegate and
 * button titles, and build() creates the subviews on the first layout after show(). show() lays
 * the panel out, opens the overlay window and fades it in. A button tap, or
 * dismissWithClickedButtonIndex_animated, fades it out, and finishDismissal closes the overlay.
 * visible_ and dismissing_ guard against re-entry, so a second show or a tap during the fade-out
 * does nothing. Delegate calls go through a weak reference that is locked each time.
 */
#include "platform/ui/AlertView.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace pf {

namespace {

// Margin around and between the content, the height of each button and the gap between buttons, in
// points.
constexpr double kPadding = 16;
constexpr double kButtonHeight = 43;
constexpr double kButtonGap = 10;


// Measures the wrapped text at the panel's inner width (284 − 2·16 = 252) and sets the label's
// height from it, so the caller can place the next item below its maxY; 0 lines lets it take as
// many lines as it needs.
std::shared_ptr<Label> makeLabel(const std::string& text, const Font& font, double y, TextAlignment alignment = TextAlignment::Center)
{
    auto label = std::make_shared<Label>();
    label->setText(text);
    label->setFont(font);
    label->setTextColor(Color::white());
    label->setTextAlignment(alignment);
    label->setNumberOfLines(0);
    label->setLineBreakMode(LineBreakMode::WordWrap);
    double width = AlertView::kWidth - 2 * kPadding;
    Size size = TextLayout::sizeOfText(text, { font, LineBreakMode::WordWrap, alignment, 0 }, width);
    label->setFrame(Rect(kPadding, y, width, size.height));
    return label;
}

} // namespace

// Adding the cancel title first gives it index 0, so the other titles take 1, 2, … in order; with
// no cancel title the index stays -1 and the others start at 0.
std::shared_ptr<AlertView> AlertView::initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
    const std::string& title, const std::string& message, std::weak_ptr<AlertViewDelegate> delegate,
    const std::optional<std::string>& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles)
{
    auto alert = std::make_shared<AlertView>();
    alert->title_ = title;
    alert->message_ = message;
    alert->delegate_ = std::move(delegate);
    if (cancelButtonTitle)
        alert->cancelButtonIndex_ = alert->addButtonWithTitle(*cancelButtonTitle);
    for (const auto& other : otherButtonTitles)
        alert->addButtonWithTitle(other);
    return alert;
}

// Starts with zero height; didLayoutSubviews later sets the height that encloses the subviews.
AlertView::AlertView() : View(Rect(0, 0, kWidth, 0))
{
    // Opaque, so that nothing behind the alert competes with its text.
    setBackgroundColor(Color::rgba(0.05, 0.12, 0.32));
    layer()->setCornerRadius(10);
    layer()->setBorderWidth(2);
    layer()->setBorderColor(Color::white(1, 0.8));
}

// An index is a position in buttonTitles_; no Button exists for it until build() runs.
int AlertView::addButtonWithTitle(const std::string& title)
{
    buttonTitles_.push_back(title);
    return int(buttonTitles_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const
{
    // An index out of range gives an empty string instead of failing.
    return index >= 0 && index < numberOfButtons() ? buttonTitles_[size_t(index)] : std::string();
}

int AlertView::firstOtherButtonIndex() const
{
    // Returns the first index that is not the cancel button, or -1 when there are no buttons or
    // only the cancel one.
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (i != cancelButtonIndex_)
            return i;
    }
    return -1;
}

std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const
{
    // buttons_ is filled only by build(), so before the first layout every index gives nullptr.
    return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)] : nullptr;
}

void AlertView::build()
{
    // Removes whatever a previous showing built, so a rebuild does not stack duplicate labels and
    // buttons.
    while (!subviews().empty())
        subviews().back()->removeFromSuperview();
    buttons_.clear();
    double y = kPadding;
    if (!title_.empty()) {
        auto label = makeLabel(title_, Font::boldSystemFontOfSize(17), y);
        // Each label leaves an 8-point gap below it, and 4 more points are added before the
        // buttons.
        y = label->frame().maxY() + 8;
        addSubview(label);
    }
    if (!message_.empty()) {
        auto label = makeLabel(message_, Font::systemFontOfSize(15), y, messageAlignment_);
        y = label->frame().maxY() + 8;
        addSubview(label);
    }
    y += 4;
    // Two buttons sit side by side; otherwise they are stacked, the cancel button at the bottom.
    std::vector<int> order;
    for (int i = 0; i < numberOfButtons(); ++i)
        order.push_back(i);
    bool sideBySide = numberOfButtons() == 2;
    // With the cancel at index 0 and three buttons, the order becomes 1, 2, 0, which puts the
    // cancel at the bottom; with exactly two buttons the order is kept, so the cancel sits on the
    // left.
    if (!sideBySide && cancelButtonIndex_ >= 0 && cancelButtonIndex_ < numberOfButtons()) {
        order.erase(order.begin() + cancelButtonIndex_);
        order.push_back(cancelButtonIndex_);
    }
    // buttons_ is indexed by button index rather than position, so it is sized first and then
    // filled out of order.
    buttons_.resize(size_t(numberOfButtons()));
    double fullWidth = kWidth - 2 * kPadding;
    // Each side-by-side button gets (252 − 10) / 2 = 121 points.
    double halfWidth = (fullWidth - kButtonGap) / 2;
    // The tap action holds the alert weakly, so the closures of the buttons it owns do not keep it
    // alive.
    std::weak_ptr<AlertView> weak = std::static_pointer_cast<AlertView>(shared_from_this());
    for (size_t position = 0; position < order.size(); ++position) {
        int index = order[position];
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setTitle_forState(buttonTitles_[size_t(index)], ControlStateNormal);
        button->setTitleColor_forState(Color::white(), ControlStateNormal);
        button->setTitleColor_forState(Color::white(0.8), ControlStateHighlighted);
        button->setBackgroundColor(Color::white(1, index == cancelButtonIndex_ ? 0.25 : 0.15));
        button->layer()->setCornerRadius(6);
        // The tag records the button index, which may differ from the button's position on screen.
        button->setTag(index);
        if (sideBySide)
            button->setFrame(Rect(kPadding + double(position) * (halfWidth + kButtonGap), y, halfWidth, kButtonHeight));
        else
            button->setFrame(Rect(kPadding, y + double(position) * (kButtonHeight + kButtonGap), fullWidth, kButtonHeight));
        button->addAction(
            [weak, index](Control&) {
                auto alert = weak.lock();
                // Taps after the alert is gone or after its dismissal has begun are ignored, so a
                // double tap reports one click.
                if (!alert || !alert->visible_ || alert->dismissing_)
                    return;
                if (auto delegate = alert->delegate_.lock())
                    delegate->alertView_clickedButtonAtIndex(*alert, index);
                // The delegate hears the click before the dismissal starts and before its
                // willDismiss call.
                alert->dismissWithClickedButtonIndex_animated(index, true);
            },
            ControlEventTouchUpInside);
        buttons_[size_t(index)] = button;
        addSubview(button);
    }
}

void AlertView::layoutSubviews()
{
    // Built once per showing: later passes (the panel enclosing what a subclass added) keep the
    // subviews and their taps.
    if (!built_) {
        // Only the first pass builds; built_ is cleared again by show().
        build();
        built_ = true;
    }
    // The panel is recentred on the main screen at every layout pass.
    Rect screen = Screen::mainScreen().bounds();
    setCenter({ screen.midX(), screen.midY() });
}

void AlertView::didLayoutSubviews()
{
    // The height is the lowest subview's maxY plus the bottom padding; buttons ending at y = 150
    // give 166.
    double bottom = 0;
    for (const auto& sub : subviews())
        bottom = std::max(bottom, sub->frame().maxY());
    double height = bottom + kPadding;
    // When the height already matches, the bounds are left alone.
    if (height == bounds().height())
        return;
    // The centre is saved and restored, so after the resize the panel stays centred at the same
    // point.
    Point centre = center();
    setBounds({ bounds().origin, { kWidth, height } });
    setCenter(centre);
}

void AlertView::show()
{
    // Calling show on an alert that is already visible does nothing.
    if (visible_)
        return;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // Clearing built_ makes the forced layout rebuild the panel from the current title, message
    // and buttons.
    built_ = false;
    // The layout runs before the overlay opens, so the panel has its final size when it appears.
    setNeedsLayout();
    layoutIfNeeded();
    overlay_.open(self);
    visible_ = true;
    dismissing_ = false;
    if (auto delegate = delegate_.lock())
        delegate->willPresentAlertView(*this);
    // The window starts transparent and fades to opaque over kTransitionDuration.
    overlay_.window()->setAlpha(0);
    overlay_.window()->makeKeyAndVisible();
    auto window = overlay_.window();
    View::animateWithDuration(
        kTransitionDuration, 0, AnimationOptionCurveEaseOut, [window] { window->setAlpha(1); },
        [self](bool) {
            // If the alert was dismissed before the fade-in ended, didPresent is not sent.
            if (!self->visible_)
                return;
            if (auto delegate = self->delegate_.lock())
                delegate->didPresentAlertView(*self);
        });
}

void AlertView::dismissWithClickedButtonIndex_animated(int buttonIndex, bool animated)
{
    // There is one dismissal per showing: calls made while hidden or already dismissing do
    // nothing.
    if (!visible_ || dismissing_)
        return;
    dismissing_ = true;
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    if (auto delegate = delegate_.lock())
        delegate->alertView_willDismissWithButtonIndex(*this, buttonIndex);
    // Without animation the overlay closes at once, and didDismiss fires before this method
    // returns.
    if (!animated) {
        finishDismissal(buttonIndex);
        return;
    }
    // The completion captures self, which keeps the alert alive until finishDismissal runs.
    auto window = overlay_.window();
    View::animateWithDuration(
        kTransitionDuration, 0, AnimationOptionCurveEaseIn, [window] { window->setAlpha(0); },
        [self, buttonIndex](bool) { self->finishDismissal(buttonIndex); });
}

void AlertView::finishDismissal(int buttonIndex)
{
    // The local reference keeps the alert alive through closing the overlay and the delegate call.
    auto self = std::static_pointer_cast<AlertView>(shared_from_this());
    // The flags are reset before the delegate hears didDismiss, so the delegate may show the alert
    // again from that call.
    visible_ = false;
    dismissing_ = false;
    overlay_.close();
    if (auto delegate = delegate_.lock())
        delegate->alertView_didDismissWithButtonIndex(*this, buttonIndex);
}

} // namespace pf
