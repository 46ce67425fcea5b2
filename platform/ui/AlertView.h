#pragma once

#include "platform/ui/AlertViewDelegate.h"
#include "platform/ui/OverlayWindow.h"
#include "platform/ui/TextLayout.h"
#include "platform/ui/View.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pf {

class Button;
class Label;
class Window;

// The platform's own alert: a panel with a title, a message and buttons, shown in a window of its
// own at the alert level over a dimmed screen. The cancel button, when there is one, has index 0
// and the other buttons follow in order. A tap on a button tells the delegate its index
// (alertView_clickedButtonAtIndex), then the alert fades out (kTransitionDuration) and the
// delegate hears alertView_didDismissWithButtonIndex. A shown alert keeps itself alive until it
// is dismissed; the delegate is not retained.
//
// The panel is built in layoutSubviews: the title and message labels and the buttons, placed top
// down. A subclass may extend it (call this one first, then move, add or remove subviews); after
// the layout the panel's height grows or shrinks to enclose every subview, keeping its centre.
class AlertView : public View {
public:
    static constexpr double kTransitionDuration = 0.2;
    static constexpr double kWidth = 284;

    static std::shared_ptr<AlertView> initWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
        const std::string& title, const std::string& message, std::weak_ptr<AlertViewDelegate> delegate,
        const std::optional<std::string>& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles);
    AlertView();

    const std::string& title() const { return title_; }
    void setTitle(std::string title) { title_ = std::move(title); }
    const std::string& message() const { return message_; }
    void setMessage(std::string message) { message_ = std::move(message); }
    // How the message's lines are aligned (centred unless set; a list of changes reads better left).
    TextAlignment messageAlignment() const { return messageAlignment_; }
    void setMessageAlignment(TextAlignment alignment) { messageAlignment_ = alignment; }
    std::shared_ptr<AlertViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<AlertViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // Returns the new button's index.
    int addButtonWithTitle(const std::string& title);
    int numberOfButtons() const { return int(buttonTitles_.size()); }
    std::string buttonTitleAtIndex(int index) const;
    int cancelButtonIndex() const { return cancelButtonIndex_; } // -1: none
    void setCancelButtonIndex(int index) { cancelButtonIndex_ = index; }
    int firstOtherButtonIndex() const;

    void show();
    void dismissWithClickedButtonIndex_animated(int buttonIndex, bool animated);
    bool isVisible() const { return visible_; }
    // While shown: the alert's window and its buttons (by index).
    const std::shared_ptr<Window>& alertWindow() const { return overlay_.window(); }
    std::shared_ptr<Button> buttonAtIndex(int index) const;

    void layoutSubviews() override;
    void didLayoutSubviews() override;

private:
    void build();
    void finishDismissal(int buttonIndex);

    std::string title_, message_;
    TextAlignment messageAlignment_ = TextAlignment::Center;
    std::weak_ptr<AlertViewDelegate> delegate_;
    std::vector<std::string> buttonTitles_;
    int cancelButtonIndex_ = -1;
    bool visible_ = false;
    bool dismissing_ = false;
    bool built_ = false;
    OverlayWindow overlay_;
    std::vector<std::shared_ptr<Button>> buttons_;
};

} // namespace pf
