/*
 * Builds and runs an action sheet: a full-width panel with an optional title label and a column of
 * buttons, placed at the bottom of the main screen in an overlay window. The factory adds titles
 * in index order: destructive, then the others, then cancel. build turns the titles into buttons
 * each time the sheet is shown. showInView opens the overlay and slides the panel up. A tap or
 * dismissWithClickedButtonIndex_animated slides it down, and finishDismissal closes the overlay.
 * visible_ and dismissing_ stop double shows, double dismissals and taps during the slide-out.
 */
#include "platform/ui/ActionSheet.h"

#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/Window.h"

#include <algorithm>

namespace pf {

namespace {

// kPadding is the outer margin, kGap the space between rows, and kCancelGap the larger space above
// the cancel button.
constexpr double kPadding = 20;
constexpr double kGap = 8;
constexpr double kCancelGap = 16;

} // namespace

std::shared_ptr<ActionSheet> ActionSheet::initWithTitle_delegate_cancelButtonTitle_destructiveButtonTitle_otherButtonTitles(
    const std::string& title, std::weak_ptr<ActionSheetDelegate> delegate, const std::optional<std::string>& cancelButtonTitle,
    const std::optional<std::string>& destructiveButtonTitle, const std::vector<std::string>& otherButtonTitles)
{
    auto sheet = std::make_shared<ActionSheet>();
    sheet->title_ = title;
    sheet->delegate_ = std::move(delegate);
    // The order of adding sets the indices. For example, destructive "Delete", others "A" and "B",
    // and cancel "Cancel" get 0, 1, 2 and 3, so the cancel index is 3.
    if (destructiveButtonTitle)
        sheet->destructiveButtonIndex_ = sheet->addButtonWithTitle(*destructiveButtonTitle);
    for (const auto& other : otherButtonTitles)
        sheet->addButtonWithTitle(other);
    if (cancelButtonTitle)
        sheet->cancelButtonIndex_ = sheet->addButtonWithTitle(*cancelButtonTitle);
    return sheet;
}

ActionSheet::ActionSheet() : View(Rect(0, 0, 320, 0))
{
    setBackgroundColor(Color::rgba(0.1, 0.12, 0.16, 0.92));
}

int ActionSheet::addButtonWithTitle(const std::string& title)
{
    buttonTitles_.push_back(title);
    return int(buttonTitles_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const
{
    // An out-of-range index gives an empty title.
    return index >= 0 && index < numberOfButtons() ? buttonTitles_[size_t(index)] : std::string();
}

int ActionSheet::firstOtherButtonIndex() const
{
    // Returns the lowest index that is neither cancel nor destructive, or -1 when every button is
    // one of those.
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex_ && i != destructiveButtonIndex_)
            return i;
    return -1;
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const
{
    // buttons_ is filled only by build, so this answers null before the first show.
    return index >= 0 && size_t(index) < buttons_.size() ? buttons_[size_t(index)] : nullptr;
}

void ActionSheet::build()
{
    // Everything is rebuilt from scratch on each show, so titles and indices changed since the
    // last show take effect.
    while (!subviews().empty())
        subviews().back()->removeFromSuperview();
    // There is one slot per title; place fills each slot as its button is made.
    buttons_.assign(size_t(numberOfButtons()), nullptr);
    double width = Screen::mainScreen().bounds().width();
    double y = kPadding;
    if (!title_.empty()) {
        auto label = std::make_shared<Label>();
        label->setText(title_);
        label->setFont(Font::systemFontOfSize(13));
        label->setTextColor(Color::white(0.85));
        label->setTextAlignment(TextAlignment::Center);
        label->setNumberOfLines(0);
        label->setBackgroundColor(Color::clear());
        // The label's height comes from laying out the text at the padded width, so a title that
        // wraps pushes the buttons down.
        Size size = TextLayout::sizeOfText(title_, { label->font(), LineBreakMode::WordWrap, TextAlignment::Center, 0 },
                                           width - 2 * kPadding);
        label->setFrame({ kPadding, y, width - 2 * kPadding, size.height });
        addSubview(label);
        y += size.height + kGap;
    }
    // Buttons hold the sheet only weakly, so the sheet's own buttons do not keep it alive.
    std::weak_ptr<ActionSheet> weak = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // place captures y by reference and moves it down one row for each button it places.
    auto place = [&](int index) {
        auto button = Button::buttonWithType(ButtonType::Custom);
        button->setTitle_forState(buttonTitles_[size_t(index)], ControlStateNormal);
        button->setTitleColor_forState(index == cancelButtonIndex_ ? Color::white() : Color::black(), ControlStateNormal);
        button->setTitleColor_forState(Color::white(0.5), ControlStateHighlighted);
        Color fill = index == destructiveButtonIndex_ ? Color::rgba(0.85, 0.2, 0.2)
                     : index == cancelButtonIndex_    ? Color::white(0.25)
                                                      : Color::white(0.95);
        button->setBackgroundColor(fill);
        button->layer()->setCornerRadius(8);
        button->setTag(index);
        button->setFrame({ kPadding, y, width - 2 * kPadding, kButtonHeight });
        button->addAction(
            [weak, index](Control&) {
                auto sheet = weak.lock();
                // Taps are ignored when the sheet is not shown or is already leaving, such as a
                // second tap during the slide-out.
                if (!sheet || !sheet->visible_ || sheet->dismissing_)
                    return;
                if (auto delegate = sheet->delegate_.lock())
                    delegate->actionSheet_clickedButtonAtIndex(*sheet, index);
                sheet->dismissWithClickedButtonIndex_animated(index, true);
            },
            ControlEventTouchUpInside);
        buttons_[size_t(index)] = button;
        addSubview(button);
        y += kButtonHeight + kGap;
    };
    for (int i = 0; i < numberOfButtons(); ++i)
        if (i != cancelButtonIndex_)
            place(i);
    // If the cancel index is out of range, no cancel button is placed.
    if (cancelButtonIndex_ >= 0 && cancelButtonIndex_ < numberOfButtons()) {
        // This raises the space above the cancel button from kGap to kCancelGap.
        y += kCancelGap - kGap;
        place(cancelButtonIndex_);
    }
    // The trailing gap is swapped for bottom padding. For example, with no title and two buttons,
    // y goes 20, 72, 124, so height = 124 − 8 + 20 = 136.
    double height = y - kGap + kPadding;
    Rect screen = Screen::mainScreen().bounds();
    setFrame({ 0, screen.height() - height, width, height });
}

void ActionSheet::showInView(View*)
{
    if (visible_)
        return;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    build();
    overlay_.open(self);
    visible_ = true;
    // The flags are set before willPresent so the delegate can already dismiss the sheet.
    dismissing_ = false;
    if (auto delegate = delegate_.lock())
        delegate->willPresentActionSheet(*this);
    Rect shown = frame();
    // The sheet starts one height lower, below the screen's bottom edge, and animates up to its
    // shown frame.
    setFrame(shown.offsetBy(0, shown.height()));
    overlay_.window()->makeKeyAndVisible();
    View::animateWithDuration(kTransitionDuration, 0, AnimationOptionCurveEaseOut, [&] { setFrame(shown); },
                              [self](bool) {
                                  // If the sheet was dismissed before the slide-in finished,
                                  // didPresent is not sent.
                                  if (!self->visible_)
                                      return;
                                  if (auto delegate = self->delegate_.lock())
                                      delegate->didPresentActionSheet(*self);
                              });
}

void ActionSheet::dismissWithClickedButtonIndex_animated(int buttonIndex, bool animated)
{
    if (!visible_ || dismissing_)
        return;
    // This is set before willDismiss, so a dismissal started from inside the delegate returns
    // early.
    dismissing_ = true;
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    if (auto delegate = delegate_.lock())
        delegate->actionSheet_willDismissWithButtonIndex(*this, buttonIndex);
    if (!animated) {
        finishDismissal(buttonIndex);
        return;
    }
    Rect away = frame().offsetBy(0, frame().height());
    View::animateWithDuration(kTransitionDuration, 0, AnimationOptionCurveEaseIn, [&] { setFrame(away); },
                              [self, buttonIndex](bool) { self->finishDismissal(buttonIndex); });
}

void ActionSheet::finishDismissal(int buttonIndex)
{
    // This reference keeps the sheet alive through overlay_.close() and the delegate call.
    auto self = std::static_pointer_cast<ActionSheet>(shared_from_this());
    // The flags are cleared before didDismiss so the delegate can show the sheet again.
    visible_ = false;
    dismissing_ = false;
    overlay_.close();
    if (auto delegate = delegate_.lock())
        delegate->actionSheet_didDismissWithButtonIndex(*this, buttonIndex);
}

} // namespace pf
